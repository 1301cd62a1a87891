# What the desktop needs of the program: the icons rendered from the one product mark, the
# desktop entry, the AppStream record, the D-Bus activation service and, on macOS, the bundle.
# Included by src/host/CMakeLists.txt once the executable target exists.
set(HV_DESKTOP_SRC "${PROJECT_SOURCE_DIR}/resources/desktop")
set(HV_DESKTOP_OUT "${CMAKE_BINARY_DIR}/desktop")
set(HV_ICON_SIZES 16 24 32 48 64 128 256 512)

# The renderer runs at build time; it is not part of the program.
qt_add_executable(hv_icon_render "${PROJECT_SOURCE_DIR}/tools/icon_render/icon_render.cpp")
target_link_libraries(hv_icon_render PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(hv_icon_render PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

set(HV_ICON_OUTPUTS "")
foreach(size IN LISTS HV_ICON_SIZES)
  list(APPEND HV_ICON_OUTPUTS "${HV_DESKTOP_OUT}/hicolor/${size}x${size}/apps/${HALVION_APP_ID}.png")
endforeach()
set(HV_BUNDLE_ICONS 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns)
foreach(name IN LISTS HV_BUNDLE_ICONS)
  list(APPEND HV_ICON_OUTPUTS "${HV_DESKTOP_OUT}/icons/${name}")
endforeach()
add_custom_command(
  OUTPUT ${HV_ICON_OUTPUTS}
  COMMAND hv_icon_render "${HV_DESKTOP_SRC}/halvion-mark.svg" "${HV_DESKTOP_OUT}" "${HALVION_APP_ID}"
  DEPENDS hv_icon_render "${HV_DESKTOP_SRC}/halvion-mark.svg"
  COMMENT "Rendering the application icons"
  VERBATIM)
add_custom_target(halvion_icons ALL DEPENDS ${HV_ICON_OUTPUTS})

# The window icon, from the same drawing, inside the executable.
set(HV_WINDOW_ICONS "")
foreach(size 32 64 128 256)
  list(APPEND HV_WINDOW_ICONS "${HV_DESKTOP_OUT}/hicolor/${size}x${size}/apps/${HALVION_APP_ID}.png")
endforeach()
set_source_files_properties(${HV_ICON_OUTPUTS} PROPERTIES GENERATED TRUE)
qt_add_resources(halvion "halvion_app_icon" PREFIX "/app-icon" BASE "${HV_DESKTOP_OUT}/hicolor" FILES ${HV_WINDOW_ICONS})
add_dependencies(halvion halvion_icons)

configure_file("${HV_DESKTOP_SRC}/app.desktop.in" "${HV_DESKTOP_OUT}/${HALVION_APP_ID}.desktop" @ONLY)
configure_file("${HV_DESKTOP_SRC}/app.metainfo.xml.in" "${HV_DESKTOP_OUT}/${HALVION_APP_ID}.metainfo.xml" @ONLY)
# The macOS bundle's record; written everywhere so the recipe is checked on every platform.
configure_file("${HV_DESKTOP_SRC}/Info.plist.in" "${HV_DESKTOP_OUT}/Info.plist" @ONLY)

include(GNUInstallDirs)
install(TARGETS halvion RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" BUNDLE DESTINATION .)
# A tree of shared modules (test trees) installs them beside, found relative to the executable.
if(HALVION_SHARED_MODULES)
  set(HV_SHARED_MODULE_TARGETS hv_core hv_matrix hv_e2ee hv_session ${HV_FEATURE_LIBS})
  install(TARGETS ${HV_SHARED_MODULE_TARGETS} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(halvion PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${HV_SHARED_MODULE_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(FILES "${HV_DESKTOP_OUT}/${HALVION_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${HV_DESKTOP_OUT}/${HALVION_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size IN LISTS HV_ICON_SIZES)
  install(FILES "${HV_DESKTOP_OUT}/hicolor/${size}x${size}/apps/${HALVION_APP_ID}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${HV_DESKTOP_SRC}/halvion-mark.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  RENAME "${HALVION_APP_ID}.svg")
# The D-Bus service names the executable by its installed path, which is known only when
# installing (cmake --install --prefix may choose another prefix than the configured one).
install(CODE "
  set(HALVION_APP_ID \"${HALVION_APP_ID}\")
  set(HALVION_INSTALLED_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${HALVION_EXECUTABLE}\")
  configure_file(\"${HV_DESKTOP_SRC}/app.service.in\" \"${HV_DESKTOP_OUT}/install/${HALVION_APP_ID}.service\" @ONLY)
  file(INSTALL \"${HV_DESKTOP_OUT}/install/${HALVION_APP_ID}.service\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services\")
")

if(APPLE)
  set_target_properties(halvion PROPERTIES
    MACOSX_BUNDLE TRUE
    MACOSX_BUNDLE_INFO_PLIST "${HV_DESKTOP_SRC}/Info.plist.in"
    MACOSX_BUNDLE_GUI_IDENTIFIER "${HALVION_APP_ID}"
    XCODE_ATTRIBUTE_MACOSX_DEPLOYMENT_TARGET "${HALVION_MACOS_MINIMUM_VERSION}")
  set(HV_ICNS "${HV_DESKTOP_OUT}/icons/icon.icns")
  target_sources(halvion PRIVATE "${HV_ICNS}")
  set_source_files_properties("${HV_ICNS}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
endif()
