// The security boundary for formatted message bodies: every `formatted_body` passes through
// sanitizeCustomHtml before anything draws it, and user text goes through sanitizeText before it
// is put into HTML.
#pragma once

#include <QString>
#include <QStringView>

namespace hv::richtext {

// Parses `html` with an HTML5 parser and keeps only the allowed elements and attributes: links
// only with allowed targets (opened outside, "noopener"), colours only from data-mx-color /
// data-mx-bg-color, external images turned into links, code classes limited to "language-*",
// nesting cut at depth 100. Empty input gives empty output.
QString sanitizeCustomHtml(const QString &html);

// Whether a link target may be kept: fragments, single-slash paths, relative values and the
// schemes https, http, ftp, mailto, magnet.
bool isAllowedHref(QStringView href);

// "#" followed by 3 or 6 hexadecimal digits.
bool isValidColor(QStringView color);

// Escapes & < > " ' for insertion into HTML text or attribute values.
QString sanitizeText(QStringView text);

} // namespace hv::richtext
