# Cross build for AArch64 Linux with Debian's cross compiler and the arm64
# multiarch libraries (scripts/setup-arm64.sh installs both). Test programs
# run under qemu's user-mode emulator and load the arm64 multiarch runtimes
# through /lib/ld-linux-aarch64.so.1, like on an arm64 system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: the arm64 libraries live in the host's own /usr, under the
# triplet's directory, so there is no separate sysroot to confine the search
# to; naming the library architecture is what keeps the x86-64 copies out.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must read the arm64 .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest and GoogleTest's test discovery start every test program through it.
# No -L prefix: with one, qemu 7.2 leaves every forked child spinning.
find_program(WG_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${WG_QEMU_AARCH64}")
