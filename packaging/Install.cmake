# The desktop install: `cmake --install build --prefix P` puts the programs in
# P/bin, the help in P/share/velarix/help (where the main program looks for
# it), the .desktop files (the player registered for video types), the icons
# and the AppStream metainfo under P/share. `cpack -G DEB` in the build folder
# makes a Debian package of the same.
include(GNUInstallDirs)

foreach(program Velarix VelarixPlayer velarix-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(VELARIX_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velarix/help)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velarix/help/screenshots
        FILES_MATCHING PATTERN "*.png" PATTERN "*@2x.png" EXCLUDE)
install(FILES ${VELARIX_PACKAGING}/velarix.desktop ${VELARIX_PACKAGING}/velarix-player.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELARIX_PACKAGING}/velarix.svg ${VELARIX_PACKAGING}/velarix-player.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${VELARIX_PACKAGING}/org.velarix.Velarix.metainfo.xml
               ${CMAKE_BINARY_DIR}/org.velarix.Velarix.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.velarix.Velarix.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME velarix)
set(CPACK_PACKAGE_VENDOR Brisvale)
set(CPACK_PACKAGE_CONTACT "Velarix <bugs@velarix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video converter that marks videos with an invisible watermark")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so dpkg-shlibdeps cannot see them: the FFmpeg
# libraries of Debian 12, the SQLite driver of Qt SQL and the X platform.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libavcodec59, libavformat59, libavutil57, libavfilter8, libavdevice59, libswscale6, libswresample4, libqt6sql6-sqlite, qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
