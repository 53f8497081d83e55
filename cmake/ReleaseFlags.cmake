# The flags of the tree whose programs go into the Debian package: hardening as Debian's build
# flags give it (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all) and no build path in
# the objects, so two builds of one commit in different folders give the same programs.
# The sanitizer and fuzz trees leave the hardening out: the sanitizers bring their own checks,
# and fortified libc calls would hide from them the overflows they look for.
if(TOCATA_SANITIZE OR TOCATA_FUZZ)
  set(tocata_hardening_default OFF)
else()
  set(tocata_hardening_default ON)
endif()
option(TOCATA_HARDENING "Hardened programs and objects without build paths (the package's tree)"
  ${tocata_hardening_default})
if(NOT TOCATA_HARDENING)
  return()
endif()
if(WIN32)
  # The Windows programs: the stack protector (mingw-w64 brings its library), ASLR with
  # high-entropy addresses and no execution from data pages, and no build paths in the objects.
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat LINKER:--high-entropy-va)
  return()
endif()

# Position-independent executables (-fPIE, linked with -pie), so ASLR moves the programs too.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(
  -fstack-protector-strong
  -fstack-clash-protection
  -Wformat -Werror=format-security)
# glibc checks the sizes of buffers handed to its string and memory functions; it needs the
# optimiser, so a Debug tree goes without (and without glibc's warning about it). A toolchain
# that defines its own level is overridden rather than warned about.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
# Full RELRO: the relocations are done at start and their table becomes read-only.
add_link_options(LINKER:-z,relro LINKER:-z,now)

# Source and build paths become relative in debug information, __FILE__ and assertion texts. The
# build folder comes last so that it wins over the source folder that usually contains it.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
