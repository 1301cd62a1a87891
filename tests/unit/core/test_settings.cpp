// The settings record: defaults, merge, the one-time legacy migration, corrupt records, and
// the store's per-field notifications.
#include "core/kv_store.h"
#include "core/settings.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;

namespace {
const QString KEY = QStringLiteral("hv_web_settings");
const QString LEGACY = QStringLiteral("settings");

// A missing record and one that cannot be parsed both come back as an empty object. Tests that
// must tell them apart read the raw text with getItem instead.
QJsonObject stored(KvStore &kv) {
  const auto v = kv.getItem(KEY);
  return v ? QJsonDocument::fromJson(v->toUtf8()).object() : QJsonObject();
}
} // namespace

class SettingsTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  int m_n = 0;
  // The counter rises before use, so the files are kv1.sqlite, kv2.sqlite and so on. A new file
  // for each call keeps one data row from seeing what another stored.
  QString nextFile() { return m_dir.filePath(QStringLiteral("kv%1.sqlite").arg(++m_n)); }

private slots:
  void defaults() {
    const Settings s;
    QCOMPARE(s.themeMode, QStringLiteral("dark"));
    QCOMPARE(s.pageZoom, 100);
    QCOMPARE(s.hideProfileUpdates, true);
    QCOMPARE(s.dateFormat, QStringLiteral("D MMM YYYY"));
    QCOMPARE(s.messageLayout, int(MessageLayout::Modern));
    // This count has to change with the set of fields, as does the size of 20 expected in
    // oneFieldSetterNotifiesOnlyThatField.
    QCOMPARE(Settings::fieldNames().size(), 19);
  }

  // Each row: what is stored before start; what start-up reads; what is stored afterwards.
  void reading_data() {
    QTest::addColumn<QString>("current");   // "<none>" when absent
    QTest::addColumn<QString>("legacy");    // "<none>" when absent
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("currentAfter"); // "<none>", "<same>" or the expected JSON
    QTest::addColumn<bool>("legacyRemains");

    QTest::newRow("nothing stored: defaults, nothing written")
        << "<none>" << "<none>" << "sendOnEnter" << QVariant(true) << "<none>" << false;
    QTest::newRow("missing field takes its default")
        << R"({"themeMode":"light"})" << "<none>" << "sendOnEnter" << QVariant(true) << "<same>" << false;
    QTest::newRow("stored field wins")
        << R"({"themeMode":"light","sendOnEnter":false})" << "<none>" << "sendOnEnter" << QVariant(false)
        << "<same>" << false;
    // Reading must not overwrite a record it cannot parse. The defaults apply in memory only, and
    // the broken text stays in the store.
    QTest::newRow("corrupt record: defaults, kept as it was")
        << "{\"themeMode\":\"li" << "<none>" << "themeMode" << QVariant("dark") << "<same>" << false;
    QTest::newRow("record that is not an object: defaults, kept")
        << R"([1,2])" << "<none>" << "pageZoom" << QVariant(100) << "<same>" << false;
    QTest::newRow("field of the wrong type takes its default")
        << R"({"pageZoom":"big"})" << "<none>" << "pageZoom" << QVariant(100) << "<same>" << false;
    // The migrated record holds only what the old one supplied under a known name. Defaults are
    // not filled in at this point, so a single key is expected.
    QTest::newRow("legacy: hour24Clock migrated, unknown field dropped, legacy removed")
        << "<none>" << R"({"hour24Clock":true,"someOldThing":5})" << "use24HourClock" << QVariant(true)
        << R"({"use24HourClock":true})" << false;
    // Six fields change their names and themeMode keeps its own. Values are carried over as they
    // are, without inversion: hideNickAvatarEvents false becomes hideProfileUpdates false.
    QTest::newRow("legacy: all renames")
        << "<none>"
        << R"({"memberSortFilterIndex":2,"hideMembershipEvents":true,"hideNickAvatarEvents":false,"legacyUsernameColor":true,"isNotificationSounds":false,"dateFormatString":"YYYY","themeMode":"light"})"
        << "hideProfileUpdates" << QVariant(false)
        << R"({"memberSortIndex":2,"hideMembershipUpdates":true,"hideProfileUpdates":false,"classicUsernameColors":true,"notificationSounds":false,"dateFormat":"YYYY","themeMode":"light"})"
        << false;
    // An unreadable old record is removed as well, so it is not tried again at the next start.
    QTest::newRow("legacy corrupt: removed, defaults, nothing written")
        << "<none>" << "{\"hour24" << "use24HourClock" << QVariant(false) << "<none>" << false;
    QTest::newRow("current record present: legacy not consulted")
        << R"({"themeMode":"system"})" << R"({"hour24Clock":true})" << "use24HourClock" << QVariant(false)
        << "<same>" << true;
    // The mere presence of the current record rules out migration, even if its text is useless.
    // The old record then stays where it is.
    QTest::newRow("corrupt current record: legacy still not consulted")
        << "nope" << R"({"hour24Clock":true})" << "use24HourClock" << QVariant(false) << "<same>" << true;
  }
  void reading() {
    QFETCH(QString, current);
    QFETCH(QString, legacy);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    QFETCH(QString, currentAfter);
    QFETCH(bool, legacyRemains);
    KvStore kv(nextFile());
    // Both records must be written before the store is constructed, since the constructor does the
    // reading and the migration.
    if (current != "<none>")
      kv.setItem(KEY, current);
    if (legacy != "<none>")
      kv.setItem(LEGACY, legacy);

    SettingsStore store(kv);
    // Fields are read through Qt's property system, so this also checks that each tested field is
    // exposed under its own name.
    QCOMPARE(store.property(field.toLatin1().constData()), expected);
    // An untouched record is compared as exact text. A migrated one is compared as parsed JSON, so
    // key order and spacing do not matter.
    if (currentAfter == "<none>")
      QVERIFY(!kv.getItem(KEY).has_value());
    else if (currentAfter == "<same>")
      QCOMPARE(kv.getItem(KEY), std::optional<QString>(current));
    else
      QCOMPARE(stored(kv), QJsonDocument::fromJson(currentAfter.toUtf8()).object());
    QCOMPARE(kv.getItem(LEGACY).has_value(), legacyRemains);

    // The migration runs once: a second start reads the same without touching anything.
    const auto before = kv.getItem(KEY);
    // The second store works on the same database. After a migration the old record is gone and
    // the new one present, so this start takes the ordinary reading path.
    QCOMPARE(SettingsStore(kv).property(field.toLatin1().constData()), expected);
    QCOMPARE(kv.getItem(KEY), before);
  }

  void oneFieldSetterNotifiesOnlyThatField() {
    KvStore kv(nextFile());
    kv.setItem(KEY, R"({"themeMode":"light","futureField":{"x":1}})");
    SettingsStore store(kv);
    // The spies are attached after construction, so they count only the changes made below and
    // nothing from loading.
    QSignalSpy theme(&store, &SettingsStore::themeModeChanged);
    QSignalSpy mono(&store, &SettingsStore::monochromeModeChanged);
    QSignalSpy any(&store, &SettingsStore::settingsChanged);

    store.setSetting(&Settings::monochromeMode, true);
    QCOMPARE(mono.size(), 1);
    QCOMPARE(theme.size(), 0);
    QCOMPARE(any.size(), 1);
    // This form hands the current value to a function and stores what it returns. The record has
    // no pageZoom, so the function gets the default 100 and the result is 110.
    store.setSetting<int>(&Settings::pageZoom, std::function<int(const int &)>([](const int &z) { return z + 10; }));
    QCOMPARE(store.pageZoom(), 110);

    // The stored object should end up with 20 keys: the 19 known fields plus futureField, which
    // this code does not know but must carry along.
    const QJsonObject o = stored(kv);
    QCOMPARE(o.value("monochromeMode").toBool(), true);
    QCOMPARE(o.value("themeMode").toString(), QStringLiteral("light"));
    QCOMPARE(o.value("pageZoom").toInt(), 110);
    // A field written by a newer version survives our writes.
    QCOMPARE(o.value("futureField").toObject().value("x").toInt(), 1);
    // Everything is written, so a reader never depends on our defaults.
    QCOMPARE(o.size(), 20);
  }

  void setByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("bool") << "sendOnEnter" << QVariant(false) << true;
    QTest::newRow("string") << "themeMode" << QVariant("system") << true;
    QTest::newRow("int") << "pageZoom" << QVariant(125) << true;
    // A double is accepted for an integer field, but text is not, even when it spells a number or
    // a boolean that QVariant could convert.
    QTest::newRow("int from double") << "pageZoom" << QVariant(90.0) << true;
    QTest::newRow("wrong type") << "sendOnEnter" << QVariant("false") << false;
    QTest::newRow("string for int") << "pageZoom" << QVariant("125") << false;
    QTest::newRow("unknown name") << "colour" << QVariant(1) << false;
  }
  // Each accepted value differs from the field's default, so the expected signal does not depend
  // on what happens when a value is set to itself.
  void setByName() {
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    KvStore kv(nextFile());
    SettingsStore store(kv);
    QSignalSpy any(&store, &SettingsStore::settingsChanged);
    QCOMPARE(store.setSetting(name, value), accepted);
    QCOMPARE(any.size(), accepted ? 1 : 0);
    // The file starts empty, so the presence of the record shows whether anything was written. A
    // refused call must neither notify nor write.
    QCOMPARE(kv.getItem(KEY).has_value(), accepted);
    // Compared as text because the types may differ: 90.0 goes in as a double and comes back as an
    // int, and both print as 90.
    if (accepted)
      QCOMPARE(store.property(name.toLatin1().constData()).toString(), value.toString());
  }

  void changeReplacesCorruptRecordOnlyWhenAsked() {
    KvStore kv(nextFile());
    kv.setItem(KEY, QStringLiteral("{broken"));
    SettingsStore store(kv);
    // Constructing the store alone leaves the broken text in place; only the explicit change that
    // follows may replace it.
    QCOMPARE(kv.getItem(KEY), std::optional<QString>(QStringLiteral("{broken")));
    store.setSetting(&Settings::themeMode, QStringLiteral("light"));
    QCOMPARE(stored(kv).value("themeMode").toString(), QStringLiteral("light"));
    // The replacement is a full record. sendOnEnter was not set here, yet it is stored with its
    // default of true.
    QCOMPARE(stored(kv).value("sendOnEnter").toBool(), true);
  }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
