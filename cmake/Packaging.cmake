# The Debian package: what a desktop system gets besides the programs (a menu entry, its icon, the
# manual page, bash completion) and CPack's DEB generator. `cpack` in the build tree makes
# tocata-installer_<version>_<architecture>.deb; docs/packaging.md explains it.
include(GNUInstallDirs)
set(TOCATA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TOCATA_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# The application menu's entry for the installer.
install(FILES ${TOCATA_PACKAGING_DIR}/tocata-installer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Its icon, the window's picture, in the hicolor folder of the picture's own size (read from the
# PNG header, so a new picture of another size lands in the right folder).
set(TOCATA_ICON ${PROJECT_SOURCE_DIR}/source/ui/res/image/icon.png)
file(READ ${TOCATA_ICON} png_header LIMIT 24 HEX)
string(SUBSTRING "${png_header}" 0 16 png_signature)
string(SUBSTRING "${png_header}" 24 8 png_chunk)
if(NOT png_signature STREQUAL "89504e470d0a1a0a" OR NOT png_chunk STREQUAL "49484452")
  message(FATAL_ERROR "${TOCATA_ICON} is not a PNG picture")
endif()
string(SUBSTRING "${png_header}" 32 8 png_width)
string(SUBSTRING "${png_header}" 40 8 png_height)
math(EXPR png_width "0x${png_width}")
math(EXPR png_height "0x${png_height}")
if(NOT png_width EQUAL png_height)
  message(FATAL_ERROR "${TOCATA_ICON} is ${png_width}x${png_height}; icon themes take square pictures")
endif()
install(FILES ${TOCATA_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${png_width}x${png_width}/apps
  RENAME tocata-installer.png)

# The manual page with the project's version, compressed as Debian's policy asks (gzip -9n: no
# name or time inside, so the same source gives the same file).
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page tocata-installer tocata-tool)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${page}.1 ${TOCATA_PACKAGING_OUT}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${TOCATA_PACKAGING_OUT}/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${page}.1
    WORKING_DIRECTORY ${TOCATA_PACKAGING_OUT}
    DEPENDS ${TOCATA_PACKAGING_OUT}/${page}.1
    COMMENT "Compressing the manual page of ${page}")
  add_custom_target(${page}-man-page ALL DEPENDS ${TOCATA_PACKAGING_OUT}/${page}.1.gz)
  install(FILES ${TOCATA_PACKAGING_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# bash completion, loaded by bash-completion on first use under the command's name.
install(FILES ${TOCATA_PACKAGING_DIR}/tocata-installer.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME tocata-installer)

# The settings file with the built-in values, as a starting point for a system-wide
# /etc/tocata-installer/deployment.json (read when present; see docs/usage.md).
install(FILES ${PROJECT_SOURCE_DIR}/source/core/deployment_default.json DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tocata-installer/examples
  RENAME deployment.json)

# The copyright file (machine-readable, with the header-only libraries compiled into the programs)
# and the changelog; a native package's changelog is changelog.gz, compressed like the manual pages.
install(FILES ${TOCATA_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tocata-installer)
configure_file(${TOCATA_PACKAGING_DIR}/changelog ${TOCATA_PACKAGING_OUT}/changelog COPYONLY)
add_custom_command(OUTPUT ${TOCATA_PACKAGING_OUT}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf changelog
  WORKING_DIRECTORY ${TOCATA_PACKAGING_OUT}
  DEPENDS ${TOCATA_PACKAGING_OUT}/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(tocata-changelog ALL DEPENDS ${TOCATA_PACKAGING_OUT}/changelog.gz)
install(FILES ${TOCATA_PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tocata-installer)
# The changelog's newest entry is the package's version: a new version needs its entry.
file(STRINGS ${TOCATA_PACKAGING_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tocata-installer \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\"; "
    "add an entry for version ${PROJECT_VERSION} at its top")
endif()

# Who answers for the package and where its home page is: the project's team and site, on the
# domain of its service (the hosts of source/core/deployment_default.json); a build for another
# vendor sets its own.
set(TOCATA_PACKAGE_MAINTAINER "Tocata installer team <installer@tocata.example>" CACHE STRING
  "Maintainer field of the Debian package")
# A tree configured before the team's address was set keeps the earlier stand-in in its cache.
if(TOCATA_PACKAGE_MAINTAINER STREQUAL "Tocata installer maintainers <installer@tocata.example>")
  set_property(CACHE TOCATA_PACKAGE_MAINTAINER PROPERTY VALUE "Tocata installer team <installer@tocata.example>")
endif()
set(TOCATA_PACKAGE_HOMEPAGE "https://www.tocata.example" CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tocata-installer)
set(CPACK_PACKAGE_VENDOR Tocata)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOCATA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TOCATA_PACKAGE_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "online installer of the Tocata game platform")
# The long description as dpkg shows it: lines under 80 characters, an empty line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
tocata-installer fetches the release documents of the Tocata game platform,
downloads the platform's setup program and the game package it was handed out
for (through aria2, its own download library or its own segmented downloader),
checks every file, installs them and writes the launchers of the platform and
the game.

It shows its window (WebKitGTK) on a desktop, and installs without one with
--silent --dir DIR. tocata-tool, the diagnostic command line, comes with it.]])
# Installed with DESTDIR under the real prefix /usr (whatever CMAKE_INSTALL_PREFIX the tree has),
# so install code sees the prefix the files will have: the link to aria2c is then relative, as
# Debian's policy asks for links within /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cmake/PackageStaging.cmake runs on the staged tree before it is packed: it dates the package
# (SOURCE_DATE_EPOCH, by default the last commit's date), sets the modes whatever the umask, strips
# the programs (the build tree keeps their symbols) and fills Depends.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake)
# cmake/PackageModes.cmake gives the .deb's ar members the mode dpkg-deb gives them, instead of
# one that follows the umask of the cpack run.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageModes.cmake)
set(CPACK_TOCATA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
find_program(TOCATA_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
set(CPACK_TOCATA_SHLIBDEPS ${TOCATA_SHLIBDEPS_PROGRAM})
set(CPACK_TOCATA_STRIP ${CMAKE_STRIP})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps that section for games, installed in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Architecture field: CPack asks `dpkg --print-architecture` when it is not set.
# Depends: aria2, since ReviravirEzorid.exe, the external downloader, is a link to its aria2c, then
# what dpkg-shlibdeps reads in the programs and the library (WebKitGTK, libcurl, ...), added by
# cmake/PackageStaging.cmake rather than by CPack (which would add ldconfig scripts).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_TOCATA_FIXED_DEPENDS aria2)
# The window's texts are Chinese; xdg-open opens the links the window shows; Wine runs the
# platform's setup program and the platform, which are Windows programs (without it an
# installation ends with exit 9 naming wine64); gio marks the desktop's launchers trusted.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils, wine64")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS libglib2.0-bin)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

if(BUILD_TESTING)
  # The menu entry, the manual page and the completion against each other and `--help`.
  add_test(NAME packaging_files_test
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/packaging/packaging_files_test.py
      ${PROJECT_SOURCE_DIR} $<TARGET_FILE:tocata-installer> ${TOCATA_PACKAGING_OUT}/tocata-installer.1
      $<TARGET_FILE:tocata-tool> ${TOCATA_PACKAGING_OUT}/tocata-tool.1)
  set_tests_properties(packaging_files_test PROPERTIES LABELS unit TIMEOUT 120)
endif()
