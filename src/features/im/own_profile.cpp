/*
 * Turns a user ID into a shareable link and QR code, and runs a delayed search of the user
 * directory. In OwnProfileState a new user ID goes through rebuild(), which caches the code as a
 * data URL, while link, URI and file name are worked out on each read. UserDirectorySearch waits
 * for a pause in typing, posts one request and publishes the rows. Its generation counter ties
 * each answer to the term that asked for it.
 */
#include "features/im/own_profile.h"

#include "core/client_config.h"
#include "matrix/api.h"
#include "matrix/client.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <qrencode.h>

namespace hv::im {

QImage qrCodeImage(const QString &text, int size) {
  // The length is not passed on, so the text ends at its first null byte. Version 0 lets the
  // library take the smallest symbol that fits at level M.
  const QByteArray utf8 = text.toUtf8();
  QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
  if (!code)
    return {};
  const int modules = code->width;
  QImage out(size, size, QImage::Format_RGB32);
  out.fill(Qt::white);
  // Integer division keeps modules equally sized. With 29 modules, 200 px gives 6 px each and 26
  // px of white at the right and bottom. Fewer pixels than modules gives 0, which ends in a null
  // image instead of an unreadable one.
  const int scale = modules > 0 ? size / modules : 0;
  if (scale > 0) {
    // No margin: the modules start at the corner; whatever does not divide evenly stays white.
    QPainter p(&out);
    for (int y = 0; y < modules; ++y) {
      for (int x = 0; x < modules; ++x) {
        // Only the lowest bit of a libqrencode data byte says black or white; the higher bits
        // carry other flags about the module.
        if (code->data[y * modules + x] & 1)
          p.fillRect(x * scale, y * scale, scale, scale, Qt::black);
      }
    }
  } else {
    out = {};
  }
  // The library allocated the code, so every path after a successful encode has to reach this
  // call.
  QRcode_free(code);
  return out;
}

QString matrixUserUri(const QString &userId) {
  return QStringLiteral("matrix:u/") + (userId.startsWith(QLatin1Char('@')) ? userId.mid(1) : userId);
}

QString qrFileName(const QString &displayName) {
  QString name = displayName.trimmed();
  for (QChar &c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
      c = QLatin1Char('_');
  }
  // Checked after the replacement, so "/" becomes "_" and is kept, while a name of only spaces
  // ends as "profile-qr.png".
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    name = QStringLiteral("profile");
  return name + QStringLiteral("-qr.png");
}

OwnProfileState::OwnProfileState(QObject *parent) : QObject(parent) {}

void OwnProfileState::setUserId(const QString &userId) {
  if (userId == m_userId)
    return;
  m_userId = userId;
  rebuild();
}

void OwnProfileState::setDisplayName(const QString &name) {
  if (name == m_displayName)
    return;
  m_displayName = name;
  // The link and the code depend on the user ID alone, so no rebuild is needed; the signal also
  // covers the file name.
  emit changed();
}

QString OwnProfileState::profileLink() const { return userId().isEmpty() ? QString() : getMatrixLinkUser(userId()); }

void OwnProfileState::rebuild() {
  // Cleared first, so that without a user ID, or with a link that does not fit, no earlier user's
  // code stays behind.
  m_qrSource.clear();
  const QImage code = profileLink().isEmpty() ? QImage() : qrCodeImage(profileLink(), QR_CODE_SIZE);
  if (!code.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    code.save(&buffer, "PNG");
    m_qrSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
  }
  emit changed();
}

void OwnProfileState::copyText(const QString &text) const {
  if (QClipboard *cb = QGuiApplication::clipboard())
    cb->setText(text);
}

bool OwnProfileState::saveQrCode(const QUrl &file) const {
  const QString path = file.toLocalFile();
  // Drawn anew instead of enlarging the small image, so modules stay sharp: 29 modules at 600 px
  // are 20 px each.
  const QImage code = qrCodeImage(profileLink(), 3 * QR_CODE_SIZE);
  if (path.isEmpty() || code.isNull())
    return false;
  if (!code.save(path, "PNG")) {
    qWarning().noquote() << "[Profile] Failed to save the QR code";
    return false;
  }
  return true;
}

UserDirectorySearch::UserDirectorySearch(QObject *parent) : QObject(parent) {
  m_pause.setSingleShot(true);
  m_pause.setInterval(PAUSE_MS);
  connect(&m_pause, &QTimer::timeout, this, &UserDirectorySearch::search);
}

matrix::Client *UserDirectorySearch::client() const { return m_client; }

void UserDirectorySearch::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  m_client = c;
  emit clientChanged();
  // Lets a term typed before the client was set be searched once it is there.
  m_pause.start();
}

void UserDirectorySearch::setTerm(const QString &term) {
  if (term == m_term)
    return;
  m_term = term;
  emit termChanged();
  // Raised at the change, not when the next search starts, so an answer arriving during the pause
  // is already stale. Typing "al" gives 1, its search 2, typing "ali" 3: the answer holding 2 is
  // dropped.
  ++m_generation;
  if (m_term.trimmed().isEmpty()) {
    m_pause.stop();
    // Listeners are told only if rows or the busy mark really go away.
    const bool had = !m_results.isEmpty() || m_busy;
    m_results.clear();
    m_busy = false;
    if (had)
      emit resultsChanged();
    return;
  }
  m_pause.start();
}

void UserDirectorySearch::search() {
  const QString term = m_term.trimmed();
  if (!m_client || term.isEmpty())
    return;
  matrix::ApiRequest req;
  req.method = "POST";
  req.path = QStringLiteral("/_matrix/client/v3/user_directory/search");
  req.body = QJsonObject{{QStringLiteral("search_term"), term}, {QStringLiteral("limit"), LIMIT}};
  const quint64 gen = ++m_generation;
  m_busy = true;
  emit resultsChanged();
  QPointer<UserDirectorySearch> self(this);
  const QString own = m_client->userId();
  m_client->api()->request(std::move(req), [self, gen, own](Result<QJsonObject> r) {
    // A newer term makes this answer stale.
    if (!self || gen != self->m_generation)
      return;
    self->m_busy = false;
    QVariantList rows;
    if (r) {
      for (const QJsonValue &v : r.value().value(QLatin1String("results")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QLatin1String("user_id")).toString();
        if (id.isEmpty() || id == own)
          continue;
        rows << QVariantMap{{QStringLiteral("userId"), id},
                            {QStringLiteral("name"), o.value(QLatin1String("display_name")).toString()},
                            {QStringLiteral("avatarUrl"), o.value(QLatin1String("avatar_url")).toString()}};
      }
    } else {
      qWarning().noquote() << "[CreateRoom] User directory search failed:" << r.error().message;
    }
    // After a failure the rows are empty, so results of an earlier term do not stay on show.
    self->m_results = rows;
    emit self->resultsChanged();
  });
}

} // namespace hv::im
