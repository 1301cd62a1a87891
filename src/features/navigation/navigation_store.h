// The navigation store of one main screen: section, folder, selected room, settings page and
// the open inline panel with its back stack. Every step is mirrored into an in-window history
// (Back: Alt+Left, the mouse back button), and section, room and folder survive restarts in the
// KvStore entry "hv-navigation".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

namespace hv {
class KvStore;
}

namespace hv::nav {

// One step of the window history. Panel arguments and stacks are never part of it.
struct HistoryEntry {
  QString type = QStringLiteral("nav");
  QString activeSection;
  QString currentFolderId;
  QString selectedRoomId;
  QString selectedSettingsSection;
  QString inlinePanel;
  bool operator==(const HistoryEntry &o) const = default;
};

// "#/" + section [+ "/folder/" + id] [+ "/room/" + id] [+ "/" + settings section], for reading only.
QString historyFragment(const HistoryEntry &entry);

class NavigationStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString activeSection READ activeSection NOTIFY changed)
  Q_PROPERTY(QString currentFolderId READ currentFolderId NOTIFY changed)
  Q_PROPERTY(QStringList folderStack READ folderStack NOTIFY changed)
  Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY selectedRoomIdChanged)
  Q_PROPERTY(QString selectedSettingsSection READ selectedSettingsSection NOTIFY changed)
  Q_PROPERTY(QString inlinePanel READ inlinePanel NOTIFY inlinePanelChanged)
  Q_PROPERTY(QVariantMap inlinePanelProps READ inlinePanelProps NOTIFY inlinePanelChanged)
  Q_PROPERTY(int panelStackDepth READ panelStackDepth NOTIFY inlinePanelChanged)
  Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
  Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
  Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY historyChanged)
  Q_PROPERTY(QString fragment READ fragment NOTIFY historyChanged)

public:
  static constexpr const char *STORAGE_KEY = "hv-navigation";
  static constexpr const char *PANEL_WIDTH_KEY_PREFIX = "hv-panel-width-";
  static constexpr int PANEL_WIDTH_MIN = 280;
  static constexpr int PANEL_WIDTH_MAX = 600;
  static constexpr int PANEL_WIDTH_DEFAULT = 424;
  // Older steps are dropped beyond this many; a session's Back does not need more.
  static constexpr int HISTORY_LIMIT = 200;

  // The profile's KvStore (what QML creates).
  explicit NavigationStore(QObject *parent = nullptr);
  // `kv` may be null: nothing is read or written then.
  explicit NavigationStore(KvStore *kv, QObject *parent = nullptr);

  QString activeSection() const { return m_activeSection; }
  QString currentFolderId() const { return m_currentFolderId; }
  QStringList folderStack() const { return m_folderStack; }
  QString selectedRoomId() const { return m_selectedRoomId; }
  QString selectedSettingsSection() const { return m_selectedSettingsSection; }
  QString inlinePanel() const { return m_inlinePanel; }
  QVariantMap inlinePanelProps() const { return m_inlinePanelProps; }
  int panelStackDepth() const { return m_panelStack.size(); }
  QString searchQuery() const { return m_searchQuery; }
  bool restoring() const { return m_restoring; }
  bool canGoBack() const { return m_historyIndex > 0; }
  bool canGoForward() const { return m_historyIndex + 1 < m_history.size(); }
  QString fragment() const { return historyFragment(currentEntry()); }

  // Empty strings stand for "none" (null) in every argument below.
  Q_INVOKABLE void setActiveSection(const QString &section);
  Q_INVOKABLE void selectRoom(const QString &roomId);
  Q_INVOKABLE void enterFolder(const QString &folderId);
  Q_INVOKABLE void exitFolder();
  Q_INVOKABLE void goToFolderRoot();
  Q_INVOKABLE void selectSettingsSection(const QString &section);
  Q_INVOKABLE void openInlinePanel(const QString &type, const QVariantMap &props = {});
  Q_INVOKABLE void pushPanel(const QString &type, const QVariantMap &props = {});
  Q_INVOKABLE void goBackPanel();
  Q_INVOKABLE void closeInlinePanel();
  Q_INVOKABLE void setSearchQuery(const QString &text);
  Q_INVOKABLE void reset();

  // The window's Back and Forward: apply the neighbouring history entry.
  Q_INVOKABLE bool goBack();
  Q_INVOKABLE bool goForward();

  // Width of a resizable column ("chat-list"), from "hv-panel-width-<id>"; a stored value
  // outside the limits, or none, gives the default.
  Q_INVOKABLE int panelWidth(const QString &panelId) const;
  // Clamped to the limits, stored as a decimal number.
  Q_INVOKABLE void setPanelWidth(const QString &panelId, int width);

  // Title of a panel type: {"key", "fallback"} (see inlinePanelTitle), and whether it needs its room.
  Q_INVOKABLE QVariantMap panelTitle(const QString &type, const QVariantMap &props, bool isDirect) const;
  Q_INVOKABLE bool isRoomBoundPanel(const QString &type) const;

  // List time text of a row (ms since the epoch), in the local time zone and interface language.
  Q_INVOKABLE QString formatTime(double timestampMs, const QString &yesterdayText) const;

  // History as it stands, oldest first, and the index of the current entry.
  QVector<HistoryEntry> history() const { return m_history; }
  int historyIndex() const { return m_historyIndex; }

signals:
  void changed();
  void selectedRoomIdChanged();
  void inlinePanelChanged();
  void searchQueryChanged();
  void restoringChanged();
  void historyChanged();

private:
  struct StackedPanel {
    QString panel;
    QVariantMap props;
  };
  enum class HistoryWrite { None, Push, Replace };

  void restore();
  void persist();
  HistoryEntry currentEntry() const;
  void writeHistory(HistoryWrite write);
  void apply(const HistoryEntry &entry);
  void setRestoring(bool on);
  // Notifies about every field that differs from the snapshot, then persists and writes history.
  struct Snapshot;
  Snapshot snapshot() const;
  void finish(const Snapshot &before, HistoryWrite write);
  void clearPanel();

  KvStore *m_kv = nullptr;
  QString m_activeSection = QStringLiteral("chats");
  QString m_currentFolderId;
  QStringList m_folderStack;
  QString m_selectedRoomId;
  QString m_selectedSettingsSection;
  QString m_inlinePanel;
  QVariantMap m_inlinePanelProps;
  QVector<StackedPanel> m_panelStack;
  QString m_searchQuery;
  bool m_restoring = false;
  QVector<HistoryEntry> m_history;
  int m_historyIndex = 0;
  QString m_lastPersisted;
};

} // namespace hv::nav
