// Bundle identifiers: the first-party publisher namespace, the first-party apps the program
// knows by key, and IDs of the publisher's legacy namespaces mapped onto the current one.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv::apps {

extern const QString HVSYS_PUBLISHER;     // "halvion"
extern const QString HVSYS_BUNDLE_PREFIX; // "halvion."
extern const QString FIRST_PARTY_AUTHOR;  // "Halvion Inc"
// Tested in this order.
extern const QStringList LEGACY_BUNDLE_PREFIXES;
// Short key → first-party bundle ID.
const QHash<QString, QString> &HVSYS_BUNDLE_IDS();

// "halvion." + the rest of the ID for the first legacy prefix it starts with; none otherwise.
std::optional<QString> mapLegacyBundleId(const QString &id);
// The ID every fetch uses: the mapped ID, or the ID itself.
QString resolveBundleId(const QString &id);
bool isLegacyBundleId(const QString &id);
// A missing author, or one naming the legacy publisher, becomes the first-party author.
QString normalizeBundleAuthor(const QString &author);

} // namespace hv::apps
