// The per-launch key that every call from a page into the host carries: 16 bytes from the
// operating system's entropy source, written as 20 characters of Z85.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace hv::host::web {

// Z85 (ZeroMQ RFC 32): each 4-byte group, read big-endian, becomes 5 characters. The input's
// length must be a multiple of 4; otherwise the result is empty.
QString z85Encode(const QByteArray &bytes);
// Draws `count` bytes from the kernel's entropy source in requests of at most 256 bytes; none
// when the source fails.
std::optional<QByteArray> osRandomBytes(int count);
// Makes the key once per process; none when the entropy source failed (the caller stops).
std::optional<QString> createLaunchKey();
// The key made by createLaunchKey (empty before it ran).
const QString &launchKey();

} // namespace hv::host::web
