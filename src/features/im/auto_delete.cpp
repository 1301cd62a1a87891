#include "features/im/auto_delete.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "features/im/room_permissions.h"
#include "features/rooms/room_list_store.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/room.h"
#include "session/client/client_lifecycle.h"
#include "session/client/matrix_helpers.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QTimer>

namespace hv::im {

namespace {
const QString NOTICE_KEY = QStringLiteral("halvion.auto_delete_notice");
const QString DELETE_ALL_KEY = QStringLiteral("halvion.delete_all_notice");
constexpr int PAGE = 100;

bool isMessageOrPoll(const QString &type) {
  return type == QLatin1String("m.room.message") || type == QLatin1String("org.matrix.msc3381.poll.start") ||
         type == QLatin1String("m.poll.start");
}
bool rateLimited(const Error &e) { return e.httpStatus == 429 || e.code == QLatin1String("M_LIMIT_EXCEEDED"); }
} // namespace

std::optional<AutoDeleteSettings> readAutoDeleteSettings(const QJsonObject &c) {
  if (c.isEmpty() || !c.value(QLatin1String("max_age")).isDouble())
    return std::nullopt;
  AutoDeleteSettings s;
  s.maxAge = static_cast<qint64>(c.value(QLatin1String("max_age")).toDouble());
  s.enabled = c.contains(QLatin1String("enabled")) ? c.value(QLatin1String("enabled")).toBool() : s.maxAge > 0;
  s.enabledBy = c.value(QLatin1String("enabled_by")).toString();
  s.enabledAt = static_cast<qint64>(c.value(QLatin1String("enabled_at")).toDouble());
  return s;
}

QList<qint64> autoDeleteOptions() { return {0, 3600, 86400, 604800, 2592000}; }

QString autoDeleteOptionKey(qint64 seconds) {
  switch (seconds) {
  case 3600: return QStringLiteral("auto_delete.1_hour");
  case 86400: return QStringLiteral("auto_delete.24_hours");
  case 604800: return QStringLiteral("auto_delete.7_days");
  case 2592000: return QStringLiteral("auto_delete.30_days");
  default: break;
  }
  return QStringLiteral("auto_delete.off");
}

QJsonObject autoDeleteStateContent(qint64 seconds, const QString &userId, qint64 nowMs) {
  return {{QStringLiteral("enabled"), seconds > 0},
          {QStringLiteral("max_age"), seconds},
          {QStringLiteral("enabled_by"), userId},
          {QStringLiteral("enabled_at"), nowMs}};
}

QJsonObject autoDeleteNotice(qint64 seconds) {
  const bool on = seconds > 0;
  const QString body = on ? QStringLiteral("Auto-delete enabled: messages older than ") +
                                autoDeleteOptionKey(seconds).mid(QStringLiteral("auto_delete.").size()) +
                                QStringLiteral(" will be deleted")
                          : QStringLiteral("Auto-delete disabled");
  return {{QStringLiteral("msgtype"), QStringLiteral("m.notice")},
          {QStringLiteral("body"), body},
          {NOTICE_KEY, QJsonObject{{QStringLiteral("action"), on ? QStringLiteral("enabled") : QStringLiteral("disabled")},
                                   {QStringLiteral("max_age"), seconds}}}};
}

QJsonObject deleteAllNotice(const QString &userName, const QString &userId, int count) {
  return {{QStringLiteral("msgtype"), QStringLiteral("m.notice")},
          {QStringLiteral("body"), (userName.isEmpty() ? userId : userName) + QStringLiteral(" deleted all messages (") +
                                       QString::number(count) + QStringLiteral(" messages)")},
          {DELETE_ALL_KEY, QJsonObject{{QStringLiteral("deleted_count"), count}, {QStringLiteral("deleted_by"), userId}}}};
}

bool isHvSystemNotice(const QJsonObject &content) {
  return content.value(QLatin1String("msgtype")).toString() == QLatin1String("m.notice") &&
         (content.contains(NOTICE_KEY) || content.contains(DELETE_ALL_KEY));
}

bool canManageAutoDelete(bool hasPowerLevels, bool isDirect, int userLevel, int redactLevel) {
  return hasPowerLevels ? userLevel >= redactLevel : isDirect;
}

QStringList autoDeleteCandidates(const QList<QJsonObject> &events, qint64 cutoffMs) {
  QStringList out;
  for (const QJsonObject &e : events) {
    if (matrix::eventType(e) == QLatin1String("m.room.message") && !matrix::isRedacted(e) &&
        matrix::originServerTs(e) < cutoffMs && !matrix::eventId(e).isEmpty())
      out << matrix::eventId(e);
  }
  return out;
}

QStringList deleteAllCandidates(const QList<QJsonObject> &events) {
  QStringList out;
  for (const QJsonObject &e : events) {
    if (isMessageOrPoll(matrix::eventType(e)) && !matrix::isRedacted(e) && !isHvSystemNotice(matrix::eventContent(e)) &&
        !matrix::eventId(e).isEmpty())
      out << matrix::eventId(e);
  }
  return out;
}

int DeletePacing::waitAfterLimit(std::optional<qint64> retryAfterMs) {
  const int wait = retryAfterMs ? static_cast<int>(*retryAfterMs) : 2 * pauseMs;
  pauseMs = std::min(2 * pauseMs, DELETE_ALL_MAX_PAUSE_MS);
  return wait;
}

AutoDeleteState::AutoDeleteState(QObject *parent) : RoomStoreView(parent) {}

void AutoDeleteState::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  ++m_generation;
  m_saving = m_deleting = false;
  m_progress = m_deleted = m_total = 0;
  m_error.clear();
  emit roomIdChanged();
  emit progressChanged();
  recompute();
}

void AutoDeleteState::bindClient(matrix::Client *c) {
  track(connect(roomStore(), &rooms::RoomListStore::listsChanged, this, [this] { recompute(); }));
  track(connect(c, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    const matrix::RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
    if (rc && !rc->state.isEmpty())
      recompute();
  }));
}

void AutoDeleteState::recompute() {
  ensureBound();
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  AutoDeleteSettings settings;
  bool manage = false, direct = false;
  if (room) {
    settings = readAutoDeleteSettings(matrix::eventContent(room->stateEvent(QString::fromLatin1(AUTO_DELETE_EVENT))))
                   .value_or(AutoDeleteSettings{});
    direct = rooms::isDirectJoined(*room, c->userId(), direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr);
    // A creator of a newer room version redacts anything, level entry or not.
    const RoomPermissions perms = getRoomPermissions(*room);
    manage = canManageAutoDelete(perms.levels().present, direct, perms.levelOf(c->userId()), perms.levels().redact);
  }
  if (manage == m_canManage && direct == m_isDirect && settings.enabled == m_settings.enabled &&
      settings.maxAge == m_settings.maxAge && settings.enabledBy == m_settings.enabledBy && settings.enabledAt == m_settings.enabledAt)
    return;
  m_canManage = manage;
  m_isDirect = direct;
  m_settings = settings;
  emit changed();
}

QVariantList AutoDeleteState::options() const {
  QVariantList out;
  for (qint64 s : autoDeleteOptions())
    out << QVariantMap{{QStringLiteral("value"), s}, {QStringLiteral("label"), i18n::t(autoDeleteOptionKey(s))}};
  return out;
}

QString AutoDeleteState::enabledAtText() const {
  if (m_settings.enabledAt <= 0)
    return {};
  return helpers::interfaceLocale().toString(QDateTime::fromMSecsSinceEpoch(m_settings.enabledAt), QStringLiteral("d MMM yyyy, HH:mm"));
}

QList<QJsonObject> AutoDeleteState::windowEvents() const {
  QList<QJsonObject> out;
  const matrix::Client *c = client();
  if (const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr) {
    for (const matrix::TimelineItem &item : room->timeline())
      out << item.event;
  }
  return out;
}

void AutoDeleteState::setError(const QString &text) {
  m_error = text;
  emit progressChanged();
}

bool AutoDeleteState::setAutoDelete(qint64 seconds) {
  matrix::Client *c = client();
  if (!c || !m_canManage || m_saving || !autoDeleteOptions().contains(seconds))
    return false;
  m_saving = true;
  setError(QString());
  QPointer<AutoDeleteState> self(this);
  QPointer<matrix::Client> client(c);
  const quint64 gen = m_generation;
  const QString roomId = m_roomId;
  auto failed = [self, gen](const QString &why) {
    qWarning().noquote() << "Failed to set auto-delete settings:" << why;
    if (!self || gen != self->m_generation)
      return;
    self->m_saving = false;
    self->setError(i18n::t(QStringLiteral("auto_delete.error_saving"), "Failed to save settings"));
  };
  c->sendStateEvent(roomId, QString::fromLatin1(AUTO_DELETE_EVENT), QString(),
                    autoDeleteStateContent(seconds, c->userId(), QDateTime::currentMSecsSinceEpoch()),
                    [self, client, gen, roomId, seconds, failed](Result<QJsonObject> r) {
                      if (!r) {
                        failed(r.error().message);
                        return;
                      }
                      if (!client)
                        return;
                      client->sendEvent(roomId, QStringLiteral("m.room.message"), autoDeleteNotice(seconds),
                                        [self, gen, failed](const matrix::SendOutcome &o) {
                                          if (!o.ok) {
                                            failed(o.error);
                                            return;
                                          }
                                          if (!self || gen != self->m_generation)
                                            return;
                                          self->m_saving = false;
                                          emit self->progressChanged();
                                        });
                    });
  emit progressChanged();
  return true;
}

bool AutoDeleteState::runDeletion() {
  if (!client() || !m_canManage || m_deleting || !isEnabled())
    return false;
  m_deleting = true;
  m_deleted = 0;
  m_progress = 0;
  setError(QString());
  runPass(QDateTime::currentMSecsSinceEpoch() - m_settings.maxAge * 1000);
  return true;
}

// One pass over the loaded window, then one page of older history, until the room's start.
void AutoDeleteState::runPass(qint64 cutoffMs) {
  const QStringList ids = autoDeleteCandidates(windowEvents(), cutoffMs);
  m_total = static_cast<int>(ids.size());
  redactNext(ids, 0, cutoffMs);
}

void AutoDeleteState::redactNext(QStringList ids, int index, qint64 cutoffMs) {
  matrix::Client *c = client();
  if (!c) {
    m_deleting = false;
    emit progressChanged();
    return;
  }
  QPointer<AutoDeleteState> self(this);
  const quint64 gen = m_generation;
  if (index >= ids.size()) {
    c->paginateBack(m_roomId, PAGE, [self, gen, cutoffMs](Result<int> r) {
      if (!self || gen != self->m_generation)
        return;
      if (!r || r.value() == 0) {
        self->m_progress = 100;
        self->m_deleting = false;
        emit self->progressChanged();
        emit self->runFinished(self->m_deleted);
        self->m_progress = 0;
        emit self->progressChanged();
        return;
      }
      self->runPass(cutoffMs);
    });
    return;
  }
  client::redactEvent(c, m_roomId, ids.at(index), QString(), [self, gen, ids, index, cutoffMs](Result<QJsonObject> r) {
    if (!self || gen != self->m_generation)
      return;
    if (!r) {
      qWarning().noquote() << "Failed to redact event:" << r.error().message;
      self->redactNext(ids, index + 1, cutoffMs);
      return;
    }
    ++self->m_deleted;
    self->m_progress = std::min(95, static_cast<int>(100.0 * (index + 1) / std::max<qsizetype>(1, ids.size())));
    emit self->progressChanged();
    QTimer::singleShot(AUTO_DELETE_RUN_PAUSE_MS, self, [self, gen, ids, index, cutoffMs] {
      if (self && gen == self->m_generation)
        self->redactNext(ids, index + 1, cutoffMs);
    });
  });
}

bool AutoDeleteState::deleteAllMessages() {
  if (!client() || !m_canManage || m_deleting)
    return false;
  m_deleting = true;
  m_deleted = m_total = m_progress = 0;
  setError(QString());
  QPointer<AutoDeleteState> self(this);
  const quint64 gen = m_generation;
  loadAllHistory([self, gen] {
    if (!self || gen != self->m_generation)
      return;
    const QStringList ids = deleteAllCandidates(self->windowEvents());
    self->m_total = static_cast<int>(ids.size());
    emit self->progressChanged();
    if (ids.isEmpty()) {
      self->m_deleting = false;
      emit self->progressChanged();
      emit self->deleteAllFinished(0);
      return;
    }
    self->deleteNext(ids, 0, 1, DeletePacing{});
  });
  return true;
}

void AutoDeleteState::loadAllHistory(std::function<void()> done) {
  matrix::Client *c = client();
  if (!c) {
    done();
    return;
  }
  QPointer<AutoDeleteState> self(this);
  c->paginateBack(m_roomId, PAGE, [self, done](Result<int> r) {
    if (!self)
      return;
    if (!r)
      qWarning().noquote() << "Pagination error (may be end of history):" << r.error().message;
    if (!r || r.value() == 0) {
      done();
      return;
    }
    self->loadAllHistory(done);
  });
}

void AutoDeleteState::deleteNext(QStringList ids, int index, int attempt, DeletePacing pacing) {
  matrix::Client *c = client();
  if (!c || index >= ids.size()) {
    finishDeleteAll();
    return;
  }
  QPointer<AutoDeleteState> self(this);
  const quint64 gen = m_generation;
  client::redactEvent(c, m_roomId, ids.at(index), QString(), [self, gen, ids, index, attempt, pacing](Result<QJsonObject> r) mutable {
    if (!self || gen != self->m_generation)
      return;
    auto later = [self, gen](int ms, std::function<void()> next) {
      QTimer::singleShot(ms, self, [self, gen, next] {
        if (self && gen == self->m_generation)
          next();
      });
    };
    if (r) {
      ++self->m_deleted;
      self->m_progress = qRound(100.0 * self->m_deleted / std::max(1, self->m_total));
      pacing.succeeded();
      emit self->progressChanged();
      later(pacing.pauseMs, [self, ids, index, pacing] { self->deleteNext(ids, index + 1, 1, pacing); });
      return;
    }
    if (rateLimited(r.error()) && attempt < DELETE_ALL_ATTEMPTS) {
      const int wait = pacing.waitAfterLimit(r.error().retryAfterMs);
      qWarning().noquote() << QStringLiteral("Rate limited, waiting %1ms before retry...").arg(wait);
      later(wait, [self, ids, index, attempt, pacing] { self->deleteNext(ids, index, attempt + 1, pacing); });
      return;
    }
    if (rateLimited(r.error()))
      pacing.waitAfterLimit(r.error().retryAfterMs);
    qWarning().noquote() << "Failed to redact event:" << r.error().message;
    later(pacing.pauseMs, [self, ids, index, pacing] { self->deleteNext(ids, index + 1, 1, pacing); });
  });
}

void AutoDeleteState::finishDeleteAll() {
  matrix::Client *c = client();
  const int count = m_deleted;
  if (c && count > 0) {
    const matrix::Room *room = c->room(m_roomId);
    const QString name = room ? room->memberDisplayName(c->userId()) : QString();
    c->sendEvent(m_roomId, QStringLiteral("m.room.message"), deleteAllNotice(name, c->userId(), count));
  }
  m_progress = 100;
  m_deleting = false;
  emit progressChanged();
  emit deleteAllFinished(count);
  m_deleted = m_total = m_progress = 0;
  emit progressChanged();
}

} // namespace hv::im
