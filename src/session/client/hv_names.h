// The program's own Matrix event, account-data and local storage names, in one place.
#pragma once

namespace hv::names {

// Account data
inline constexpr const char *LOCAL_FOLDERS = "halvion.local.folders";
inline constexpr const char *CHATS_ARCHIVE = "halvion.chats.archive";
inline constexpr const char *SYS_INSTALLED_APPS = "halvion.sys.installed_apps";
inline constexpr const char *SYS_INSTALLED_WEBAPPS = "halvion.sys.installed_webapps";
inline constexpr const char *SYS_BOOTSTRAP_VERSION = "halvion.sys.bootstrap_version";
// Room state events
inline constexpr const char *ROOM_AUTO_DELETE = "halvion.room.auto_delete";
inline constexpr const char *ROOM_POWER_LEVEL_TAGS = "halvion.room.power_level_tags";
// Keys inside the content of an m.notice message
inline constexpr const char *DELETE_ALL_NOTICE = "halvion.delete_all_notice";
inline constexpr const char *AUTO_DELETE_NOTICE = "halvion.auto_delete_notice";
// Persistent key-value entries
inline constexpr const char *REDACTED_EVENT_IDS = "halvion.redactedEventIds";
inline constexpr const char *SECRET_STORAGE_SETUP_DISMISSED = "halvion.secretStorage.setupDismissed";
inline constexpr const char *SECRET_STORAGE_RESTORE_DISMISSED = "halvion.secretStorage.restoreDismissed";
inline constexpr const char *SYS_PROVIDERS = "halvion.sys.providers";
// Cross-process lock
inline constexpr const char *TOKEN_REFRESH_LOCK = "halvion.matrix-token-refresh";
// Homeserver endpoint of the product's own capabilities
inline constexpr const char *HV_CAPABILITIES_PATH = "/_matrix/client/unstable/halvion/capabilities";

} // namespace hv::names
