# Service addresses and server names compiled into hv_core. The defaults are placeholders on
# reserved example domains; a release build sets the real values on the cmake command line
# (-DHALVION_HV_CORE_SERVER_NAME=... and so on).
set(HALVION_HV_CORE_SERVER_NAME "hv-core.example.org" CACHE STRING "Matrix server name of the own homeserver")
set(HALVION_HV_CORE_HOMESERVER_URL "https://matrix.hv-core.example.org" CACHE STRING "Client-server API origin of the own homeserver")
set(HALVION_STAGING_SERVER_NAME "staging.hv-testbed.example.net" CACHE STRING "Server name of the staging homeserver")
set(HALVION_STAGING_HOMESERVER_URL "https://matrix.staging.hv-testbed.example.net" CACHE STRING "API origin of the staging homeserver")
set(HALVION_TESTBED_HOMESERVER_SUFFIX ".hv-testbed.example.net" CACHE STRING "Host suffix shared by test-bed servers")
set(HALVION_MATRIX_LINK_BASE "https://link.halvion.example.org" CACHE STRING "Own link redirector")
set(HALVION_STORE_URL "https://store.halvion.example.org" CACHE STRING "App catalogue service")
set(HALVION_GATEWAY_URL "https://gateway.halvion.example.org" CACHE STRING "Apps gateway")
set(HALVION_HUB_URL "https://halvion.example.org" CACHE STRING "Landing page")
set(HALVION_CLIENTS_URL "https://halvion.example.org/download" CACHE STRING "Client downloads")
set(HALVION_DEVELOPER_URL "https://maker.example.com" CACHE STRING "The maker's site")
set(HALVION_MATRIX_ORG_URL "https://matrix.org" CACHE STRING "The Matrix project's public site")
set(HALVION_INTERNAL_LINK_DOMAINS "halvion.example.org;hv-core.example.org" CACHE STRING "Domains whose links open in the app (two entries)")

list(JOIN HALVION_INTERNAL_LINK_DOMAINS "," _hv_internal_domains)
target_compile_definitions(hv_core PRIVATE
  HV_BUILD_HV_CORE_SERVER_NAME="${HALVION_HV_CORE_SERVER_NAME}"
  HV_BUILD_HV_CORE_HOMESERVER_URL="${HALVION_HV_CORE_HOMESERVER_URL}"
  HV_BUILD_STAGING_SERVER_NAME="${HALVION_STAGING_SERVER_NAME}"
  HV_BUILD_STAGING_HOMESERVER_URL="${HALVION_STAGING_HOMESERVER_URL}"
  HV_BUILD_TESTBED_HOMESERVER_SUFFIX="${HALVION_TESTBED_HOMESERVER_SUFFIX}"
  HV_BUILD_MATRIX_LINK_BASE="${HALVION_MATRIX_LINK_BASE}"
  HV_BUILD_STORE_URL="${HALVION_STORE_URL}"
  HV_BUILD_GATEWAY_URL="${HALVION_GATEWAY_URL}"
  HV_BUILD_HUB_URL="${HALVION_HUB_URL}"
  HV_BUILD_CLIENTS_URL="${HALVION_CLIENTS_URL}"
  HV_BUILD_DEVELOPER_URL="${HALVION_DEVELOPER_URL}"
  HV_BUILD_MATRIX_ORG_URL="${HALVION_MATRIX_ORG_URL}"
  HV_BUILD_INTERNAL_LINK_DOMAINS="${_hv_internal_domains}")

# Updates: the release manifest the update service reads when the user asks, and the minisign
# public key (its two-line text, base64-encoded: tools/release_sign.py keygen prints it) that
# every download must verify against. Without a key no update is ever installed.
set(HALVION_UPDATE_ENDPOINT "https://releases.halvion.example.org/releases/latest.json" CACHE STRING "Release manifest")
set(HALVION_UPDATE_PUBLIC_KEY "" CACHE STRING "Minisign public key of releases (base64 of its text form)")

# Error reporting: off unless a release build sets an endpoint (-DHALVION_SENTRY_DSN=...).
set(HALVION_SENTRY_DSN "" CACHE STRING "Sentry-protocol endpoint for error reports (empty: no reports)")
set(HALVION_SENTRY_ENVIRONMENT "production" CACHE STRING "Environment label of error reports")
set(HALVION_SENTRY_RELEASE "" CACHE STRING "Release identifier of error reports")
set(HALVION_SENTRY_TRACES_SAMPLE_RATE "0.1" CACHE STRING "Share of sessions that send performance traces (0..1)")
target_compile_definitions(hv_core PRIVATE
  HV_BUILD_SENTRY_DSN="${HALVION_SENTRY_DSN}"
  HV_BUILD_SENTRY_ENVIRONMENT="${HALVION_SENTRY_ENVIRONMENT}"
  HV_BUILD_SENTRY_RELEASE="${HALVION_SENTRY_RELEASE}"
  HV_BUILD_SENTRY_TRACES_SAMPLE_RATE="${HALVION_SENTRY_TRACES_SAMPLE_RATE}")

# Catalogue signing keys that app bundles may be signed with ("keyId=base64 SPKI,…"). Bundles
# are only trusted under a key pinned here. Left empty, development builds accept the key of the
# development catalogue in tools/appstore and release builds accept none.
set(HALVION_APP_SIGNING_KEYS "" CACHE STRING "Accepted app signing keys: keyId=base64,… (empty: build-type default)")
set(HV_APP_SIGNING_KEYS "${HALVION_APP_SIGNING_KEYS}")
if(NOT HV_APP_SIGNING_KEYS AND NOT HALVION_PRODUCTION)
  set(HV_APP_SIGNING_KEYS "halvion-dev-1=MCowBQYDK2VwAyEAbTQ3H61ZqGUlxd8/WfCTy03cNl+nAALkuZnSLpsG1sc=")
endif()
