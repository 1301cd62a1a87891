// What assistive technology learns of a text field: its name and text, and of a password field
// only how many characters it holds. Qt Quick hands a password field's typed text to the bus in clear
// (value, text interface and change events) and leaves the field without its name.
#pragma once

namespace hv::host {

// Call once the QtQuick module is loaded (its accessibility factory must come first, so that
// this one, installed later, is asked before it).
void installPasswordAccessibility();

} // namespace hv::host
