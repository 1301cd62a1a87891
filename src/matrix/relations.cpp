/*
 * Indexes events that relate to other events and answers questions about one target: reactions,
 * latest edit, references, thread and poll votes. add stores the event in m_byEvent and its ID in
 * a list under the target, in m_threads for thread replies and in m_byTarget for the rest. The
 * queries walk such a list and look up its IDs in m_byEvent, so the maps must change together.
 */
#include "matrix/relations.h"

#include "matrix/events.h"

#include <QJsonArray>

namespace hv::matrix {

bool RelationIndex::isPollResponse(const QString &type) {
  return type == QLatin1String("m.poll.response") || type == QLatin1String("org.matrix.msc3381.poll.response");
}

void RelationIndex::add(const QJsonObject &event) {
  const QString id = eventId(event);
  // Skipping a known ID keeps it from entering a target's list twice. A redacted event no longer
  // counts as a relation.
  if (id.isEmpty() || m_byEvent.contains(id) || isRedacted(event))
    return;
  const Relation rel = relationOf(event);
  if (rel.relType.isEmpty() || rel.eventId.isEmpty())
    return;
  m_byEvent.insert(id, Entry{rel.relType, rel.eventId, event});
  if (rel.relType == QLatin1String("m.thread"))
    m_threads[rel.eventId].append(id);
  else
    m_byTarget[rel.eventId].append(id);
}

void RelationIndex::remove(const QString &eventId) {
  const auto it = m_byEvent.find(eventId);
  if (it == m_byEvent.end())
    return;
  // The entry tells which list holds the ID, so it is read here before it is erased. A list that
  // runs empty stays in its map.
  if (it->relType == QLatin1String("m.thread"))
    m_threads[it->targetId].removeAll(eventId);
  else
    m_byTarget[it->targetId].removeAll(eventId);
  m_byEvent.erase(it);
}

void RelationIndex::clear() {
  m_byEvent.clear();
  m_byTarget.clear();
  m_threads.clear();
}

QList<ReactionGroup> RelationIndex::reactions(const QString &targetId) const {
  QList<ReactionGroup> groups;
  // Maps a reaction key to its position in groups; unlike a pointer, a position stays valid when
  // append() moves the elements.
  QHash<QString, int> index;
  for (const QString &id : m_byTarget.value(targetId)) {
    const Entry &e = m_byEvent[id];
    if (e.relType != QLatin1String("m.annotation"))
      continue;
    const QString key = relationOf(e.event).key;
    if (key.isEmpty())
      continue;
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.insert(key, int(groups.size()));
      groups.append(ReactionGroup{key, {}, {}});
    }
    ReactionGroup &g = groups[*it];
    const QString sender = eventSender(e.event);
    if (g.senders.contains(sender))
      continue; // one reaction per sender and key counts
    g.senders.append(sender);
    g.eventIds.append(id);
  }
  return groups;
}

QJsonObject RelationIndex::latestEdit(const QString &targetId, const QString &originalSender) const {
  QJsonObject best;
  for (const QString &id : m_byTarget.value(targetId)) {
    const Entry &e = m_byEvent[id];
    if (e.relType != QLatin1String("m.replace") || eventSender(e.event) != originalSender)
      continue;
    if (best.isEmpty()) {
      best = e.event;
      continue;
    }
    // On equal timestamps the greater event ID wins, so the result does not depend on the order in
    // which the edits were added.
    const qint64 a = originServerTs(e.event), b = originServerTs(best);
    if (a > b || (a == b && eventId(e.event) > eventId(best)))
      best = e.event;
  }
  return best;
}

QStringList RelationIndex::references(const QString &targetId) const {
  QStringList out;
  for (const QString &id : m_byTarget.value(targetId))
    if (m_byEvent[id].relType == QLatin1String("m.reference"))
      out << id;
  return out;
}

ThreadSummary RelationIndex::thread(const QString &rootId) const {
  ThreadSummary s;
  s.rootId = rootId;
  s.eventIds = m_threads.value(rootId);
  // Starts below 0 so that an event without a timestamp, read as 0, can still be the latest. With
  // timestamps 5, 9 and 9 the third event wins, as >= gives a tie to the one added later.
  qint64 newest = -1;
  for (const QString &id : s.eventIds) {
    const qint64 ts = originServerTs(m_byEvent[id].event);
    if (ts >= newest) {
      newest = ts;
      s.latestEventId = id;
    }
  }
  return s;
}

QStringList RelationIndex::threadRoots() const {
  QStringList out;
  // remove can leave an empty list behind, and such a root no longer has a thread.
  for (auto it = m_threads.cbegin(); it != m_threads.cend(); ++it)
    if (!it.value().isEmpty())
      out << it.key();
  return out;
}

QHash<QString, QStringList> RelationIndex::pollVotes(const QString &pollId) const {
  QHash<QString, QStringList> votes;
  QHash<QString, qint64> when;
  for (const QString &id : m_byTarget.value(pollId)) {
    const Entry &e = m_byEvent[id];
    if (e.relType != QLatin1String("m.reference") || !isPollResponse(eventType(e.event)))
      continue;
    const QString sender = eventSender(e.event);
    const qint64 ts = originServerTs(e.event);
    // A sender's newest response replaces earlier ones, and at equal times the one added later
    // wins. A response without answers replaces too, leaving an empty list for that sender.
    if (when.contains(sender) && when.value(sender) > ts)
      continue;
    const QJsonObject c = eventContent(e.event);
    QJsonArray answers = c.value(QLatin1String("m.selections")).toArray();
    // The unstable form nests its answers one level deeper; it is tried when m.selections is
    // missing or empty.
    if (answers.isEmpty())
      answers = c.value(QLatin1String("org.matrix.msc3381.poll.response"))
                    .toObject()
                    .value(QLatin1String("answers"))
                    .toArray();
    QStringList list;
    for (const QJsonValue &a : answers)
      list << a.toString();
    when.insert(sender, ts);
    votes.insert(sender, list);
  }
  return votes;
}

} // namespace hv::matrix
