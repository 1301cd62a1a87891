# Build step: joins the pinned UI library packages (React, its DOM renderer, its scheduler and
# its element-factory runtime, as installed into web/node_modules) into one classic script that
# app pages load before anything else. It publishes the host's copies on the global object;
# the shim modules of web/app/ui re-export them, and bundles are rewired to the shims, so no
# app ever brings or fetches a copy of its own.
#   cmake -DPACKAGES=<node_modules> -DOUT=<file> -P vendor_ui_library.cmake
if(NOT PACKAGES OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DPACKAGES=DIR -DOUT=FILE -P vendor_ui_library.cmake")
endif()

# Module name, then its production build inside the packages folder.
set(modules
  "react" "react/cjs/react.production.min.js"
  "scheduler" "scheduler/cjs/scheduler.production.min.js"
  "react-dom" "react-dom/cjs/react-dom.production.min.js"
  "react/jsx-runtime" "react/cjs/react-jsx-runtime.production.min.js")

set(text "// Generated from the pinned npm packages of web/; do not edit.\n")
string(APPEND text "(function () {\n'use strict';\nvar factories = {}, cache = {};\n")
string(APPEND text "function require(name) {\n  var m = cache[name];\n  if (!m) {\n")
string(APPEND text "    if (!factories[name]) throw new Error('UI library module not vendored: ' + name);\n")
string(APPEND text "    m = cache[name] = { exports: {} };\n    factories[name].call(m.exports, m, m.exports, require);\n")
string(APPEND text "  }\n  return m.exports;\n}\n")
list(LENGTH modules count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET modules ${i} name)
  list(GET modules ${j} file)
  if(NOT EXISTS "${PACKAGES}/${file}")
    message(FATAL_ERROR "UI library file missing: ${file} (run scripts/setup)")
  endif()
  file(READ "${PACKAGES}/${file}" source)
  string(APPEND text "factories['${name}'] = function (module, exports, require) {\n${source}\n};\n")
endforeach()
# Read-only globals: the host's copies, which every app view on the page shares.
string(APPEND text "function publish(name, value) {\n")
string(APPEND text "  Object.defineProperty(globalThis, name, { value: value, writable: false, configurable: false });\n}\n")
string(APPEND text "publish('HvReact', require('react'));\n")
string(APPEND text "publish('HvReactDOM', require('react-dom'));\n")
string(APPEND text "publish('HvReactJSXRuntime', require('react/jsx-runtime'));\n")
string(APPEND text "})();\n")

include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
hv_write_if_changed("${OUT}" "${text}")
