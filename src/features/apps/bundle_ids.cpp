/*
 * Maps bundle IDs from older namespaces to the current one by swapping the prefix;
 * resolveBundleId() and isLegacyBundleId() both rest on mapLegacyBundleId(). A mapped ID starts
 * with the current prefix, which matches none of the old ones, so mapping it again changes
 * nothing.
 */
#include "features/apps/bundle_ids.h"

namespace hv::apps {

const QString HVSYS_PUBLISHER = QStringLiteral("halvion");
const QString HVSYS_BUNDLE_PREFIX = QStringLiteral("halvion.");
const QString FIRST_PARTY_AUTHOR = QStringLiteral("Halvion Inc");
const QStringList LEGACY_BUNDLE_PREFIXES = {QStringLiteral("tech.brindletech."), QStringLiteral("tech.brindle."),
                                            QStringLiteral("tech.halvioninc.")};

const QHash<QString, QString> &HVSYS_BUNDLE_IDS() {
  static const QHash<QString, QString> ids = [] {
    QHash<QString, QString> m;
    for (const char *key : {"browser", "tor", "ai", "store", "notes", "craftery", "calculator", "converter", "weather",
                            "translator", "timer", "todo", "qr", "snake"})
      m.insert(QString::fromLatin1(key), HVSYS_BUNDLE_PREFIX + QString::fromLatin1(key));
    return m;
  }();
  return ids;
}

std::optional<QString> mapLegacyBundleId(const QString &id) {
  // Every prefix in the list ends in a dot and none begins another, so an ID matches at most one.
  for (const QString &prefix : LEGACY_BUNDLE_PREFIXES)
    if (id.startsWith(prefix))
      return HVSYS_BUNDLE_PREFIX + id.mid(prefix.size());
  return std::nullopt;
}

QString resolveBundleId(const QString &id) { return mapLegacyBundleId(id).value_or(id); }

bool isLegacyBundleId(const QString &id) { return mapLegacyBundleId(id).has_value(); }

QString normalizeBundleAuthor(const QString &author) {
  // The name is matched anywhere in the author and in any letter case; other authors pass
  // unchanged.
  if (author.isEmpty() || author.toLower().contains(QLatin1String("brindle")))
    return FIRST_PARTY_AUTHOR;
  return author;
}

} // namespace hv::apps
