/*
 * Turns an emoji's name into an icon name in two steps: the name is reduced to a plain key, and
 * the key is looked up in a fixed table. Names without an entry get the default icon, so a lookup
 * always returns something to draw.
 */
#include "features/security/sas_icons.h"

#include <QHash>

namespace hv::security {
namespace {

// Name key -> icon. Several emoji share an icon; the standard names "Hat", "Spanner",
// "Telephone" and "Aeroplane" have no entry and fall to the default.
const QHash<QString, QString> &lucideSasIcons() {
  // The table is built on the first call and shared afterwards. Its keys must already have the
  // form sasIconKey produces: an entry written as "Thumbs Up" would never be found, while
  // "thumbsup" is.
  static const QHash<QString, QString> table{
      {"dog", "dog"},          {"cat", "cat"},             {"lion", "crown"},         {"horse", "rocket"},
      {"unicorn", "sparkles"}, {"pig", "cake"},            {"elephant", "mountain"},  {"rabbit", "bug"},
      {"panda", "bot"},        {"rooster", "bird"},        {"penguin", "snowflake"},  {"turtle", "shield"},
      {"fish", "fish"},        {"octopus", "puzzle"},      {"butterfly", "flower"},   {"flower", "flower"},
      {"flag", "flag"},        {"train", "plane"},         {"bicycle", "compass"},    {"airplane", "plane"},
      {"rocket", "rocket"},    {"ship", "globe"},          {"car", "laptop"},         {"taxi", "smartphone"},
      {"bus", "monitor"},      {"hammer", "drum"},         {"key", "key"},            {"lock", "lock"},
      {"bell", "music"},       {"book", "bookmark"},       {"pencil", "pencil"},      {"paperclip", "paperclip"},
      {"scissors", "x"},       {"hourglass", "hourglass"}, {"clock", "clock"},        {"gift", "gift"},
      {"lightbulb", "lightbulb"}, {"thumbsup", "thumbs-up"}, {"smiley", "heart"},     {"robot", "bot"},
      {"heart", "heart"},      {"star", "star"},           {"moon", "moon"},          {"sun", "sun"},
      {"cloud", "cloud"},      {"fire", "flame"},          {"umbrella", "umbrella"},  {"anchor", "target"},
      {"headphones", "music"}, {"folder", "bookmark"},     {"pin", "paperclip"},      {"trophy", "trophy"},
      {"ball", "globe"},       {"guitar", "guitar"},       {"trumpet", "music"},      {"drum", "drum"},
      {"camera", "camera"},    {"glasses", "eye"},         {"tree", "tree-pine"},     {"cactus", "leaf"},
      {"mushroom", "cherry"},  {"globe", "globe"},         {"pizza", "cookie"},       {"cake", "cake"},
      {"apple", "apple"},      {"strawberry", "cherry"},   {"corn", "apple"},         {"banana", "apple"},
      {"wine", "coffee"},      {"coffee", "coffee"},       {"santa", "gift"},         {"skull", "skull"},
      {"ghost", "sparkles"},   {"diamond", "diamond"},     {"spade", "palette"},      {"joker", "puzzle"},
      {"check", "check"},      {"x", "x"},
  };
  return table;
}

} // namespace

QString sasIconKey(const QString &name) {
  QString key;
  // Lowering comes before the filter, or capitals would be lost and "Dog" would become "og".
  // Spaces, digits, punctuation and accented letters are dropped, so a name without any a-z letter
  // gives an empty key.
  for (const QChar c : name.toLower())
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
      key.append(c);
  return key;
}

// "Santa" becomes "santa" and gives "gift"; "Hat" becomes "hat", has no entry and gives
// "key-square". An empty key takes the default in the same way.
QString sasIconFor(const QString &name) {
  return lucideSasIcons().value(sasIconKey(name), QString::fromLatin1(SAS_DEFAULT_ICON));
}

} // namespace hv::security
