// Matrix ID rules, room-version features, member filters and orders, friendly errors and the
// size formatter.
#include "core/client_config.h"
#include "session/client/matrix_helpers.h"

#include <QtTest>

using namespace hv;
using namespace hv::helpers;

// Covers the small, stateless helpers around Matrix data: splitting and completing IDs,
// room-version features, filtering and sorting members, error messages, and formatting sizes and
// times. Most slots take a row of inputs, call one or two helpers and compare the result, so the
// tables hold the rules. The member tests build short entry lists and compare only the user IDs
// that come out, which shows both selection and order.
class TestMatrixHelpers : public QObject {
  Q_OBJECT
private slots:
  void mxIdParts_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("local"); // "-" means nothing
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("user");
    QTest::addColumn<bool>("alias");
    QTest::newRow("user") << "@alice:hs.example" << "alice" << "hs.example" << true << false;
    QTest::newRow("alias") << "#room:hs.example" << "room" << "hs.example" << false << true;
    // An event ID splits into the same two parts but is neither a user ID nor an alias, so a
    // successful split says nothing about the kind.
    QTest::newRow("event") << "$ev:hs" << "ev" << "hs" << false << false;
    QTest::newRow("no server part") << "@alice" << "-" << "-" << false << false;
    // Both parts must be non-empty and free of spaces. If one is bad, neither is returned.
    QTest::newRow("empty server") << "@alice:" << "-" << "-" << false << false;
    QTest::newRow("empty local") << "@:hs" << "-" << "-" << false << false;
    QTest::newRow("space in local") << "@al ice:hs" << "-" << "-" << false << false;
    QTest::newRow("space in server") << "@alice:h s" << "-" << "-" << false << false;
    QTest::newRow("no sigil") << "alice:hs" << "-" << "-" << false << false;
    // The split is at the first colon, so a port stays in the server part.
    QTest::newRow("port in server") << "@a:hs:8448" << "a" << "hs:8448" << true << false;
  }
  void mxIdParts() {
    QFETCH(QString, id);
    QFETCH(QString, local);
    QFETCH(QString, server);
    // "-" replaces an absent result, which keeps it apart from an empty string.
    QCOMPARE(getMxIdLocalPart(id).value_or("-"), local);
    QCOMPARE(getMxIdServer(id).value_or("-"), server);
    QFETCH(bool, user);
    QFETCH(bool, alias);
    QCOMPARE(isUserId(id), user);
    QCOMPARE(isRoomAlias(id), alias);
  }

  void normalizeUser_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare name") << "  bob " << "@me:hs.example" << "@bob:hs.example";
    // A leading @ without a server is completed just like a bare name: the own ID supplies
    // hs.example.
    QTest::newRow("at without server") << "@bob" << "@me:hs.example" << "@bob:hs.example";
    // A server that is given must be kept and not replaced by the own one. Only the @ is added.
    QTest::newRow("name with server") << "bob:other.org" << "@me:hs.example" << "@bob:other.org";
    QTest::newRow("valid id unchanged") << "@bob:other.org" << "@me:hs.example" << "@bob:other.org";
    QTest::newRow("empty") << "   " << "@me:hs.example" << "";
    // Without an own ID there is no server to add, so the trimmed input comes back as it is,
    // without an @.
    QTest::newRow("own server unknown") << " bob " << "" << "bob";
  }
  void normalizeUser() {
    QFETCH(QString, input);
    QFETCH(QString, own);
    QFETCH(QString, expected);
    QCOMPARE(normalizeUserId(input, own), expected);
  }

  void serverName() {
    QCOMPARE(formatServerName(QString()), QString());
    // The input is upper-cased, so the known server must be recognised regardless of case and
    // shown under its fixed label.
    QCOMPARE(formatServerName(HV_CORE_SERVER_NAME.toUpper()), QStringLiteral("HV Core"));
    // Each part between dots gets one capital and the rest in lower case, whatever the input
    // looked like.
    QCOMPARE(formatServerName(QStringLiteral("mATRIX.example.ORG")), QStringLiteral("Matrix.Example.Org"));
  }

  void roomVersions_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("knock");
    QTest::addColumn<bool>("knockRestricted");
    QTest::addColumn<bool>("creators");
    QTest::newRow("1") << "1" << false << false << false;
    QTest::newRow("7") << "7" << false << false << false;
    // Knocking starts at version 8, and by version 10 restricted knocking is supported as well.
    QTest::newRow("8") << "8" << true << false << false;
    QTest::newRow("10") << "10" << true << true << false;
    QTest::newRow("11") << "11" << true << true << false;
    // Only from version 12 on do room creators count as a feature of their own.
    QTest::newRow("12") << "12" << true << true << true;
    // A version that is not a plain number is assumed to support everything, so its trailing 7
    // must not be read as version 7.
    QTest::newRow("unstable name") << "org.example.v7" << true << true << true;
  }
  void roomVersions() {
    QFETCH(QString, version);
    QFETCH(bool, knock);
    QFETCH(bool, knockRestricted);
    QFETCH(bool, creators);
    QCOMPARE(knockSupported(version), knock);
    QCOMPARE(knockRestrictedSupported(version), knockRestricted);
    QCOMPARE(creatorsSupported(version), creators);
  }

  void mDirects() {
    // The number 5 and the value that is not a list are skipped without losing their neighbours.
    // !2:hs is listed under two users and appears once in the set.
    const QJsonObject c{{"@a:hs", QJsonArray{"!1:hs", "!2:hs"}}, {"@b:hs", QJsonArray{"!2:hs", 5, "!3:hs"}},
                        {"@c:hs", "!not-a-list"}};
    const QSet<QString> expected{"!1:hs", "!2:hs", "!3:hs"};
    QCOMPARE(getMDirects(c), expected);
  }

  void memberFilters_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("joined") << 0 << QStringList{"@j:hs"};
    QTest::newRow("invited") << 1 << QStringList{"@i:hs"};
    QTest::newRow("left by self") << 2 << QStringList{"@l:hs"};
    QTest::newRow("kicked") << 3 << QStringList{"@k:hs"};
    QTest::newRow("banned") << 4 << QStringList{"@b:hs"};
    // An index outside the list, such as a stale saved setting, falls back to the first filter.
    QTest::newRow("out of range picks joined") << 9 << QStringList{"@j:hs"};
  }
  void memberFilters() {
    QFETCH(int, filter);
    QFETCH(QStringList, expected);
    // L and K both have membership "leave". What separates them is the fourth value: L's own ID
    // means leaving by choice, and another user's ID means being kicked.
    const QList<MemberEntry> all{{"@j:hs", "J", "join", "@j:hs", 1, 0, false},
                                 {"@i:hs", "I", "invite", "@j:hs", 2, 0, false},
                                 {"@l:hs", "L", "leave", "@l:hs", 3, 0, false},
                                 {"@k:hs", "K", "leave", "@j:hs", 4, 0, false},
                                 {"@b:hs", "B", "ban", "@j:hs", 5, 0, false}};
    QStringList got;
    for (const MemberEntry &m : all)
      if (memberMatchesFilter(m, membershipFilterAt(filter)))
        got << m.userId;
    QCOMPARE(got, expected);
  }

  void memberSorts_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a to z, case-insensitive") << 0 << QStringList{"@a:hs", "@b:hs", "@c:hs"};
    QTest::newRow("z to a") << 1 << QStringList{"@c:hs", "@b:hs", "@a:hs"};
    // The times are 300, 200 and 0, so newest first gives b, a, c.
    QTest::newRow("newest") << 2 << QStringList{"@b:hs", "@a:hs", "@c:hs"};
    // A missing time is 0 and sorts as the oldest, so this order is the exact reverse of the
    // newest one.
    QTest::newRow("oldest, missing time first") << 3 << QStringList{"@c:hs", "@a:hs", "@b:hs"};
    QTest::newRow("out of range is a to z") << -1 << QStringList{"@a:hs", "@b:hs", "@c:hs"};
  }
  void memberSorts() {
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    // The names mix upper and lower case on purpose. A case-sensitive sort would put "Carol"
    // before "alice".
    QList<MemberEntry> m{{"@b:hs", "bob", "join", "", 300, 0, false},
                         {"@c:hs", "Carol", "join", "", 0, 0, false},
                         {"@a:hs", "alice", "join", "", 200, 0, false}};
    sortMembers(m, memberSortAt(order));
    QStringList got;
    for (const auto &e : m)
      got << e.userId;
    QCOMPARE(got, expected);
  }

  void powerSort() {
    // The last value marks a creator. @c2 has power 0 and still comes before @adm with 100,
    // because creators rank above any power level.
    QList<MemberEntry> m{{"@low:hs", "", "join", "", 0, 0, false},  {"@c2:hs", "", "join", "", 0, 0, true},
                         {"@mod:hs", "", "join", "", 0, 50, false}, {"@c1:hs", "", "join", "", 0, 100, true},
                         {"@adm:hs", "", "join", "", 0, 100, false}};
    sortMembersByPower(m);
    QStringList got;
    for (const auto &e : m)
      got << e.userId;
    // The two creators keep their input order, @c2 before @c1, although their power values are 0
    // and 100. The others follow by falling power: 100, 50, 0.
    QCOMPARE(got, (QStringList{"@c2:hs", "@c1:hs", "@adm:hs", "@mod:hs", "@low:hs"}));
  }

  void friendlyErrors_data() {
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<qlonglong>("retryMs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    const QString limit1 = "The server is receiving too many requests. Try again in 1 second.";
    // The wait is written as 0LL because the column is qlonglong, and Qt Test rejects a value of
    // another type.
    QTest::newRow("no error") << false << "" << 0 << 0LL << "" << "fallback";
    // 2001 ms is rounded up to 3 seconds. Rounding down to 2 would invite a retry 1 ms too early.
    QTest::newRow("limit rounds up") << true << "M_LIMIT_EXCEEDED" << 429 << 2001LL << ""
                                     << "The server is receiving too many requests. Try again in 3 seconds.";
    // 400 ms also rounds up, to 1 second, so the text does not say 0 and uses the singular.
    QTest::newRow("limit singular") << true << "M_LIMIT_EXCEEDED" << 429 << 400LL << "" << limit1;
    // Status 429 is checked before the error code, so the user is told to wait and not that the
    // action was refused.
    QTest::newRow("429 wins over forbidden") << true << "M_FORBIDDEN" << 429 << 1000LL << "" << limit1;
    QTest::newRow("limit no hint") << true << "" << 429 << 0LL << ""
                                   << "The server is receiving too many requests. Try again later.";
    QTest::newRow("forbidden") << true << "M_FORBIDDEN" << 403 << 0LL << "x" << "The server refused this action.";
    // The status alone is enough when the server sends no error code, and the server's own message
    // "x" is not shown.
    QTest::newRow("403 without code") << true << "" << 403 << 0LL << "x" << "The server refused this action.";
    QTest::newRow("unauthorized") << true << "" << 401 << 0LL << "x" << "Your session is no longer valid. Please sign in again.";
    QTest::newRow("network") << true << "network" << 0 << 0LL << "Host unreachable"
                             << "Cannot reach the server. Check your connection.";
    // Here neither code nor status points to the network, so the cause is recognised from the
    // message text.
    QTest::newRow("fetch failed") << true << "" << 0 << 0LL << "TypeError: fetch failed"
                                  << "Cannot reach the server. Check your connection.";
    // The link goes together with its parentheses and the space before it, leaving only the
    // sentence.
    QTest::newRow("url stripped") << true << "M_UNKNOWN" << 400 << 0LL << "Room is full (https://hs.example/why)"
                                  << "Room is full";
    // Nothing is left once the link is removed, so the caller's fallback is used in place of an
    // empty message.
    QTest::newRow("only url left") << true << "M_UNKNOWN" << 400 << 0LL << "(https://hs.example/why)" << "fallback";
    QTest::newRow("plain message") << true << "M_UNKNOWN" << 400 << 0LL << "Bad alias" << "Bad alias";
  }
  void friendlyErrors() {
    QFETCH(bool, hasError);
    QFETCH(QString, code);
    QFETCH(int, status);
    QFETCH(qlonglong, retryMs);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    std::optional<Error> e;
    if (hasError) {
      e = Error::make(message, code, status);
      // Retry time is set only when the row gives one. A row with 0 therefore tests an error
      // without any hint.
      if (retryMs > 0)
        e->retryAfterMs = retryMs;
    }
    QCOMPARE(toFriendlyErrorMessage(e, QStringLiteral("fallback")), expected);
  }

  void sizes_data() {
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<QString>("expected");
    // Zero has its own form, without a decimal or a space, unlike the other sizes.
    QTest::newRow("zero") << 0LL << "0KB";
    // 999 / 1000 = 0.999, which rounds to 1.0 at one decimal. Units are steps of 1000, not 1024.
    QTest::newRow("below a KB is never Bytes") << 999LL << "1.0 KB";
    QTest::newRow("1500") << 1500LL << "1.5 KB";
    QTest::newRow("MB") << 2500000LL << "2.5 MB";
    // 5000000000000000 / 10^12 = 5000. TB is the largest unit, so the number grows instead of
    // moving to a higher one.
    QTest::newRow("TB cap") << 5000000000000000LL << "5000.0 TB";
  }
  void sizes() {
    QFETCH(qlonglong, bytes);
    QFETCH(QString, expected);
    QCOMPARE(bytesToSize(bytes), expected);
  }

  void textHelpers() {
    // Each trim works on one end only: the slash at the other end stays, and a run of slashes goes
    // as a whole.
    QCOMPARE(trimLeadingSlash("///a/b/"), QStringLiteral("a/b/"));
    QCOMPARE(trimTrailingSlash("/a/b///"), QStringLiteral("/a/b"));
    QCOMPARE(tryDecodeURIComponent("a%20b%C3%A9"), QStringLiteral("a bé"));
    // A percent sign without two hex digits cannot be decoded, so the whole input comes back
    // unchanged.
    QCOMPARE(tryDecodeURIComponent("100%"), QStringLiteral("100%"));
    QCOMPARE(tryDecodeURIComponent("%C3"), QStringLiteral("%C3")); // not UTF-8
    // The time is built in the local zone and the expected texts are local too, so the result does
    // not depend on where the test runs.
    const qint64 ts = QDateTime(QDate(2024, 3, 5), QTime(7, 4)).toMSecsSinceEpoch();
    QCOMPARE(timeHourMinute(ts, true), QStringLiteral("07:04"));
    // Twelve hours later it is 19:04, which the 12-hour form shows as 07:04 PM and keeps the
    // leading zero.
    QCOMPARE(timeHourMinute(ts + 12 * 3600 * 1000, false), QStringLiteral("07:04 PM"));
    QCOMPARE(timeDayMonthYear(ts), QStringLiteral("5 March 2024"));
  }
};

QTEST_GUILESS_MAIN(TestMatrixHelpers)
#include "test_matrix_helpers.moc"
