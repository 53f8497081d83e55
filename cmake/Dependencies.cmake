# Every outside library comes from Debian packages installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(WIN32)
  # The Windows build (cmake/toolchain-mingw-w64.cmake): every library is a static one from the
  # prefix scripts/windows-deps fills, TOCATA_WINDOWS_DEPS. No window, so no WebKit or GTK.
  if(NOT EXISTS "${TOCATA_WINDOWS_DEPS}/windows-deps.txt")
    message(FATAL_ERROR "TOCATA_WINDOWS_DEPS (\"${TOCATA_WINDOWS_DEPS}\") names no prefix made by "
                        "scripts/windows-deps; scripts/build-windows configures the Windows build")
  endif()
  # What was found is cached: another prefix needs a fresh configure, not one that mixes both.
  foreach(found ARIA2C_PROGRAM OPENSSL_CRYPTO_LIBRARY ZLIB_INCLUDE_DIR CURL_DIR LibArchive_INCLUDE_DIR)
    if(DEFINED CACHE{${found}})
      cmake_path(IS_PREFIX TOCATA_WINDOWS_DEPS "${${found}}" NORMALIZE inside)
      if(NOT inside)
        message(FATAL_ERROR "${found} (${${found}}) lies outside TOCATA_WINDOWS_DEPS: configure afresh "
                            "(cmake --fresh, as scripts/build-windows does when the prefix changes)")
      endif()
    endif()
  endforeach()
  list(PREPEND CMAKE_PREFIX_PATH ${TOCATA_WINDOWS_DEPS})
  # Static libraries only (an import library .dll.a would make a program need the DLL), and
  # pkg-config reads the prefix's .pc files, never the build machine's.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  set(ENV{PKG_CONFIG_LIBDIR} ${TOCATA_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  # The external downloader program the installer drives, built with the libraries.
  find_program(ARIA2C_PROGRAM aria2c.exe PATHS ${TOCATA_WINDOWS_DEPS}/bin NO_DEFAULT_PATH REQUIRED)
  set(OPENSSL_USE_STATIC_LIBS ON)
  find_package(OpenSSL 3 REQUIRED)
  find_package(ZLIB REQUIRED)
  # curl's own package: CURL_STATICLIB and the Windows libraries it needs come with CURL::libcurl.
  find_package(CURL REQUIRED CONFIG)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(cxxopts REQUIRED)
  find_package(PNG REQUIRED)
  find_package(LibArchive REQUIRED)
  # The static libarchive: declared without dllimport, on zlib and Windows' CryptoAPI (advapi32).
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB advapi32)
  if(BUILD_TESTING)
    find_package(GTest REQUIRED)
  endif()
  pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
  return()
endif()
# The external downloader program the installer drives (Debian's aria2).
find_program(ARIA2C_PROGRAM aria2c REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(cxxopts REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(LibArchive REQUIRED)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
