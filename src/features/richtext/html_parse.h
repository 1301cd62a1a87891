// One HTML5 fragment parse (gumbo, body context) whose memory is released without walking the
// tree: every block the parser allocates is linked into a list that is freed in one loop, so a
// deep tree can never overflow the stack when it is released (the parser's own release recurses
// once per level).
#pragma once

#include <gumbo.h>

#include <QByteArray>

namespace hv::richtext {

class ParsedFragment {
public:
  explicit ParsedFragment(const QByteArray &utf8);
  ~ParsedFragment();
  ParsedFragment(const ParsedFragment &) = delete;
  ParsedFragment &operator=(const ParsedFragment &) = delete;

  // The fragment's root element (its children are the body's content), or null.
  const GumboNode *root() const { return m_output ? m_output->root : nullptr; }

private:
  struct Block;
  struct Arena {
    Block *head = nullptr;
  };
  static void *allocate(void *arena, size_t size);
  static void release(void *arena, void *ptr);

  QByteArray m_input; // the parser's nodes point into it
  Arena m_arena;
  GumboOutput *m_output = nullptr;
};

} // namespace hv::richtext
