// Rewiring a verified bundle's imports of the UI library to the host's own copy: bundles never
// bring their own, so an app's views join the host's view tree and share its rendering state.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace hv::apps {

// Module specifier as bundles write it → the page path of the host's shim module.
const std::vector<std::pair<QByteArray, QByteArray>> &uiLibraryShims();

// Replaces every `from` + optional whitespace + a single- or double-quoted specifier that is
// exactly one of the UI-library specifiers by `from "<shim path>"`. Imports without `from`
// (side-effect or dynamic ones) and everything else stay byte for byte. Runs on verified text.
QByteArray rewireUiImports(const QByteArray &text);

} // namespace hv::apps
