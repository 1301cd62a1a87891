// Navigation store rules: each operation's effect and history write, panel back stack, window
// Back/Forward, persistence across restarts (and a damaged record), panel widths, panel titles.
#include "core/kv_store.h"
#include "features/navigation/navigation_store.h"
#include "features/navigation/navigation_types.h"
#include "features/navigation/room_list_model.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace hv::nav;

namespace {

// Runs a script of operations, one per string: "section:groups", "room:!a", "room:",
// "open:room-info", "push:room-settings", "back-panel", "close", "folder:f1", "exit-folder",
// "folder-root", "settings:devices", "search:abc", "reset", "back", "forward".
void runScript(NavigationStore &s, const QStringList &ops) {
  for (const QString &op : ops) {
    // Everything after the first colon is the argument, so "room:!a b:hs.org" yields "!a
    // b:hs.org". An operation without a colon, or "room:", yields an empty argument, which for a
    // room clears the selection.
    const QString arg = op.section(QLatin1Char(':'), 1);
    const QString name = op.section(QLatin1Char(':'), 0, 0);
    if (name == QLatin1String("section"))
      s.setActiveSection(arg);
    else if (name == QLatin1String("room"))
      s.selectRoom(arg);
    else if (name == QLatin1String("open"))
      s.openInlinePanel(arg, {{QStringLiteral("arg"), arg}});
    else if (name == QLatin1String("push"))
      s.pushPanel(arg, {{QStringLiteral("arg"), arg}});
    else if (name == QLatin1String("back-panel"))
      s.goBackPanel();
    else if (name == QLatin1String("close"))
      s.closeInlinePanel();
    else if (name == QLatin1String("folder"))
      s.enterFolder(arg);
    else if (name == QLatin1String("exit-folder"))
      s.exitFolder();
    else if (name == QLatin1String("folder-root"))
      s.goToFolderRoot();
    else if (name == QLatin1String("settings"))
      s.selectSettingsSection(arg);
    else if (name == QLatin1String("search"))
      s.setSearchQuery(arg);
    else if (name == QLatin1String("reset"))
      s.reset();
    else if (name == QLatin1String("back"))
      s.goBack();
    else if (name == QLatin1String("forward"))
      s.goForward();
    else
      QFAIL(qPrintable(QStringLiteral("unknown op ") + op));
    // Let a restore's flag clear, as the event loop would between user actions.
    QCoreApplication::processEvents();
  }
}

// "section|folder|room|settings|panel(depth)|search"; compact so tables stay readable.
QString describe(const NavigationStore &s) {
  QString panel = s.inlinePanel();
  // With no panel open the field stays empty. Otherwise it shows the number of panels stacked
  // below and the "arg" value runScript passed, as in "room-settings(1:room-settings)", which
  // makes lost arguments visible.
  if (!panel.isEmpty())
    panel += QStringLiteral("(%1:%2)").arg(s.panelStackDepth()).arg(s.inlinePanelProps().value("arg").toString());
  // Empty fields keep their bars, so a fresh store reads "chats|||||" and each value stays in its
  // place.
  return QStringList{s.activeSection(), s.currentFolderId(), s.selectedRoomId(), s.selectedSettingsSection(), panel,
                     s.searchQuery()}
      .join(QLatin1Char('|'));
}

} // namespace

// Tests the store against a real key-value file in a temporary directory. Most table tests run a
// script with runScript and compare the one-line result of describe, while the persistence tests
// also read or write the stored record directly. Further tests cover the panel titles, the name
// conversions and the room search, which need no file.
class NavigationStoreTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  std::unique_ptr<hv::KvStore> m_kv;

  void reopenKv() {
    // The old store closes before the new one opens the same file. Assigning directly would
    // construct the new one while the old one was still open.
    m_kv.reset();
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv.sqlite")));
  }

private slots:
  // Qt Test calls this before each test and before each row of a table, so no row sees what an
  // earlier one stored.
  void init() {
    // The file is closed before it is removed, because some platforms refuse to delete an open
    // file.
    m_kv.reset();
    QFile::remove(m_dir.filePath(QStringLiteral("kv.sqlite")));
    reopenKv();
  }
  void cleanup() { m_kv.reset(); }

  void initialState() {
    NavigationStore s(m_kv.get());
    QCOMPARE(describe(s), QStringLiteral("chats|||||"));
    QVERIFY(s.folderStack().isEmpty());
    QVERIFY(s.inlinePanelProps().isEmpty());
    QVERIFY(!s.restoring());
    // The starting state is itself a history entry. The sizes expected in the tables are therefore
    // one more than the number of pushes.
    QCOMPARE(s.history().size(), 1);
    QVERIFY(!s.canGoBack());
  }

  // A step that pushes adds one to historySize, and a step that replaces rewrites the current
  // entry and adds nothing.
  void operations_data() {
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("historySize");

    // Start, room and section make 3. The deselection belongs to the section's own push and gets
    // no entry.
    QTest::newRow("section change deselects, one push") << QStringList{"room:!a", "section:groups"}
                                                        << "groups|||||" << 3;
    // The repeated section still deselects !a, yet the size stays at 3 for start, groups and room.
    // Since operations() compares the current entry with the state, that entry must have been
    // rewritten without the room.
    QTest::newRow("same section again adds nothing") << QStringList{"section:groups", "room:!a", "section:groups"}
                                                     << "groups|||||" << 3;
    QTest::newRow("settings section opens general") << QStringList{"section:settings"} << "settings|||general||" << 2;
    // The search adds nothing, and the other three steps push once each, which gives 4 with the
    // start.
    QTest::newRow("section clears search and panel")
        << QStringList{"search:bob", "open:room-info", "push:invite-user", "section:groups"} << "groups|||||" << 4;
    QTest::newRow("unknown section ignored") << QStringList{"section:calls"} << "chats|||||" << 1;
    QTest::newRow("select pushes, same room nothing") << QStringList{"room:!a", "room:!a"} << "chats||!a|||" << 2;
    QTest::newRow("clearing selection replaces") << QStringList{"room:!a", "room:"} << "chats|||||" << 2;
    QTest::newRow("clearing no selection nothing") << QStringList{"room:"} << "chats|||||" << 1;
    // Choosing a room closes the panel and empties its stack within one push: start, open, push
    // and room make 4.
    QTest::newRow("select closes panel") << QStringList{"open:room-info", "push:room-settings", "room:!b"}
                                         << "chats||!b|||" << 4;
    // Opening a panel starts over instead of stacking, so the depth returns to 0, but it still
    // counts as a new history step.
    QTest::newRow("open empties stack") << QStringList{"open:room-info", "push:room-settings", "open:auto-delete"}
                                        << "chats||||auto-delete(0:auto-delete)|" << 4;
    // With nothing to stack, a push acts as an open: the depth is 0, not 1.
    QTest::newRow("push without panel opens") << QStringList{"push:user-profile"}
                                              << "chats||||user-profile(0:user-profile)|" << 2;
    QTest::newRow("push stacks the open panel") << QStringList{"open:room-info", "push:room-settings"}
                                                << "chats||||room-settings(1:room-settings)|" << 3;
    // Three pushes and the start make 4, and going back replaces the last entry. One panel,
    // room-info, remains below, so the depth is 1, and the reopened panel has its own argument
    // again.
    QTest::newRow("back-panel reopens with arguments, replace")
        << QStringList{"open:room-info", "push:room-settings", "push:invite-user", "back-panel"}
        << "chats||||room-settings(1:room-settings)|" << 4;
    QTest::newRow("back-panel on empty stack closes") << QStringList{"open:room-info", "back-panel"} << "chats|||||"
                                                      << 2;
    QTest::newRow("close empties stack, replace") << QStringList{"open:room-info", "push:room-settings", "close"}
                                                  << "chats|||||" << 3;
    QTest::newRow("search writes no history") << QStringList{"search:x"} << "chats|||||x" << 1;
    // Entering f2 also drops the room chosen in f1. All four steps push, which gives 5 with the
    // start.
    QTest::newRow("folders nest and exit") << QStringList{"section:folders", "folder:f1", "room:!a", "folder:f2"}
                                           << "folders|f2||||" << 5;
    // Leaving f2 returns to its parent f1 and rewrites the current entry, so the size stays at the
    // 4 reached on the way in.
    QTest::newRow("exit folder pops, replace") << QStringList{"section:folders", "folder:f1", "folder:f2", "exit-folder"}
                                               << "folders|f1||||" << 4;
    // Unlike leaving a folder, jumping to the root pushes: start, section, folder and root make 4.
    QTest::newRow("folder root pushes") << QStringList{"section:folders", "folder:f1", "folder-root"}
                                        << "folders|||||" << 4;
    // The section already opened "general", so choosing it again adds nothing. Start, section and
    // devices make 3.
    QTest::newRow("settings page pushes when different")
        << QStringList{"section:settings", "settings:general", "settings:devices"} << "settings|||devices||" << 3;
    // Reset returns to the starting state but keeps the earlier entries: the size stays at 4.
    QTest::newRow("reset replaces") << QStringList{"section:groups", "room:!a", "open:room-info", "reset"}
                                    << "chats|||||" << 4;
  }

  void operations() {
    QFETCH(QStringList, ops);
    QFETCH(QString, state);
    QFETCH(int, historySize);
    NavigationStore s(m_kv.get());
    runScript(s, ops);
    QCOMPARE(describe(s), state);
    QCOMPARE(s.history().size(), historySize);
    // The current history entry always describes the current state.
    QCOMPARE(s.history().at(s.historyIndex()).selectedRoomId, s.selectedRoomId());
    QCOMPARE(s.history().at(s.historyIndex()).inlinePanel, s.inlinePanel());
  }

  void windowBack_data() {
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("state");

    QTest::newRow("back restores the previous room") << QStringList{"room:!a", "room:!b", "back"} << "chats||!a|||";
    // One step back restores the section and the room together, because an entry holds both.
    QTest::newRow("back over a section change") << QStringList{"room:!a", "section:groups", "back"} << "chats||!a|||";
    // The window's Back restores the entry without the panel's arguments or stack.
    QTest::newRow("back from a pushed panel") << QStringList{"open:room-info", "push:room-settings", "back"}
                                              << "chats||||room-info(0:)|";
    QTest::newRow("forward after back") << QStringList{"room:!a", "room:!b", "back", "forward"} << "chats||!b|||";
    // After the step back the history is start, !a, !b with !a current. Choosing !c drops !b, so
    // the forward step has nowhere to go and !c stays.
    QTest::newRow("new step drops forward entries") << QStringList{"room:!a", "room:!b", "back", "room:!c", "forward"}
                                                    << "chats||!c|||";
    QTest::newRow("back at the start does nothing") << QStringList{"back"} << "chats|||||";
    // An entry brings back the current folder f1 but not the folders above it, so f1 is shown with
    // an empty stack.
    QTest::newRow("back empties the folder stack") << QStringList{"section:folders", "folder:f1", "folder:f2", "back"}
                                                   << "folders|f1||||";
  }

  void windowBack() {
    QFETCH(QStringList, ops);
    QFETCH(QString, state);
    NavigationStore s(m_kv.get());
    runScript(s, ops);
    QCOMPARE(describe(s), state);
    // The stack must be empty after any script with a window "back". The list is searched for the
    // exact string, so "back-panel" would not count.
    QVERIFY(s.folderStack().isEmpty() || !ops.contains("back"));
  }

  void restoringSuppressesHistoryForOneTurn() {
    NavigationStore s(m_kv.get());
    s.selectRoom(QStringLiteral("!a"));
    s.selectRoom(QStringLiteral("!b"));
    QVERIFY(s.goBack());
    QVERIFY(s.restoring());
    // A view reacting in the same turn (e.g. closing a panel) writes no history.
    s.openInlinePanel(QStringLiteral("room-info"));
    // The entries are still start, !a, !b with !a at index 1. The panel opened during the restore
    // neither added an entry nor dropped !b.
    QCOMPARE(s.history().size(), 3);
    QCOMPARE(s.historyIndex(), 1);
    // The flag clears only once the event loop runs, which this macro does while it waits.
    QTRY_VERIFY(!s.restoring());
    s.selectRoom(QStringLiteral("!c"));
    // History is written again: !c takes the place of the forward entry !b, so the size is 3 as
    // before.
    QCOMPARE(s.history().size(), 3);
    QCOMPARE(s.history().last().selectedRoomId, QStringLiteral("!c"));
  }

  void historyIsBounded() {
    NavigationStore s(m_kv.get());
    // With the starting entry this makes 51 entries more than the limit, so the oldest ones have
    // to go.
    for (int i = 0; i < NavigationStore::HISTORY_LIMIT + 50; ++i)
      s.selectRoom(QStringLiteral("!r%1").arg(i));
    QCOMPARE(s.history().size(), NavigationStore::HISTORY_LIMIT);
    QVERIFY(s.goBack());
    // The last room chosen has the number HISTORY_LIMIT + 49, so one step back lands on + 48. This
    // shows that the index moved along when old entries were dropped.
    QCOMPARE(s.selectedRoomId(), QStringLiteral("!r%1").arg(NavigationStore::HISTORY_LIMIT + 48));
  }

  void notifications() {
    NavigationStore s(m_kv.get());
    QSignalSpy room(&s, &NavigationStore::selectedRoomIdChanged);
    QSignalSpy panel(&s, &NavigationStore::inlinePanelChanged);
    QSignalSpy general(&s, &NavigationStore::changed);
    s.selectRoom(QStringLiteral("!a"));
    QCOMPARE(room.count(), 1);
    QCOMPARE(panel.count(), 0);
    s.openInlinePanel(QStringLiteral("room-info"));
    QCOMPARE(panel.count(), 1);
    // Choosing a room and opening a panel announce themselves through their own signals only.
    QCOMPARE(general.count(), 0);
    s.setActiveSection(QStringLiteral("groups"));
    QCOMPARE(general.count(), 1);
    // The section change also clears the room and closes the panel, so both of their signals fire
    // a second time.
    QCOMPARE(room.count(), 2);
    QCOMPARE(panel.count(), 2);
  }

  void fragment_data() {
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("section") << QStringList{} << "#/chats";
    // Ids are percent-encoded: "!" becomes %21, the space %20 and ":" %3A, while the dot stays as
    // it is.
    QTest::newRow("room encoded") << QStringList{"room:!a b:hs.org"} << "#/chats/room/%21a%20b%3Ahs.org";
    // The slash inside the folder id becomes %2F, as a plain one would read as a separator of the
    // path.
    QTest::newRow("folder and room") << QStringList{"section:folders", "folder:f/1", "room:!x"}
                                     << "#/folders/folder/f%2F1/room/%21x";
    QTest::newRow("settings") << QStringList{"section:settings"} << "#/settings/general";
  }

  void fragment() {
    QFETCH(QStringList, ops);
    QFETCH(QString, fragment);
    NavigationStore s(m_kv.get());
    runScript(s, ops);
    QCOMPARE(s.fragment(), fragment);
  }

  void persistenceRoundTrip() {
    {
      // The inner scope destroys this store before the record is read and the file reopened, as
      // closing the application would.
      NavigationStore s(m_kv.get());
      s.setActiveSection(QStringLiteral("groups"));
      s.selectRoom(QStringLiteral("!g:hs"));
      s.openInlinePanel(QStringLiteral("room-info"));
      s.setSearchQuery(QStringLiteral("abc"));
    }
    const QJsonObject stored =
        QJsonDocument::fromJson(m_kv->getItem(QStringLiteral("hv-navigation")).value_or(QString()).toUtf8()).object();
    // The default of -1 keeps a missing version apart from a stored 0.
    QCOMPARE(stored.value("version").toInt(-1), 0);
    QCOMPARE(stored.value("state").toObject().value("activeSection").toString(), QStringLiteral("groups"));
    // isNull() is false for an absent key, so this requires the field to be written as an explicit
    // null.
    QVERIFY(stored.value("state").toObject().value("currentFolderId").isNull());
    reopenKv(); // as after a restart
    NavigationStore restarted(m_kv.get());
    // Section and room come back; panels and search do not.
    QCOMPARE(describe(restarted), QStringLiteral("groups||!g:hs|||"));
    // The history itself is not stored. The restarted store begins with a single entry, built from
    // the restored section and room.
    QCOMPARE(restarted.history().size(), 1);
    QCOMPARE(restarted.history().first().selectedRoomId, QStringLiteral("!g:hs"));
  }

  // A record that cannot be used as a whole gives the starting state. In a usable record each
  // field is judged by itself, so one bad field does not discard the others.
  void storedRecord_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("state");
    QTest::newRow("all fields") << R"({"state":{"activeSection":"folders","selectedRoomId":"!r","currentFolderId":"f"},"version":0})"
                                << "folders|f|!r|||";
    QTest::newRow("not json") << "{not json" << "chats|||||";
    QTest::newRow("json array") << "[1,2]" << "chats|||||";
    QTest::newRow("other version") << R"({"state":{"activeSection":"groups"},"version":3})" << "chats|||||";
    // A missing version is treated like a wrong one, not as version 0.
    QTest::newRow("no version") << R"({"state":{"activeSection":"groups"}})" << "chats|||||";
    QTest::newRow("state not object") << R"({"state":"groups","version":0})" << "chats|||||";
    // "calls" is no known section, so the default stays, but the room of the same record is still
    // applied.
    QTest::newRow("unknown section keeps default, room applies")
        << R"({"state":{"activeSection":"calls","selectedRoomId":"!r"},"version":0})" << "chats||!r|||";
    QTest::newRow("wrong field types ignored")
        << R"({"state":{"activeSection":7,"selectedRoomId":{"a":1},"currentFolderId":["x"]},"version":0})"
        << "chats|||||";
    QTest::newRow("partial record") << R"({"state":{"activeSection":"groups"},"version":0})" << "groups|||||";
  }

  void storedRecord() {
    QFETCH(QString, stored);
    QFETCH(QString, state);
    // The record has to be in place before the store is built, since the constructor reads it.
    m_kv->setItem(QStringLiteral("hv-navigation"), stored);
    NavigationStore s(m_kv.get());
    QCOMPARE(describe(s), state);
    // Reading a damaged record does not overwrite it; the next change does.
    QCOMPARE(m_kv->getItem(QStringLiteral("hv-navigation")).value_or(QString()), stored);
    // Some rows begin in groups and others elsewhere. Setting two different sections in turn
    // guarantees at least one real change, whatever the row started with.
    s.setActiveSection(QStringLiteral("groups"));
    s.setActiveSection(QStringLiteral("chats"));
    QVERIFY(QJsonDocument::fromJson(m_kv->getItem(QStringLiteral("hv-navigation"))->toUtf8()).isObject());
  }

  void withoutStoreNothingPersists() {
    NavigationStore s(static_cast<hv::KvStore *>(nullptr));
    s.selectRoom(QStringLiteral("!a"));
    s.setPanelWidth(QStringLiteral("chat-list"), 500);
    // Without a key-value store the width just set is not remembered even by this object, and the
    // default is returned.
    QCOMPARE(s.panelWidth(QStringLiteral("chat-list")), NavigationStore::PANEL_WIDTH_DEFAULT);
  }

  void panelWidth_data() {
    QTest::addColumn<QString>("stored"); // empty: nothing stored
    QTest::addColumn<int>("width");
    QTest::newRow("none") << "" << 424;
    QTest::newRow("in range") << "512" << 512;
    // Fractions round to the nearest whole number: 300.6 gives 301.
    QTest::newRow("decimal") << "300.6" << 301;
    // Both limits belong to the range. A stored value just outside, 279 or 601, gives the default
    // of 424 and is not moved to the nearest limit.
    QTest::newRow("lower limit") << "280" << 280;
    QTest::newRow("upper limit") << "600" << 600;
    QTest::newRow("below") << "279" << 424;
    QTest::newRow("above") << "601" << 424;
    QTest::newRow("garbage") << "wide" << 424;
    // "nan" can parse as a number, and comparisons such as "below 280" or "above 600" are both
    // false for it, so it needs a row apart from plain garbage.
    QTest::newRow("nan") << "nan" << 424;
  }

  void panelWidth() {
    QFETCH(QString, stored);
    QFETCH(int, width);
    // An empty row writes no key at all, which is not the same as storing an empty text.
    if (!stored.isEmpty())
      m_kv->setItem(QStringLiteral("hv-panel-width-chat-list"), stored);
    NavigationStore s(m_kv.get());
    QCOMPARE(s.panelWidth(QStringLiteral("chat-list")), width);
  }

  void panelWidthIsClampedAndStored() {
    NavigationStore s(m_kv.get());
    s.setPanelWidth(QStringLiteral("chat-list"), 9999);
    // Setting a width clamps it, so 9999 is stored as 600, whereas reading an out-of-range value
    // falls back to the default.
    QCOMPARE(m_kv->getItem(QStringLiteral("hv-panel-width-chat-list")).value_or(QString()), QStringLiteral("600"));
    s.setPanelWidth(QStringLiteral("chat-list"), 333);
    reopenKv();
    QCOMPARE(NavigationStore(m_kv.get()).panelWidth(QStringLiteral("chat-list")), 333);
    // Ids outside the small alphabet are not turned into keys.
    s.setPanelWidth(QStringLiteral("../x"), 300);
    QVERIFY(!m_kv->keys().contains(QStringLiteral("hv-panel-width-../x")));
  }

  // The direct flag is true only in the rows for room-info and room-settings, whose titles differ
  // between a direct chat and a group.
  void panelTitles_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("props");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    const QVariantMap none;
    QTest::newRow("create dm") << "create-room" << QVariantMap{{"roomType", "dm"}} << false << "panels.new_message"
                               << "New Message";
    QTest::newRow("create public") << "create-room" << QVariantMap{{"roomType", "public"}} << false
                                   << "panels.new_public_group" << "New Public Group";
    // Without a roomType the title falls back to that of a plain group.
    QTest::newRow("create other") << "create-room" << none << false << "panels.new_group" << "New Group";
    QTest::newRow("info direct") << "room-info" << none << true << "panels.chat_info" << "Chat Info";
    QTest::newRow("info group") << "room-info" << none << false << "panels.group_info" << "Group Info";
    QTest::newRow("settings direct") << "room-settings" << none << true << "settings.chat_title" << "Chat Settings";
    QTest::newRow("settings group") << "room-settings" << none << false << "settings.group_title"
                                    << "Group Settings";
    QTest::newRow("invite") << "invite-user" << none << false << "panels.invite_user" << "Invite User";
    QTest::newRow("profile") << "user-profile" << none << false << "panels.user_profile" << "User Profile";
    QTest::newRow("auto-delete") << "auto-delete" << none << false << "auto_delete.title" << "Auto-delete Messages";
    QTest::newRow("create folder") << "create-folder" << none << false << "panels.create_folder" << "Create Folder";
    QTest::newRow("edit folder") << "edit-folder" << none << false << "panels.edit_folder" << "Edit Folder";
    QTest::newRow("verification") << "device-verification-setup" << none << false << "panels.device_verification"
                                  << "Device Verification";
    QTest::newRow("secret storage") << "secret-storage-prompt" << none << false << "panels.secret_storage"
                                    << "Secret Storage";
    // A provider panel has no translation key. Its title comes from the arguments and is returned
    // as the fallback text.
    QTest::newRow("provider") << "hvsys-provider" << QVariantMap{{"title", "Notes"}} << false << "" << "Notes";
  }

  void panelTitles() {
    QFETCH(QString, type);
    QFETCH(QVariantMap, props);
    QFETCH(bool, direct);
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    const auto parsed = inlinePanelTypeFromString(type);
    QVERIFY(parsed);
    // Converting the parsed type back must give the same name, so the two conversions cannot drift
    // apart.
    QCOMPARE(toString(*parsed), type);
    const PanelTitle title = inlinePanelTitle(*parsed, props, direct);
    QCOMPARE(title.key, key);
    QCOMPARE(title.fallback, fallback);
    // Just these three types count as bound to a room; each of the other rows expects false.
    QCOMPARE(isRoomBoundPanel(*parsed), type == "room-info" || type == "room-settings" || type == "auto-delete");
  }

  void namesRoundTrip() {
    QCOMPARE(allControlSections(), (QStringList{"chats", "groups", "folders", "apps", "settings", "profile"}));
    // This equals the number of different types in panelTitles_data. A new type fails here, a
    // reminder that it also needs a title row there.
    QCOMPARE(allInlinePanelTypes().size(), 11);
    // Section names are matched with their case, so a capital letter is enough to be refused.
    QVERIFY(!controlSectionFromString(QStringLiteral("Chats")));
    QVERIFY(!inlinePanelTypeFromString(QString()));
  }

  void roomSearch_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("empty keeps order") << "" << QStringList{"!1", "!2", "!3", "!g"};
    QTest::newRow("blank keeps all") << "   " << QStringList{"!1", "!2", "!3", "!g"};
    // The match may lie anywhere in the name: "ALI" finds Alice and also Malika.
    QTest::newRow("case-insensitive") << "ALI" << QStringList{"!1", "!3"};
    QTest::newRow("trimmed") << "  bob " << QStringList{"!2"};
    // The only match is in the second list, so this row fails if just the first one is searched.
    QTest::newRow("second list") << "team" << QStringList{"!g"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
  }

  void roomSearch() {
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    StaticRoomListModel direct;
    // The last row leaves out unreadCount, to check that the total copes with a missing value.
    direct.setRows({QVariantMap{{"roomId", "!1"}, {"name", "Alice"}, {"unreadCount", 2}},
                    QVariantMap{{"roomId", "!2"}, {"name", "Bob"}, {"unreadCount", 5}},
                    QVariantMap{{"roomId", "!3"}, {"name", "Malika"}}});
    StaticRoomListModel groups;
    groups.setRows({QVariantMap{{"roomId", "!g"}, {"name", "Team room"}}});
    // Declared after the two lists it is given, so it is destroyed before them.
    RoomSearchModel search;
    search.setRooms(&direct);
    search.setMoreRooms(&groups);
    search.setQuery(query);
    QStringList got;
    for (int r = 0; r < search.count(); ++r)
      got << search.get(r).roomId;
    // The order counts too: results from the first list come before those of the second.
    QCOMPARE(got, ids);
    // 2 and 5 make 7, and the row without a count adds nothing.
    QCOMPARE(direct.unreadTotal(), 7);
    QCOMPARE(direct.indexOfRoom(QStringLiteral("!3")), 2);
    QVERIFY(!groups.containsRoom(QStringLiteral("!1")));
  }
};

// Supplies main() and the application object that processEvents() and the waiting macros rely on.
QTEST_MAIN(NavigationStoreTest)
#include "test_navigation_store.moc"
