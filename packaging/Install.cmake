# The desktop install: `cmake --install build --prefix P` puts the programs in
# P/bin, their manual pages in P/share/man/man1, the help in
# P/share/velarix/help (where the main program looks for it), the .desktop
# files (the player registered for video types), the icons, the AppStream
# metainfo and the bash completion of velarix-cli under P/share.
# `cpack -G DEB` in the build folder makes a Debian package of the same
# (scripts/package-test.sh builds, checks, installs and removes it).
include(GNUInstallDirs)
set(VELARIX_PACKAGING ${CMAKE_CURRENT_LIST_DIR})

# The newest entry of the Debian changelog names the release: its version
# must be the project's, and its date is the release date the manual pages
# and the metainfo give.
file(STRINGS ${VELARIX_PACKAGING}/changelog VELARIX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VELARIX_CHANGELOG_TOP MATCHES "^velarix \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not \"velarix (VERSION-REVISION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
set(VELARIX_DEBIAN_REVISION ${CMAKE_MATCH_2})
file(STRINGS ${VELARIX_PACKAGING}/changelog VELARIX_CHANGELOG_SIGNOFF REGEX "^ -- " LIMIT_COUNT 1)
if(NOT VELARIX_CHANGELOG_SIGNOFF MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry has no \" -- NAME <MAIL>  DATE\" line")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND month_names ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month ${month})
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
set(VELARIX_RELEASE_DATE ${year}-${month}-${day})

set(VELARIX_PROGRAMS Velarix VelarixPlayer velarix-cli)
foreach(program ${VELARIX_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# A stripped install (`cmake --install --strip`, and so the package) also
# drops the compilers' .comment notes, as Debian's own packages do.
find_program(VELARIX_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${VELARIX_PROGRAMS})
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${VELARIX_OBJCOPY}\" --remove-section=.comment \"\${file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")

# Manual pages, made from each program's --help when the programs are built,
# so that they cannot say anything else. Not in the sanitizer and fuzzing
# builds, which are never installed.
if(NOT (VELARIX_SANITIZE OR VELARIX_TSAN OR VELARIX_FUZZ OR CMAKE_CROSSCOMPILING))
  set(VELARIX_SUMMARY_Velarix "convert videos and mark them with an invisible watermark")
  set(VELARIX_SUMMARY_VelarixPlayer "play a video and show the watermark signature it carries")
  set(VELARIX_SUMMARY_velarix-cli "convert, watermark and detect videos without windows")
  set(man_pages)
  foreach(program ${VELARIX_PROGRAMS})
    if(NOT TARGET ${program})
      continue()
    endif()
    set(see_also)
    foreach(other ${VELARIX_PROGRAMS})
      if(NOT other STREQUAL program)
        list(APPEND see_also "${other}(1)")
      endif()
    endforeach()
    list(JOIN see_also ", " see_also)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh ${VELARIX_PACKAGING}/manpage.sh ${page} $<TARGET_FILE:${program}> ${program} ${PROJECT_VERSION}
              ${VELARIX_RELEASE_DATE} ${VELARIX_SUMMARY_${program}} ${see_also}
      DEPENDS ${program} ${VELARIX_PACKAGING}/manpage.sh
      COMMENT "Manual page of ${program}" VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(velarix-man-pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Debian wants its changelog compressed without a time stamp (gzip -n).
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${VELARIX_PACKAGING}/changelog > ${changelog_gz}
  DEPENDS ${VELARIX_PACKAGING}/changelog)
add_custom_target(velarix-changelog ALL DEPENDS ${changelog_gz})
set(VELARIX_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velarix)
install(FILES ${changelog_gz} ${VELARIX_PACKAGING}/copyright DESTINATION ${VELARIX_DOCDIR})
# Lintian's notes on this package, each with its reason.
install(FILES ${VELARIX_PACKAGING}/velarix.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME velarix)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velarix/help)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velarix/help/screenshots
        FILES_MATCHING PATTERN "*.png" PATTERN "*@2x.png" EXCLUDE)
install(FILES ${VELARIX_PACKAGING}/velarix-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME velarix-cli)

# Desktop entries, icons and metainfo share the applications' ids. The
# metainfo's screenshots are the pictures of docs/screenshots, published
# under VELARIX_SCREENSHOTS.
set(VELARIX_BUG_TRACKER "${VELARIX_HOME_PAGE}bugs/")
set(VELARIX_SCREENSHOTS "${VELARIX_HOME_PAGE}screenshots/" CACHE STRING "Where the screenshots are published")
foreach(id org.velarix.Velarix org.velarix.VelarixPlayer)
  install(FILES ${VELARIX_PACKAGING}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VELARIX_PACKAGING}/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  file(STRINGS ${VELARIX_PACKAGING}/${id}.metainfo.xml images REGEX "<image>")
  foreach(image ${images})
    string(REGEX REPLACE ".*@VELARIX_SCREENSHOTS@([^<]*)<.*" "\\1" image "${image}")
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/docs/screenshots/${image})
      message(FATAL_ERROR "packaging/${id}.metainfo.xml shows ${image}, which docs/screenshots does not have")
    endif()
  endforeach()
  configure_file(${VELARIX_PACKAGING}/${id}.metainfo.xml ${CMAKE_BINARY_DIR}/${id}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

set(CPACK_PACKAGE_NAME velarix)
set(CPACK_PACKAGE_VENDOR Brisvale)
set(CPACK_PACKAGE_CONTACT "Velarix <bugs@velarix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video converter that marks videos with an invisible watermark")
set(CPACK_PACKAGE_DESCRIPTION
    "Velarix converts videos for phones, players and discs with device profiles
or profiles of your own. Each conversion can add a logo, an overlay text,
burned-in subtitles, flips, a rotation, a filled box and an invisible
watermark that carries a short text signature. Any number of conversions run
side by side; finished ones are filed under categories.

Velarix Player plays a video and, given the signature file it was marked
with, draws the signature it detects into the picture. velarix-cli does the
conversions, signatures and detection without windows, for scripts and
batch jobs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELARIX_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELARIX_HOME_PAGE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# What the programs link: found by dpkg-shlibdeps in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What they open at run time, which no tool can see in the binaries: the
# FFmpeg libraries (dlopen by the sonames of the headers the programs were
# built with, which are also the Debian package names: libavcodec59 ...), the
# SQLite driver of Qt SQL (a Qt plugin), and a font for the texts the filters
# and the player draw (whatever fontconfig matches).
set(ffmpeg_packages)
foreach(library libavcodec libavformat libavutil libavfilter libavdevice libswscale libswresample)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_HEADERS_${library}_VERSION}")
  list(APPEND ffmpeg_packages ${library}${major})
endforeach()
list(JOIN ffmpeg_packages ", " ffmpeg_packages)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ffmpeg_packages}, libqt6sql6-sqlite, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
