// The server's interactive-authentication challenge while a flow waits for the user's password
// (new signing keys going up): its session and the answer owed to it. The flow shows the
// password form while one is pending and answers it once, with the password or with nothing
// (cancel). The password itself is never kept.
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::security {

class PasswordChallenge {
public:
  using Answer = std::function<void(std::optional<QJsonObject>)>;

  // Whether a password can answer the challenge (its 401 body): one of its flows is the
  // password stage alone. Without flows (the HTTP layer kept only the error) a password stage
  // starts a new session, so that counts as offered.
  static bool offersPassword(const QJsonObject &challenge);

  // Keeps the challenge (its 401 body) until it is answered.
  void hold(const QJsonObject &challenge, Answer answer);
  bool pending() const { return bool(m_answer); }
  // Answers with the password for `userId`; `beforeAnswer` runs first (the flow turns busy).
  // Nothing happens without a pending challenge, a password or a user.
  void submitPassword(const QString &userId, const QString &password, const std::function<void()> &beforeAnswer);
  // Answers with nothing, which cancels the flow's request; `beforeAnswer` runs first.
  void cancel(const std::function<void()> &beforeAnswer);
  // Forgets the challenge unanswered (the request it belonged to has ended).
  void clear();

private:
  void answer(std::optional<QJsonObject> auth, const std::function<void()> &beforeAnswer);

  QString m_session;
  Answer m_answer;
};

} // namespace hv::security
