/*
 * Holds one pending password challenge, its session and the callback that continues the waiting
 * flow. After hold, either submitPassword or cancel passes the outcome on through answer, which
 * empties the object, so a challenge is answered at most once.
 */
#include "features/security/password_challenge.h"

#include "features/security/device_list.h"

#include <QJsonArray>

namespace hv::security {

// A challenge without "flows" counts as offering a password. Otherwise some flow must consist of
// the password stage alone; a flow with a second stage does not count.
bool PasswordChallenge::offersPassword(const QJsonObject &challenge) {
  if (!challenge.contains(QLatin1String("flows")))
    return true;
  for (const QJsonValue &flow : challenge.value(QLatin1String("flows")).toArray()) {
    const QJsonArray stages = flow.toObject().value(QLatin1String("stages")).toArray();
    if (stages.size() == 1 && stages.first().toString() == QLatin1String("m.login.password"))
      return true;
  }
  return false;
}

void PasswordChallenge::hold(const QJsonObject &challenge, Answer answer) {
  m_session = challenge.value(QLatin1String("session")).toString();
  m_answer = std::move(answer);
}

void PasswordChallenge::submitPassword(const QString &userId, const QString &password,
                                       const std::function<void()> &beforeAnswer) {
  // Incomplete input leaves the challenge held, so the user can submit again.
  if (!m_answer || password.isEmpty() || userId.isEmpty())
    return;
  // The dictionary is built before answer runs, because answer clears m_session.
  answer(buildAuthDict(true, userId, password, m_session), beforeAnswer);
}

void PasswordChallenge::cancel(const std::function<void()> &beforeAnswer) {
  if (m_answer)
    answer(std::nullopt, beforeAnswer);
}

void PasswordChallenge::clear() {
  m_answer = nullptr;
  m_session.clear();
}

void PasswordChallenge::answer(std::optional<QJsonObject> auth, const std::function<void()> &beforeAnswer) {
  // Taken out first: the answer may hand the flow a new challenge at once (a further stage).
  Answer a = std::move(m_answer);
  // Also empties m_answer explicitly, since a moved-from callback need not test as empty.
  clear();
  if (beforeAnswer)
    beforeAnswer();
  a(std::move(auth));
}

} // namespace hv::security
