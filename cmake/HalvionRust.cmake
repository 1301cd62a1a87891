# Builds the crypto bridge crate with cargo into a static library and exposes it as the
# imported target halvion::crypto_bridge. The cargo target directory may live outside the
# build tree (CARGO_TARGET_DIR) so that several build trees share one Rust build.
find_program(CARGO_EXECUTABLE cargo HINTS "$ENV{HOME}/.cargo/bin" REQUIRED)

set(HV_BRIDGE_DIR "${PROJECT_SOURCE_DIR}/crypto/bridge")
if(DEFINED ENV{CARGO_TARGET_DIR} AND NOT "$ENV{CARGO_TARGET_DIR}" STREQUAL "")
  set(HV_CARGO_TARGET_DIR "$ENV{CARGO_TARGET_DIR}")
else()
  set(HV_CARGO_TARGET_DIR "${CMAKE_BINARY_DIR}/cargo-target")
endif()
set(HV_BRIDGE_LIB "${HV_CARGO_TARGET_DIR}/release/libhalvion_crypto_bridge.a")

file(GLOB_RECURSE HV_BRIDGE_SOURCES CONFIGURE_DEPENDS "${HV_BRIDGE_DIR}/src/*.rs")
add_custom_command(
  OUTPUT "${HV_BRIDGE_LIB}"
  COMMAND ${CMAKE_COMMAND} -E env CARGO_TARGET_DIR=${HV_CARGO_TARGET_DIR}
          ${CARGO_EXECUTABLE} build --release --locked --manifest-path "${HV_BRIDGE_DIR}/Cargo.toml"
  DEPENDS ${HV_BRIDGE_SOURCES} "${HV_BRIDGE_DIR}/Cargo.toml" "${HV_BRIDGE_DIR}/Cargo.lock"
  COMMENT "Building the crypto bridge (cargo)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(halvion_crypto_bridge_build DEPENDS "${HV_BRIDGE_LIB}")

add_library(halvion_crypto_bridge STATIC IMPORTED GLOBAL)
set_target_properties(halvion_crypto_bridge PROPERTIES
  IMPORTED_LOCATION "${HV_BRIDGE_LIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${HV_BRIDGE_DIR}/include")
target_link_libraries(halvion_crypto_bridge INTERFACE SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS} m rt util)
add_dependencies(halvion_crypto_bridge halvion_crypto_bridge_build)
add_library(halvion::crypto_bridge ALIAS halvion_crypto_bridge)
