// Aggregation of event relations in one room: reactions (m.annotation), edits (m.replace),
// references, thread members (m.thread) and poll responses. Redacted relation events drop out.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hv::matrix {

struct ReactionGroup {
  QString key;
  QStringList senders;  // in arrival order, one entry per sender
  QStringList eventIds; // the reaction events
  int count() const { return int(senders.size()); }
};

struct ThreadSummary {
  QString rootId;
  QStringList eventIds; // thread events in arrival order
  QString latestEventId;
};

class RelationIndex {
public:
  // Records the relation the event carries (if any). Idempotent per event ID.
  void add(const QJsonObject &event);
  // Forgets a relation event (it was redacted).
  void remove(const QString &eventId);
  void clear();

  QList<ReactionGroup> reactions(const QString &targetId) const;
  // The newest valid replacement of the target: same sender as the original, newest by
  // origin_server_ts (event ID breaks ties); an empty object when there is none.
  QJsonObject latestEdit(const QString &targetId, const QString &originalSender) const;
  QStringList references(const QString &targetId) const;
  ThreadSummary thread(const QString &rootId) const;
  QStringList threadRoots() const;
  // Poll responses: each sender's newest answer list (by origin_server_ts).
  QHash<QString, QStringList> pollVotes(const QString &pollId) const;

  static bool isPollResponse(const QString &type);

private:
  struct Entry {
    QString relType;
    QString targetId;
    QJsonObject event;
  };
  QHash<QString, Entry> m_byEvent;                 // relation event ID -> entry
  QHash<QString, QStringList> m_byTarget;          // target ID -> relation event IDs, arrival order
  QHash<QString, QStringList> m_threads;           // root ID -> thread event IDs
};

} // namespace hv::matrix
