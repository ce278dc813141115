# Install rules and the Debian package of the program, included at the end of host/CMakeLists.txt.
#
#   cmake --build build --target package     → build/tunora_<version>_<arch>.deb
#
# The package holds the executable (/usr/bin/tunora), its desktop entry, the icon set in the
# hicolor theme, AppStream metadata and the Debian copyright and changelog files. Its run-time
# library dependencies are computed from the binary by dpkg-shlibdeps (Debian: dpkg-dev); the
# media plug-ins the web view loads at run time are named below, as no binary links them.
# scripts/test-package builds, checks (lintian, appstreamcli), installs, starts and removes it.

include(GNUInstallDirs)

set(TUNORA_APP_ID "com.velmark.tunora")
set(TUNORA_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Installer-kind marker: the installed executable names the installer that put it there (its
# updater looks for the package of that kind first, e.g. "linux-x86_64-deb"). The install step
# rewrites the marker's three letters in the installed copy with the marker tool.
set(TUNORA_PACKAGE_INSTALLER_KIND "DEB" CACHE STRING "Installer kind the packaged executable reports")

# ---- install rules ------------------------------------------------------------------------
install(TARGETS tunora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tunora\")
  execute_process(
    COMMAND \"$<TARGET_FILE:set_installer_kind>\" \"\${installed}\" \"\${installed}.kind\" ${TUNORA_PACKAGE_INSTALLER_KIND}
    RESULT_VARIABLE marked)
  if(NOT marked EQUAL 0)
    message(FATAL_ERROR \"could not write the installer kind into \${installed}\")
  endif()
  file(RENAME \"\${installed}.kind\" \"\${installed}\")
  message(STATUS \"Installer kind ${TUNORA_PACKAGE_INSTALLER_KIND}: \${installed}\")")
install(FILES ${TUNORA_PACKAGING_DIR}/${TUNORA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TUNORA_PACKAGING_DIR}/${TUNORA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(icon IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    RENAME ${TUNORA_APP_ID}.png)
endforeach()

# Debian wants the copyright file and a compressed changelog in /usr/share/doc/<package> (the
# package has no Debian revision, so the changelog is a native package's: changelog.gz), and a
# compressed manual page for each program.
set(TUNORA_DEB_DOC_DIR ${CMAKE_BINARY_DIR}/packaging)
configure_file(${TUNORA_PACKAGING_DIR}/changelog.in ${TUNORA_DEB_DOC_DIR}/changelog @ONLY)
configure_file(${TUNORA_PACKAGING_DIR}/tunora.1 ${TUNORA_DEB_DOC_DIR}/tunora.1 COPYONLY)
find_program(TUNORA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${TUNORA_DEB_DOC_DIR}/changelog.gz ${TUNORA_DEB_DOC_DIR}/tunora.1.gz
  COMMAND ${TUNORA_GZIP} -9nkf ${TUNORA_DEB_DOC_DIR}/changelog ${TUNORA_DEB_DOC_DIR}/tunora.1
  DEPENDS ${TUNORA_DEB_DOC_DIR}/changelog ${TUNORA_DEB_DOC_DIR}/tunora.1
  COMMENT "Compressing the changelog and the manual page" VERBATIM)
add_custom_target(tunora_deb_doc ALL DEPENDS ${TUNORA_DEB_DOC_DIR}/changelog.gz ${TUNORA_DEB_DOC_DIR}/tunora.1.gz)
install(FILES ${TUNORA_PACKAGING_DIR}/copyright ${TUNORA_DEB_DOC_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${TUNORA_DEB_DOC_DIR}/tunora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- the Debian package ------------------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tunora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "velmark")
set(CPACK_PACKAGE_CONTACT "velmark <support@tunora.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compact internet radio player")
set(CPACK_PACKAGE_DESCRIPTION
  "Tunora plays internet radio stations in a small, frameless window. It shows\n"
  "the song on air, the station's listeners and the songs played before, reads\n"
  "now-playing information from Icecast, Shoutcast and Centova Cast servers and\n"
  "keeps an icon in the system tray.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tunora.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Decoders the web view's media pipeline loads as plug-ins: MP3 and Ogg/Vorbis come with -good,
# AAC with -bad or -libav. The web processes' sandbox: the program refuses to start without
# bubblewrap and xdg-dbus-proxy, so it names them itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-bad, gstreamer1.0-libav")

include(CPack)
