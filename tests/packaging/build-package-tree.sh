#!/bin/sh
# build-package-tree.sh SOURCE BUILD [TOOLCHAIN_FILE] - the tree the OpenWrt
# packages pack, made as the SDK makes it: a clean build folder configured
# with the CMake options of the package's Makefile (and cmake.mk's install
# prefix), built, and installed into BUILD/dest with the project's install
# rules. TOOLCHAIN_FILE cross-builds it, as for the AArch64 suite.
set -eu

source=$1
build=$2
toolchain=${3:-}
makefile="$source/packaging/openwrt/wg-client/Makefile"

# The -D words of "CMAKE_OPTIONS += \" and its continued lines.
options=$(awk '
    /^CMAKE_OPTIONS[ \t]*\+=/ { taking = 1 }
    taking {
        for (i = 1; i <= NF; i++)
            if ($i ~ /^-D/)
                print $i
        if ($NF != "\\")
            taking = 0
    }' "$makefile")
[ -n "$options" ] || { echo "no CMAKE_OPTIONS in $makefile" >&2; exit 1; }

rm -rf "$build"
mkdir -p "$build"
# shellcheck disable=SC2086 # one option a word
cmake -S "$source" -B "$build/cmake" -DCMAKE_INSTALL_PREFIX=/usr \
    ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} $options >"$build/configure.log"
cmake --build "$build/cmake" -j "${PACKAGE_JOBS:-2}" >"$build/build.log" 2>&1 || {
    tail -n 40 "$build/build.log" >&2
    exit 1
}
DESTDIR="$build/dest" cmake --install "$build/cmake" >"$build/install.log"
echo "$options" >"$build/options"
