// Push rules (m.push_rules account data) parsed and evaluated locally, so notification and
// highlight counts are right for events the server cannot read (encrypted rooms).
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

namespace hv::matrix {

struct PushActions {
  bool notify = false;
  bool highlight = false;
  QString sound;
  QString ruleId; // the rule that matched, "" when none did
};

struct PushRule {
  QString ruleId;
  QString kind; // override, content, room, sender, underride
  bool enabled = true;
  bool isDefault = false;
  QJsonArray conditions;
  QString pattern; // content rules
  QJsonArray actions;
};

// What the evaluation needs to know about the room and the user.
struct PushContext {
  QString ownUserId;
  QString ownDisplayName;
  int memberCount = 0;
  // Power level of a user in the room, and the level needed for a notification key ("room").
  std::function<int(const QString &userId)> powerLevelOf;
  std::function<int(const QString &key)> notificationLevelFor;
};

class PushRuleSet {
public:
  static PushRuleSet fromAccountData(const QJsonObject &content);
  bool isEmpty() const { return m_rules.isEmpty(); }
  const QList<PushRule> &rules() const { return m_rules; }
  // The actions of the first enabled matching rule, in kind order override, content, room,
  // sender, underride.
  PushActions evaluate(const QJsonObject &event, const QString &roomId, const PushContext &ctx) const;

private:
  QList<PushRule> m_rules;
};

// Pure pieces, exposed for tests.
bool globMatches(const QString &pattern, const QString &value, bool wordBoundary);
bool conditionMatches(const QJsonObject &condition, const QJsonObject &event, const QString &roomId,
                      const PushContext &ctx);
bool memberCountMatches(const QString &is, int count);
PushActions actionsFrom(const QJsonArray &actions);

} // namespace hv::matrix
