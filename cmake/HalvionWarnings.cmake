# Project-wide compile flags: strict warnings and the optional sanitizer build.
add_library(halvion_flags INTERFACE)
target_compile_options(halvion_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
if(HALVION_WERROR)
  target_compile_options(halvion_flags INTERFACE -Werror)
endif()
# GCC 12 reports std::variant members (hv::Result) as maybe-uninitialized at -O2; the reports
# are false positives and would fail optimised builds only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(halvion_flags INTERFACE -Wno-maybe-uninitialized)
endif()
target_compile_definitions(halvion_flags INTERFACE $<$<BOOL:${HALVION_PRODUCTION}>:HV_PRODUCTION=1>)
if(HALVION_SANITIZE)
  target_compile_options(halvion_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(halvion_flags INTERFACE -fsanitize=address,undefined)
  # Line tables are all a sanitizer report needs; full debug info made every test tree about
  # 11 GB and its links slow, which limits how many checkouts one machine can build.
  target_compile_options(halvion_flags INTERFACE $<$<CONFIG:Debug>:-g1>)
endif()
