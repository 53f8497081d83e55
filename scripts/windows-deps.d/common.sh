# Helpers for the recipes of scripts/windows-deps, which sources this before each recipe. A recipe
# sets version and either dsc/dsc_sha256 (a source package: a .dsc path on the Debian mirror and
# that file's SHA-256) or deb/deb_sha256 (an architecture-independent binary package), and
# defines build(), which runs in the unpacked source folder and installs into $PREFIX.
# The environment: PREFIX, HOST (x86_64-w64-mingw32), JOBS, CC, CXX, AR, RANLIB, WINDRES, CFLAGS,
# CXXFLAGS, and PKG_CONFIG_LIBDIR (the prefix's .pc files only).

# cross_cmake [CMAKE_ARGS...]: configures ./_windows (not ./build, which some sources hold) with
# Ninja for Windows: a static release build installing into $PREFIX.
cross_cmake() {
  cmake -S . -B _windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$RECIPES/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS_RELEASE="$CFLAGS" -DCMAKE_CXX_FLAGS_RELEASE="$CXXFLAGS" \
    -DCMAKE_PREFIX_PATH="$PREFIX" "$@"
}

# cross_cmake_build [TARGET...]: builds the targets (all when none) of ./_windows.
cross_cmake_build() {
  local args=()
  for target in "$@"; do args+=(--target "$target"); done
  cmake --build _windows -j "$JOBS" "${args[@]}"
}
