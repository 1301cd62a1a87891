// The icon drawn for one emoji of a short authentication string, chosen by the emoji's name
// (the name is written under it, so emoji that share an icon stay apart).
#pragma once

#include <QString>

namespace hv::security {

// The key a name is looked up by: lower case, only a-z kept ("Thumbs Up" -> "thumbsup").
QString sasIconKey(const QString &name);
// The icon's name in the icon set; a name without an entry gets a key inside a square.
QString sasIconFor(const QString &name);
inline constexpr const char *SAS_DEFAULT_ICON = "key-square";

} // namespace hv::security
