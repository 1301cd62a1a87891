/*
 * Two constant tables pair the section and panel enum values with their text names. The
 * conversions in both directions and the name lists are linear scans over these tables, so a name
 * is spelled in one place. Titles come from a separate switch that picks a catalogue key and
 * fallback text from the panel type, its arguments and the direct-chat flag. Nothing here keeps
 * state between calls.
 */
#include "features/navigation/navigation_types.h"

#include <array>
#include <utility>

namespace hv::nav {

namespace {

// A new section needs a row here and a larger array size; without a row toString gives an empty
// string and the name is not recognised when read back. allControlSections returns the names in
// this order.
constexpr std::array<std::pair<ControlSection, const char *>, 6> SECTION_NAMES{{
    {ControlSection::Chats, "chats"},
    {ControlSection::Groups, "groups"},
    {ControlSection::Folders, "folders"},
    {ControlSection::Apps, "apps"},
    {ControlSection::Settings, "settings"},
    {ControlSection::Profile, "profile"},
}};

constexpr std::array<std::pair<InlinePanelType, const char *>, 11> PANEL_NAMES{{
    {InlinePanelType::CreateRoom, "create-room"},
    {InlinePanelType::RoomInfo, "room-info"},
    {InlinePanelType::RoomSettings, "room-settings"},
    {InlinePanelType::InviteUser, "invite-user"},
    {InlinePanelType::UserProfile, "user-profile"},
    {InlinePanelType::AutoDelete, "auto-delete"},
    {InlinePanelType::CreateFolder, "create-folder"},
    {InlinePanelType::EditFolder, "edit-folder"},
    {InlinePanelType::DeviceVerificationSetup, "device-verification-setup"},
    {InlinePanelType::SecretStoragePrompt, "secret-storage-prompt"},
    {InlinePanelType::HvsysProvider, "hvsys-provider"},
}};

} // namespace

QString toString(ControlSection section) {
  for (const auto &[value, name] : SECTION_NAMES)
    if (value == section)
      return QString::fromLatin1(name);
  return {};
}

// The match is exact and case-sensitive: "chats" gives Chats, while "Chats" or an empty string
// gives nullopt.
std::optional<ControlSection> controlSectionFromString(const QString &name) {
  for (const auto &[value, text] : SECTION_NAMES)
    if (name == QLatin1String(text))
      return value;
  return std::nullopt;
}

QStringList allControlSections() {
  QStringList out;
  for (const auto &entry : SECTION_NAMES)
    out << QString::fromLatin1(entry.second);
  return out;
}

QString toString(InlinePanelType type) {
  for (const auto &[value, name] : PANEL_NAMES)
    if (value == type)
      return QString::fromLatin1(name);
  return {};
}

std::optional<InlinePanelType> inlinePanelTypeFromString(const QString &name) {
  for (const auto &[value, text] : PANEL_NAMES)
    if (name == QLatin1String(text))
      return value;
  return std::nullopt;
}

QStringList allInlinePanelTypes() {
  QStringList out;
  for (const auto &entry : PANEL_NAMES)
    out << QString::fromLatin1(entry.second);
  return out;
}

// For the room panels `isDirect` picks the wording; `props` matters only to CreateRoom and
// HvsysProvider.
PanelTitle inlinePanelTitle(InlinePanelType type, const QVariantMap &props, bool isDirect) {
  const auto t = [](const char *key, const char *fallback) {
    return PanelTitle{QString::fromLatin1(key), QString::fromLatin1(fallback)};
  };
  switch (type) {
  // A missing "roomType" reads as an empty string and so ends at "New Group", as does an unknown
  // value.
  case InlinePanelType::CreateRoom: {
    const QString roomType = props.value(QStringLiteral("roomType")).toString();
    if (roomType == QLatin1String("dm"))
      return t("panels.new_message", "New Message");
    if (roomType == QLatin1String("public"))
      return t("panels.new_public_group", "New Public Group");
    return t("panels.new_group", "New Group");
  }
  case InlinePanelType::RoomInfo:
    return isDirect ? t("panels.chat_info", "Chat Info") : t("panels.group_info", "Group Info");
  case InlinePanelType::RoomSettings:
    return isDirect ? t("settings.chat_title", "Chat Settings") : t("settings.group_title", "Group Settings");
  case InlinePanelType::InviteUser: return t("panels.invite_user", "Invite User");
  case InlinePanelType::UserProfile: return t("panels.user_profile", "User Profile");
  case InlinePanelType::AutoDelete: return t("auto_delete.title", "Auto-delete Messages");
  case InlinePanelType::CreateFolder: return t("panels.create_folder", "Create Folder");
  case InlinePanelType::EditFolder: return t("panels.edit_folder", "Edit Folder");
  case InlinePanelType::DeviceVerificationSetup: return t("panels.device_verification", "Device Verification");
  case InlinePanelType::SecretStoragePrompt: return t("panels.secret_storage", "Secret Storage");
  // With no "title" argument both key and fallback are empty.
  case InlinePanelType::HvsysProvider:
    return PanelTitle{QString(), props.value(QStringLiteral("title")).toString()};
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a new panel type.
  return {};
}

// AutoDelete belongs here although its title does not depend on `isDirect`.
bool isRoomBoundPanel(InlinePanelType type) {
  return type == InlinePanelType::RoomInfo || type == InlinePanelType::RoomSettings ||
         type == InlinePanelType::AutoDelete;
}

} // namespace hv::nav
