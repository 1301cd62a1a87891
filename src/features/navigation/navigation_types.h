// Names of the main screen's sections and inline panels, and the title each panel shows.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace hv::nav {

// The sections the control bar switches between.
enum class ControlSection { Chats, Groups, Folders, Apps, Settings, Profile };

QString toString(ControlSection section);
std::optional<ControlSection> controlSectionFromString(const QString &name);
QStringList allControlSections();

// Secondary screens that open in the main column.
enum class InlinePanelType {
  CreateRoom,
  RoomInfo,
  RoomSettings,
  InviteUser,
  UserProfile,
  AutoDelete,
  CreateFolder,
  EditFolder,
  DeviceVerificationSetup,
  SecretStoragePrompt,
  HvsysProvider,
};

QString toString(InlinePanelType type);
std::optional<InlinePanelType> inlinePanelTypeFromString(const QString &name);
QStringList allInlinePanelTypes();

// A catalogue key and the text to show when the catalogue has none for it. A provider panel's
// title comes from the app (argument "title"), so its key is empty.
struct PanelTitle {
  QString key;
  QString fallback;
};

// `isDirect`: the panel's room is a direct chat (only the room-bound titles depend on it).
PanelTitle inlinePanelTitle(InlinePanelType type, const QVariantMap &props, bool isDirect);

// Panels that show "Room not found" when their room is not in the room list.
bool isRoomBoundPanel(InlinePanelType type);

} // namespace hv::nav
