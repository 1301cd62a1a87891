#include "features/richtext/html_parse.h"

#include <cstdlib>

namespace hv::richtext {

// A header in front of every allocation links it into the arena's list; alignas keeps the
// payload aligned as malloc's would be.
struct alignas(std::max_align_t) ParsedFragment::Block {
  Block *prev;
  Block *next;
};

void *ParsedFragment::allocate(void *arena, size_t size) {
  auto *a = static_cast<Arena *>(arena);
  auto *b = static_cast<Block *>(std::malloc(sizeof(Block) + size));
  if (!b)
    std::abort(); // the parser cannot handle a null block, and no exception may cross its C frames
  b->prev = nullptr;
  b->next = a->head;
  if (a->head)
    a->head->prev = b;
  a->head = b;
  return b + 1;
}

void ParsedFragment::release(void *arena, void *ptr) {
  if (!ptr)
    return;
  auto *a = static_cast<Arena *>(arena);
  Block *b = static_cast<Block *>(ptr) - 1;
  if (b->prev)
    b->prev->next = b->next;
  else
    a->head = b->next;
  if (b->next)
    b->next->prev = b->prev;
  std::free(b);
}

ParsedFragment::ParsedFragment(const QByteArray &utf8) : m_input(utf8) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParsedFragment::allocate;
  options.deallocator = &ParsedFragment::release;
  options.userdata = &m_arena;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0; // the error list is never read; don't build it
  m_output = gumbo_parse_with_options(&options, m_input.constData(), size_t(m_input.size()));
}

ParsedFragment::~ParsedFragment() {
  // Instead of gumbo_destroy_output (recursive): free every block still allocated.
  Block *b = m_arena.head;
  while (b) {
    Block *next = b->next;
    std::free(b);
    b = next;
  }
}

} // namespace hv::richtext
