// The message catalogue: every text a person sees is looked up here by key ("namespace.key"),
// with {{name}} placeholders and plural forms chosen by a `count` value.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace hv::i18n {

// One language's texts, flattened to "namespace.key" → text.
class Catalogue {
public:
  // Parses a catalogue document: an object of namespaces, each an object of key → text.
  // Returns false (and leaves the catalogue empty) when the document has another shape.
  bool loadJson(const QByteArray &json, QString *error = nullptr);
  bool contains(const QString &key) const { return m_texts.contains(key); }
  // The raw text of a key, or a null string.
  QString raw(const QString &key) const { return m_texts.value(key); }
  QStringList keys() const { return m_texts.keys(); }
  qsizetype size() const { return m_texts.size(); }

  // Full lookup: plural selection by params["count"], then the default text, then the key
  // itself; placeholders are filled in afterwards.
  QString lookup(const QString &key, const QVariantMap &params, const QString *defaultText) const;

private:
  QHash<QString, QString> m_texts;
};

// The English catalogue compiled into the program (loaded on first use).
const Catalogue &catalogue();

QString t(const QString &key, const QVariantMap &params = {});
// As above, but a key without text gives `defaultText` instead of the key. (The QString form
// takes its values explicitly so that `t(key, {{"count", n}})` stays unambiguous.)
QString t(const QString &key, const QString &defaultText, const QVariantMap &params);
QString t(const QString &key, const char *defaultText);

// Replaces every {{name}} (spaces inside the braces allowed) by params[name] as plain text; the
// inserted values are never scanned again and never escaped. Unknown names stay as written.
QString interpolate(const QString &text, const QVariantMap &params);

// The English plural rule: "one" for exactly 1, "other" for everything else.
QString pluralSuffix(double count);

// The interface language; the program ships English only.
QString language();

// The catalogue for QML: `import Halvion 1.0` then `I18n.t("common.retry")`.
class I18nQml : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString language READ languageName CONSTANT)

public:
  explicit I18nQml(QObject *parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE QString t(const QString &key, const QVariantMap &params = {}) const;
  // Lookup with a default text for keys that may have none (inline panel titles).
  Q_INVOKABLE QString tOr(const QString &key, const QString &defaultText, const QVariantMap &params = {}) const;
  QString languageName() const { return language(); }
};

} // namespace hv::i18n
