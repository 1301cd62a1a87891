/*
 * Points a bundle's UI-library imports at the host's modules in one left-to-right pass over the
 * bytes, without parsing the script. The scan looks for the word "from" followed by a quoted
 * specifier and copies the text between matches untouched.
 */
#include "features/apps/bundle_imports.h"

namespace hv::apps {

namespace {
bool isIdentifierByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of multi-byte UTF-8 sequences may belong to an identifier; never split one.
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
} // namespace

const std::vector<std::pair<QByteArray, QByteArray>> &uiLibraryShims() {
  static const std::vector<std::pair<QByteArray, QByteArray>> shims = {
      {"react", "/ui/react.js"},
      {"react-dom", "/ui/react-dom.js"},
      // The root API's own entry of the same renderer.
      {"react-dom/client", "/ui/react-dom.js"},
      {"react/jsx-runtime", "/ui/jsx-runtime.js"},
      // What bundles compiled in development mode call; the shim serves it too.
      {"react/jsx-dev-runtime", "/ui/jsx-runtime.js"},
  };
  return shims;
}

QByteArray rewireUiImports(const QByteArray &text) {
  static const QByteArray word = "from";
  QByteArray out;
  out.reserve(text.size() + 256);
  // Input before copied is already dealt with in out; at is where the search goes on. For
  // `import{jsx}from"react"` the word is at 11 and the closing quote at 21, so 11 bytes are
  // copied, the new clause is added and both move to 22.
  qsizetype copied = 0;
  qsizetype at = 0;
  while ((at = text.indexOf(word, at)) >= 0) {
    const qsizetype afterWord = at + word.size();
    // Rules out names such as "fromage" or "xfrom"; "Array.from(" passes here but fails the quote
    // test below.
    const bool wholeWord = (at == 0 || !isIdentifierByte(text[at - 1])) &&
                           (afterWord >= text.size() || !isIdentifierByte(text[afterWord]));
    if (!wholeWord) {
      at = afterWord;
      continue;
    }
    qsizetype quote = afterWord;
    while (quote < text.size() && isSpace(text[quote]))
      ++quote;
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) {
      at = afterWord;
      continue;
    }
    const qsizetype close = text.indexOf(text[quote], quote + 1);
    if (close < 0) {
      at = afterWord;
      continue;
    }
    const QByteArray specifier = text.mid(quote + 1, close - quote - 1);
    const QByteArray *shim = nullptr;
    for (const auto &[name, path] : uiLibraryShims())
      if (specifier == name)
        shim = &path;
    if (!shim) {
      // The search resumes right after the word, not after the string, so a "from" inside the
      // skipped stretch is still looked at.
      at = afterWord;
      continue;
    }
    out.append(text.constData() + copied, at - copied);
    out.append("from \"").append(*shim).append('"');
    copied = at = close + 1;
  }
  out.append(text.constData() + copied, text.size() - copied);
  return out;
}

} // namespace hv::apps
