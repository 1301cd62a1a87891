/*
 * Holds where the user is (section, folder, room, settings page, inline panel, search text)
 * together with an in-memory back/forward list. Most changes follow one path: take a snapshot(),
 * alter the fields, then call finish(), which writes history, persists and signals what differs.
 * goBack() and goForward() move the index and apply() the entry found there, with history writes
 * blocked until a later turn of the event loop. Section, room and folder survive a restart through
 * the key-value store, where panel widths have keys of their own.
 */
#include "features/navigation/navigation_store.h"

#include "core/kv_store.h"
#include "core/logger.h"
#include "features/navigation/list_time.h"
#include "features/navigation/navigation_types.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace hv::nav {

namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("Navigation"));
  return l;
}

// Empty ids are stored as null, which restore() turns back into an empty string.
QJsonValue nullable(const QString &s) { return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); }

// Keeps separators inside an id from splitting the fragment: "a/b" becomes "a%2Fb". The result is
// plain ASCII, so Latin-1 loses nothing.
QString encoded(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Panel ids become part of a storage key; keep them to a small alphabet.
bool isValidPanelId(const QString &id) {
  static const QRegularExpression re(QStringLiteral("^[a-z0-9-]{1,64}$"));
  return re.match(id).hasMatch();
}

} // namespace

// Section "chats", folder "f1" and room "r/1" give "#/chats/folder/f1/room/r%2F1"; empty parts are
// left out. The inline panel does not appear in it.
QString historyFragment(const HistoryEntry &entry) {
  QString out = QStringLiteral("#/") + entry.activeSection;
  if (!entry.currentFolderId.isEmpty())
    out += QStringLiteral("/folder/") + encoded(entry.currentFolderId);
  if (!entry.selectedRoomId.isEmpty())
    out += QStringLiteral("/room/") + encoded(entry.selectedRoomId);
  if (!entry.selectedSettingsSection.isEmpty())
    out += QLatin1Char('/') + entry.selectedSettingsSection;
  return out;
}

// The state before a change, for finish() to compare with. Of the stacked panels only their number
// is kept.
struct NavigationStore::Snapshot {
  QString activeSection, currentFolderId, selectedRoomId, selectedSettingsSection, inlinePanel, searchQuery;
  QStringList folderStack;
  QVariantMap props;
  int panelDepth;
};

NavigationStore::NavigationStore(QObject *parent) : NavigationStore(&KvStore::instance(), parent) {}

NavigationStore::NavigationStore(KvStore *kv, QObject *parent) : QObject(parent), m_kv(kv) {
  // Comes before the first entry is made. From then on the list is never empty and m_historyIndex
  // points into it, which writeHistory() relies on.
  restore();
  // The first history entry describes the restored state.
  m_history = {currentEntry()};
  m_historyIndex = 0;
}

void NavigationStore::restore() {
  if (!m_kv)
    return;
  const std::optional<QString> raw = m_kv->getItem(QString::fromLatin1(STORAGE_KEY));
  if (!raw)
    return;
  // Set before the text is checked, so persist() compares with what is really stored. Unreadable
  // text differs from anything persist() builds, so the next finish() overwrites it.
  m_lastPersisted = *raw;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &err);
  const QJsonObject root = doc.object();
  const QJsonValue version = root.value(QStringLiteral("version"));
  const QJsonValue state = root.value(QStringLiteral("state"));
  // Text that fails to parse yields an empty object, so the lookups above simply find nothing. The
  // version must be the number 0; a missing one is refused too.
  if (err.error != QJsonParseError::NoError || !doc.isObject() || !version.isDouble() || version.toDouble() != 0 ||
      !state.isObject()) {
    logger().warn(QStringLiteral("stored navigation is unreadable; starting from the defaults"));
    return;
  }
  const QJsonObject s = state.toObject();
  // Each field on its own: a wrong one keeps its initial value, the others still apply.
  const QJsonValue section = s.value(QStringLiteral("activeSection"));
  if (section.isString() && controlSectionFromString(section.toString()))
    m_activeSection = section.toString();
  // A string is taken and null clears; a missing field or another type leaves the target as it
  // was.
  const auto idField = [&s](const char *name, QString &target) {
    const QJsonValue v = s.value(QLatin1String(name));
    if (v.isString())
      target = v.toString();
    else if (v.isNull())
      target.clear();
  };
  idField("selectedRoomId", m_selectedRoomId);
  idField("currentFolderId", m_currentFolderId);
}

void NavigationStore::persist() {
  if (!m_kv)
    return;
  QJsonObject state;
  state.insert(QStringLiteral("activeSection"), m_activeSection);
  state.insert(QStringLiteral("selectedRoomId"), nullable(m_selectedRoomId));
  state.insert(QStringLiteral("currentFolderId"), nullable(m_currentFolderId));
  QJsonObject root;
  root.insert(QStringLiteral("state"), state);
  root.insert(QStringLiteral("version"), 0);
  // QJsonObject keeps its keys sorted, so equal fields give equal text and the comparison below is
  // reliable.
  const QString text = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
  // Most changes (panels, search) leave the stored fields as they were.
  if (text == m_lastPersisted)
    return;
  m_kv->setItem(QString::fromLatin1(STORAGE_KEY), text);
  m_lastPersisted = text;
}

// Neither the folder stack, the stacked panels nor the panel's arguments are recorded, so apply()
// cannot bring them back.
HistoryEntry NavigationStore::currentEntry() const {
  HistoryEntry e;
  e.activeSection = m_activeSection;
  e.currentFolderId = m_currentFolderId;
  e.selectedRoomId = m_selectedRoomId;
  e.selectedSettingsSection = m_selectedSettingsSection;
  e.inlinePanel = m_inlinePanel;
  return e;
}

void NavigationStore::writeHistory(HistoryWrite write) {
  if (write == HistoryWrite::None || m_restoring)
    return;
  if (write == HistoryWrite::Replace) {
    m_history[m_historyIndex] = currentEntry();
  } else {
    // With A, B, C and the index on B, pushing D leaves A, B, D and the index on D.
    m_history.resize(m_historyIndex + 1); // a new step drops the forward entries
    m_history.append(currentEntry());
    // Each push adds one entry, so removing one is enough. The index is worked out afterwards
    // because the removal shifts every position.
    if (m_history.size() > HISTORY_LIMIT)
      m_history.removeFirst();
    m_historyIndex = m_history.size() - 1;
  }
  emit historyChanged();
}

NavigationStore::Snapshot NavigationStore::snapshot() const {
  return Snapshot{m_activeSection, m_currentFolderId, m_selectedRoomId, m_selectedSettingsSection, m_inlinePanel,
                  m_searchQuery,   m_folderStack,     m_inlinePanelProps, static_cast<int>(m_panelStack.size())};
}

// Every mutator that took a snapshot ends here. All flags are computed and the state is stored
// before the first signal, since a handler may change the store again and would spoil a later
// comparison.
void NavigationStore::finish(const Snapshot &b, HistoryWrite write) {
  writeHistory(write);
  const bool general = b.activeSection != m_activeSection || b.currentFolderId != m_currentFolderId ||
                       b.folderStack != m_folderStack || b.selectedSettingsSection != m_selectedSettingsSection;
  const bool room = b.selectedRoomId != m_selectedRoomId;
  // Arguments may hold callbacks that do not compare; a reopened panel always notifies.
  const bool panel = b.inlinePanel != m_inlinePanel || b.panelDepth != m_panelStack.size() || !m_inlinePanel.isEmpty() ||
                     !b.props.isEmpty();
  const bool search = b.searchQuery != m_searchQuery;
  persist();
  if (general)
    emit changed();
  if (room)
    emit selectedRoomIdChanged();
  if (panel)
    emit inlinePanelChanged();
  if (search)
    emit searchQueryChanged();
}

// An empty m_inlinePanel with an empty stack is the closed state; pushPanel() looks only at the
// first, so the two are cleared together.
void NavigationStore::clearPanel() {
  m_inlinePanel.clear();
  m_inlinePanelProps.clear();
  m_panelStack.clear();
}

// The current folder and its stack are left alone, while room, search and panels are cleared.
// Entering "settings" always lands on "general".
void NavigationStore::setActiveSection(const QString &section) {
  if (!controlSectionFromString(section)) {
    logger().warn(QStringLiteral("unknown section ignored: ") + section);
    return;
  }
  const Snapshot before = snapshot();
  const bool sectionChanged = section != m_activeSection;
  m_activeSection = section;
  m_selectedSettingsSection = section == QLatin1String("settings") ? QStringLiteral("general") : QString();
  m_searchQuery.clear();
  m_selectedRoomId.clear();
  clearPanel();
  // Clicking the active section adds no step; the current one is kept true to what is shown.
  finish(before, sectionChanged ? HistoryWrite::Push : HistoryWrite::Replace);
}

void NavigationStore::selectRoom(const QString &roomId) {
  const Snapshot before = snapshot();
  const QString previous = m_selectedRoomId;
  m_selectedRoomId = roomId;
  clearPanel();
  // Opening another room adds a step and closing one rewrites the current step; choosing the same
  // room again, or closing when none is open, writes nothing.
  HistoryWrite write = HistoryWrite::None;
  if (!roomId.isEmpty() && roomId != previous)
    write = HistoryWrite::Push;
  else if (roomId.isEmpty() && !previous.isEmpty())
    write = HistoryWrite::Replace;
  finish(before, write);
}

void NavigationStore::enterFolder(const QString &folderId) {
  if (folderId.isEmpty())
    return;
  const Snapshot before = snapshot();
  // The root is never stacked. Going from the root into A and then B leaves A on the stack, so
  // exitFolder() leads to A and then, with the stack empty, to the root.
  if (!m_currentFolderId.isEmpty())
    m_folderStack.append(m_currentFolderId);
  m_currentFolderId = folderId;
  m_selectedRoomId.clear();
  finish(before, HistoryWrite::Push);
}

void NavigationStore::exitFolder() {
  const Snapshot before = snapshot();
  m_currentFolderId = m_folderStack.isEmpty() ? QString() : m_folderStack.takeLast();
  finish(before, HistoryWrite::Replace);
}

// Pushes, so Back returns to the folder that was left; exitFolder() instead rewrites the current
// entry.
void NavigationStore::goToFolderRoot() {
  const Snapshot before = snapshot();
  m_currentFolderId.clear();
  m_folderStack.clear();
  finish(before, HistoryWrite::Push);
}

void NavigationStore::selectSettingsSection(const QString &section) {
  const Snapshot before = snapshot();
  const bool different = section != m_selectedSettingsSection;
  m_selectedSettingsSection = section;
  // Clearing the section or choosing the same one again still runs finish() but adds no step.
  finish(before, !section.isEmpty() && different ? HistoryWrite::Push : HistoryWrite::None);
}

void NavigationStore::openInlinePanel(const QString &type, const QVariantMap &props) {
  if (type.isEmpty()) {
    logger().warn(QStringLiteral("an inline panel needs a type"));
    return;
  }
  const Snapshot before = snapshot();
  m_inlinePanel = type;
  m_inlinePanelProps = props;
  // The new panel replaces the whole stack; pushPanel() is the way to keep the open one
  // underneath.
  m_panelStack.clear();
  finish(before, HistoryWrite::Push);
}

void NavigationStore::pushPanel(const QString &type, const QVariantMap &props) {
  // With no panel open there is nothing to stack, so this becomes a plain open, which also checks
  // for an empty type.
  if (m_inlinePanel.isEmpty()) {
    openInlinePanel(type, props);
    return;
  }
  if (type.isEmpty()) {
    logger().warn(QStringLiteral("an inline panel needs a type"));
    return;
  }
  const Snapshot before = snapshot();
  m_panelStack.append(StackedPanel{m_inlinePanel, m_inlinePanelProps});
  m_inlinePanel = type;
  m_inlinePanelProps = props;
  finish(before, HistoryWrite::Push);
}

// Uncovers the panel below, arguments included, or closes the last one. It rewrites the current
// history entry and does not move the index.
void NavigationStore::goBackPanel() {
  const Snapshot before = snapshot();
  if (m_panelStack.isEmpty()) {
    clearPanel();
  } else {
    const StackedPanel top = m_panelStack.takeLast();
    m_inlinePanel = top.panel;
    m_inlinePanelProps = top.props;
  }
  finish(before, HistoryWrite::Replace);
}

void NavigationStore::closeInlinePanel() {
  const Snapshot before = snapshot();
  clearPanel();
  finish(before, HistoryWrite::Replace);
}

// Bypasses finish(), because the search text is neither stored nor part of a history entry.
void NavigationStore::setSearchQuery(const QString &text) {
  if (text == m_searchQuery)
    return;
  m_searchQuery = text;
  emit searchQueryChanged();
}

void NavigationStore::reset() {
  const Snapshot before = snapshot();
  m_activeSection = QStringLiteral("chats");
  m_currentFolderId.clear();
  m_folderStack.clear();
  m_selectedRoomId.clear();
  m_selectedSettingsSection.clear();
  clearPanel();
  m_searchQuery.clear();
  finish(before, HistoryWrite::Replace);
}

void NavigationStore::setRestoring(bool on) {
  if (m_restoring == on)
    return;
  m_restoring = on;
  emit restoringChanged();
}

void NavigationStore::apply(const HistoryEntry &entry) {
  const Snapshot before = snapshot();
  // Set before finish() emits anything, so that handlers which call back into the store write no
  // history.
  setRestoring(true);
  if (entry.type == QLatin1String("nav") && controlSectionFromString(entry.activeSection)) {
    m_activeSection = entry.activeSection;
    m_currentFolderId = entry.currentFolderId;
    m_selectedRoomId = entry.selectedRoomId;
    m_selectedSettingsSection = entry.selectedSettingsSection;
  } else {
    m_activeSection = QStringLiteral("chats");
    m_currentFolderId.clear();
    m_selectedRoomId.clear();
    m_selectedSettingsSection.clear();
  }
  // An entry carries no stacks or arguments: after this exitFolder() leads straight to the root,
  // and a panel reopens with empty arguments.
  m_folderStack.clear();
  m_panelStack.clear();
  m_inlinePanel = entry.type == QLatin1String("nav") ? entry.inlinePanel : QString();
  m_inlinePanelProps.clear();
  // Still persists and signals the differences. HistoryWrite::None emits no historyChanged(), so
  // it is emitted separately for the index that has moved.
  finish(before, HistoryWrite::None);
  emit historyChanged();
  // Views reacting to the change in this turn must not write history; the next turn may.
  QTimer::singleShot(0, this, [this]() { setRestoring(false); });
}

bool NavigationStore::goBack() {
  if (!canGoBack())
    return false;
  // Moved before apply(), so handlers of its signals already see the new position.
  --m_historyIndex;
  apply(m_history[m_historyIndex]);
  return true;
}

bool NavigationStore::goForward() {
  if (!canGoForward())
    return false;
  ++m_historyIndex;
  apply(m_history[m_historyIndex]);
  return true;
}

int NavigationStore::panelWidth(const QString &panelId) const {
  if (!m_kv || !isValidPanelId(panelId))
    return PANEL_WIDTH_DEFAULT;
  const std::optional<QString> raw = m_kv->getItem(QString::fromLatin1(PANEL_WIDTH_KEY_PREFIX) + panelId);
  if (!raw)
    return PANEL_WIDTH_DEFAULT;
  bool ok = false;
  const double value = raw->trimmed().toDouble(&ok);
  // The range is checked before rounding, and a stored width outside it gives the default instead
  // of the nearest limit.
  if (!ok || !std::isfinite(value) || value < PANEL_WIDTH_MIN || value > PANEL_WIDTH_MAX)
    return PANEL_WIDTH_DEFAULT;
  return static_cast<int>(std::lround(value));
}

void NavigationStore::setPanelWidth(const QString &panelId, int width) {
  if (!m_kv || !isValidPanelId(panelId))
    return;
  // Clamped here, so a width written by this method passes the range check in panelWidth().
  const int clamped = std::clamp(width, PANEL_WIDTH_MIN, PANEL_WIDTH_MAX);
  m_kv->setItem(QString::fromLatin1(PANEL_WIDTH_KEY_PREFIX) + panelId, QString::number(clamped));
}

QVariantMap NavigationStore::panelTitle(const QString &type, const QVariantMap &props, bool isDirect) const {
  const auto parsed = inlinePanelTypeFromString(type);
  // An unknown type has no key, so its own name serves as the fallback title.
  if (!parsed)
    return {{QStringLiteral("key"), QString()}, {QStringLiteral("fallback"), type}};
  const PanelTitle title = inlinePanelTitle(*parsed, props, isDirect);
  return {{QStringLiteral("key"), title.key}, {QStringLiteral("fallback"), title.fallback}};
}

bool NavigationStore::isRoomBoundPanel(const QString &type) const {
  const auto parsed = inlinePanelTypeFromString(type);
  // The qualified name is needed: inside the class the member hides the free function. Unknown
  // types count as not bound to a room.
  return parsed && hv::nav::isRoomBoundPanel(*parsed);
}

QString NavigationStore::formatTime(double timestampMs, const QString &yesterdayText) const {
  // Written as a negated comparison so that NaN is caught along with zero and negative times;
  // infinity is caught by the second test.
  if (!(timestampMs > 0) || !std::isfinite(timestampMs))
    return {};
  return formatListTime(static_cast<qint64>(timestampMs), QDateTime::currentDateTime(), QLocale(), yesterdayText);
}

} // namespace hv::nav
