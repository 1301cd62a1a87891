// The profile: one directory that holds everything of one installation (stores, databases,
// media cache). `--profile NAME` selects it; two profiles can run side by side.
#pragma once

#include <QString>

namespace hv {

class Profile {
public:
  static constexpr const char *DEFAULT_NAME = "default";

  // Selects the profile for this process; call before anything opens a store.
  static void select(const QString &name);
  static QString name();
  // Created on first use with owner-only permissions.
  static QString directory();
  // A file or folder inside the profile directory.
  static QString path(const QString &relative);
  // Root under which all profiles live: $HALVION_DATA_DIR, else the platform's data location.
  static QString rootDirectory();
  // Profile names become folder names: letters, digits, '-', '_' and '.' only, never "." or "..".
  static bool isValidName(const QString &name);
};

} // namespace hv
