// Texts of the start-up screens by catalogue key, in one place until the catalogue lookup
// (I18n.t) is wired here.
.pragma library

var TEXTS = {
    "common.starting_secure_session": "Starting secure session",
    "common.retry": "Retry",
    "common.continue": "Continue",
    "common.logout": "Logout",
    "error.client_config_load_failed": "Failed to load client configuration file.",
    "error.missing_browser_feature": "Missing Browser Feature",
    "error.no_indexeddb_support": "No local database support found. This application requires a local database to store session data. Please make sure the app's data folder is writable.",
    "error.what_is_indexeddb": "What is a local database?",
    "error.client_crashed": "The messenger encountered an unexpected error. Reload it or sign out safely."
}

function t(key) {
    return TEXTS[key] !== undefined ? TEXTS[key] : key
}
