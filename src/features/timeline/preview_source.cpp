/*
 * Reads a JSON dump from disk, replays its sync object into a fresh client and selects the room
 * the dump names. Setting the path drives all of this, and both ways out of it emit the one signal
 * the properties share, so bindings re-read client, room and error together.
 */
#include "features/timeline/preview_source.h"

#include "matrix/client.h"

#include <QFile>
#include <QJsonDocument>

namespace hv::timeline {

TimelinePreviewSource::TimelinePreviewSource(QObject *parent) : QObject(parent) {}
TimelinePreviewSource::~TimelinePreviewSource() = default;

matrix::Client *TimelinePreviewSource::client() const { return m_client.get(); }

QString TimelinePreviewSource::roomName() const {
  const matrix::Room *r = m_client ? m_client->room(m_roomId) : nullptr;
  return r ? r->displayName() : QString();
}

void TimelinePreviewSource::setFile(const QString &path) {
  m_file = path;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    m_error = QStringLiteral("cannot read ") + path;
    emit loaded();
    return;
  }
  const QJsonObject dump = QJsonDocument::fromJson(f.readAll()).object();
  matrix::ClientOptions o;
  o.baseUrl = QStringLiteral("http://127.0.0.1:9"); // never contacted: the client is not started
  o.userId = dump.value(QLatin1String("userId")).toString();
  o.deviceId = QStringLiteral("PREVIEW");
  m_client = std::make_unique<matrix::Client>(o);
  // Applied before the room lookup below, since a new client gets its rooms from this response.
  m_client->applySyncResponse(dump.value(QLatin1String("sync")).toObject());
  m_roomId = dump.value(QLatin1String("roomId")).toString();
  if (!m_client->room(m_roomId))
    m_error = QStringLiteral("the dump has no room ") + m_roomId;
  emit loaded();
}

} // namespace hv::timeline
