# The application's identity, in one place: every file that names the program (the executable's
# metadata, the desktop entry, the AppStream record, the D-Bus service, the macOS bundle, the
# icons' name) takes it from here. Name, version and description come from project().
set(HALVION_APP_NAME "${PROJECT_NAME}")
set(HALVION_APP_ID "halvion.desktop")
set(HALVION_APP_DESCRIPTION "${PROJECT_DESCRIPTION}")
set(HALVION_APP_SUMMARY "Secure Matrix messenger with end-to-end encryption")
set(HALVION_APP_VERSION "${PROJECT_VERSION}")
set(HALVION_RELEASE_DATE "2027-01-03")
set(HALVION_MACOS_MINIMUM_VERSION "10.13")
set(HALVION_EXECUTABLE "halvion")

target_compile_definitions(halvion_flags INTERFACE
  HALVION_VERSION="${HALVION_APP_VERSION}"
  HALVION_APP_NAME="${HALVION_APP_NAME}"
  HALVION_APP_ID="${HALVION_APP_ID}"
  HALVION_APP_DESCRIPTION="${HALVION_APP_DESCRIPTION}")
