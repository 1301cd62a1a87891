// Removes personal data from anything that may leave the device in an error report: secrets
// become "[REDACTED]", user and room identifiers become short one-way hashes.
#pragma once

#include <QString>
#include <QVariant>

namespace hv::observability {

inline constexpr int MAX_DEPTH = 8;
inline constexpr int MAX_ENTRIES = 500;
inline const QString REDACTED = QStringLiteral("[REDACTED]");

// djb2-xor over UTF-16 code units, as "hm:" + base 36. Fast and stable, not cryptographic;
// the prefix keeps hashed values apart from raw ones. "" stays "".
QString hashId(const QString &text);

// A text of at least two characters starting with '@', '!', '#' or '$'.
bool looksLikeMatrixId(const QVariant &value);

// A scrubbed copy of a structure of maps, lists, texts, numbers and booleans (the input is not
// changed). At most MAX_ENTRIES + 1 values are examined and nothing deeper than MAX_DEPTH is
// kept; everything beyond becomes "[REDACTED]".
QVariant scrub(const QVariant &value);

// The text rule alone: identifiers hashed, bearer credentials and secret URL parameters removed.
QString scrubText(const QString &text);

} // namespace hv::observability
