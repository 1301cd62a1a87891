// The web files compiled into the executable (Brotli-compressed by cmake/embed_web.cpp) and the
// scripts the host injects into every page, with their build-time script hashes.
#pragma once

#include <cstddef>

namespace hv::host::web::embedded {

struct ServedFile {
  const char *path; // absolute, e.g. "/index.html"
  const unsigned char *data;
  std::size_t size;
  std::size_t rawSize;
  // "'sha256-…' 'sha256-…'": one source per inline script of an HTML file, else empty.
  const char *inlineScriptHashes;
};

struct InjectedScript {
  const char *name;
  const unsigned char *data;
  std::size_t size;
  std::size_t rawSize;
  const char *hash; // "sha256-…"
};

// Both tables end with an entry whose first field is null.
extern const ServedFile servedFiles[];
extern const InjectedScript injectedScripts[];

} // namespace hv::host::web::embedded
