# Build step: the host's icon set (resources/icons/lucide/*.svg) as one module for app pages,
# served as "/ui/icons.js": each icon's name in component form ("alert-triangle" becomes
# "AlertTriangle") with the inner markup of its drawing. The UI kit of web/app/ui turns each
# into a component; nothing of it is fetched at run time.
#   cmake -DICONS=<folder of svg files> -DOUT=<file> -P vendor_ui_icons.cmake
if(NOT ICONS OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DICONS=DIR -DOUT=FILE -P vendor_ui_icons.cmake")
endif()

file(GLOB files "${ICONS}/*.svg")
list(SORT files)
set(text "// Generated from the host's icon set; do not edit.\nexport const ICON_MARKUP = Object.freeze({\n")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  # kebab-case to the component's name.
  string(REPLACE "-" ";" parts "${name}")
  set(component "")
  foreach(part IN LISTS parts)
    string(SUBSTRING "${part}" 0 1 first)
    string(SUBSTRING "${part}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND component "${first}${rest}")
  endforeach()
  file(READ "${file}" svg)
  # The drawing is what lies between the opening <svg …> tag and </svg>.
  string(REGEX REPLACE "<!--[^>]*-->" "" svg "${svg}")
  string(REGEX REPLACE "^.*<svg[^>]*>" "" svg "${svg}")
  string(REGEX REPLACE "</svg>.*$" "" svg "${svg}")
  string(REGEX REPLACE "[\r\n]+ *" "" svg "${svg}")
  string(REPLACE "\\" "\\\\" svg "${svg}")
  string(REPLACE "'" "\\'" svg "${svg}")
  string(APPEND text "  ${component}: '${svg}',\n")
endforeach()
string(APPEND text "});\n")

include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
hv_write_if_changed("${OUT}" "${text}")
