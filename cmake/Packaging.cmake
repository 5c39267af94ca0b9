# Desktop integration: where `cmake --install` puts the programs, the launcher, the icon and the
# AppStream metadata; the Debian package (CPack); and the checks of both, including the
# real-window check under Xvfb. Included at the end of the top CMakeLists.txt, after every
# target exists.
include(GNUInstallDirs)

# No domain of ours to put in front of it: the plain name, as many desktop programs have.
set(QUANDREL_APP_ID "quandrel" CACHE STRING
    "AppStream component id; the launcher is installed as <id>.desktop")
# Who the package names as its maintainer: the builder, given by scripts/package.sh.
set(QUANDREL_MAINTAINER "" CACHE STRING "Name <address> of the package's maintainer (scripts/package.sh sets it)")
if(TARGET quandrel)
  target_compile_definitions(quandrel PRIVATE QUANDREL_APP_ID="${QUANDREL_APP_ID}")
endif()
# The date of release ${PROJECT_VERSION}, also as seconds since 1970 (manual pages) and as the
# Debian changelog writes it; move them together with the version.
set(QUANDREL_RELEASE_DATE "2026-12-15")
set(QUANDREL_RELEASE_EPOCH 1797292800)
set(QUANDREL_RELEASE_RFC2822 "Tue, 15 Dec 2026 00:00:00 +0000")

set(_quandrel_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(_quandrel_generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The build settings end up in XML.
function(_quandrel_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(QUANDREL_METAINFO_PROVIDES "")
foreach(program quandrel quandrel-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    string(APPEND QUANDREL_METAINFO_PROVIDES "    <binary>${program}</binary>\n")
  endif()
endforeach()
if(QUANDREL_METAINFO_PROVIDES)
  set(QUANDREL_METAINFO_PROVIDES "  <provides>\n${QUANDREL_METAINFO_PROVIDES}  </provides>")
endif()

# A function, so that the escaped values stay local to it.
function(_quandrel_write_metainfo)
  _quandrel_xml_escape(QUANDREL_AUTHOR "${QUANDREL_AUTHOR}")
  _quandrel_xml_escape(QUANDREL_WEBSITE "${QUANDREL_WEBSITE}")
  # A home page only when there is one.
  set(QUANDREL_METAINFO_URL "")
  if(QUANDREL_WEBSITE)
    set(QUANDREL_METAINFO_URL "  <url type=\"homepage\">${QUANDREL_WEBSITE}</url>")
  endif()
  configure_file(${_quandrel_packaging}/quandrel.metainfo.xml.in
                 ${_quandrel_generated}/${QUANDREL_APP_ID}.metainfo.xml @ONLY)
endfunction()
_quandrel_write_metainfo()
configure_file(${_quandrel_packaging}/quandrel.desktop.in
               ${_quandrel_generated}/${QUANDREL_APP_ID}.desktop COPYONLY)

# The launcher, icon and metadata describe the desktop program; without it there is nothing to
# launch.
if(TARGET quandrel)
  install(FILES ${_quandrel_generated}/${QUANDREL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_quandrel_generated}/${QUANDREL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${_quandrel_packaging}/icons/quandrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${_quandrel_packaging}/icons/quandrel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quandrel.png)
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cmake)

# desktop-file-validate and appstreamcli on the generated files, and appstreamcli on an
# installed tree (launcher, metadata and icon found where software centres look).
add_test(NAME desktop_files_validate
         COMMAND ${_quandrel_packaging}/validate.sh
                 ${_quandrel_generated}/${QUANDREL_APP_ID}.desktop
                 ${_quandrel_generated}/${QUANDREL_APP_ID}.metainfo.xml
                 ${CMAKE_BINARY_DIR})
# Nothing in it to sanitize.
set_tests_properties(desktop_files_validate PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS "packaging;no-sanitizer")
# The bash, zsh and fish completions against quandrel-cli's own options.
if(TARGET quandrel-cli)
  add_test(NAME shell_completions
           COMMAND ${_quandrel_packaging}/tests/completions.sh $<TARGET_FILE:quandrel-cli> ${_quandrel_packaging}/completions)
  set_tests_properties(shell_completions PROPERTIES TIMEOUT 600 LABELS "packaging;no-sanitizer")
endif()

# The real program in a real X server, driven with xdotool; once at normal size and once scaled
# by two as on a high-DPI screen. Each starts its own Xvfb on a free display; every wait inside
# is bounded, TIMEOUT is only the last resort. Screenshots go to e2e-screenshots*/.
if(TARGET quandrel)
  foreach(scale 1 2)
    if(scale EQUAL 1)
      set(name e2e_replace_restore)
      set(shots ${CMAKE_BINARY_DIR}/e2e-screenshots)
    else()
      set(name e2e_replace_restore_scale${scale})
      set(shots ${CMAKE_BINARY_DIR}/e2e-screenshots-scale${scale})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_replace_restore.py
                     $<TARGET_FILE:quandrel> ${shots} --scale ${scale})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS "e2e")
  endforeach()
  # The added options area: exclusions, a format list, whole words and .gitignore in Find and Replace.
  add_test(NAME e2e_selection
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_selection.py
                   $<TARGET_FILE:quandrel> ${CMAKE_BINARY_DIR}/e2e-screenshots-selection)
  set_tests_properties(e2e_selection PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS "e2e")
  # Under a window manager (openbox): the frame on first show, minimise and restore.
  add_test(NAME e2e_window_manager
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_window_manager.py
                   $<TARGET_FILE:quandrel> ${CMAKE_BINARY_DIR}/e2e-screenshots-wm)
  set_tests_properties(e2e_window_manager PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS "e2e")
  # The editor under openbox: another program's changes, the unsaved-text questions, the find
  # dialog's focus.
  add_test(NAME e2e_editor
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_editor.py
                   $<TARGET_FILE:quandrel> ${CMAKE_BINARY_DIR}/e2e-screenshots-editor)
  set_tests_properties(e2e_editor PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS "e2e")
  # The results window's list tools: every column at the start size, sorting, the export menu.
  add_test(NAME e2e_results_window
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_results_window.py
                   $<TARGET_FILE:quandrel> ${CMAKE_BINARY_DIR}/e2e-screenshots-results)
  set_tests_properties(e2e_results_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS "e2e")
  # Started as a file manager starts it, `quandrel FOLDER`: the folder boxes filled.
  add_test(NAME e2e_start_folder
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_start_folder.py
                   $<TARGET_FILE:quandrel> ${CMAKE_BINARY_DIR}/e2e-screenshots-start)
  set_tests_properties(e2e_start_folder PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS "e2e")
endif()

# The Debian package: scripts/package.sh builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quandrel)
set(CPACK_PACKAGE_VENDOR "${QUANDREL_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${QUANDREL_MAINTAINER}")
if(QUANDREL_WEBSITE)
  set(CPACK_PACKAGE_HOMEPAGE_URL "${QUANDREL_WEBSITE}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find, replace and restore text in many files at once")
# Debian wants the long description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [=[
Quandrel rewrites every file of a chosen format in a folder that holds a
text, optionally keeping a .mvk backup beside each file, lists the files
that hold a text, and restores or deletes the backups. Any listed file
opens in a small built-in text editor. The user interface is in simplified
Chinese.
.
The package also ships quandrel-cli, which runs the same jobs from scripts.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps names the Qt 6 runtime libraries (libqt6widgets6, libqt6gui6 with the xcb
# platform plugin, libqt6core6) and the C++ runtime; Chinese text needs a CJK font besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# Chinese buttons in Qt's own dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
