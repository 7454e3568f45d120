# 64-bit Arm Linux, with Debian's cross compiler; linked statically (and, as the
# native build, position-independent) so that qemu-user runs it without the
# target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(BLANKPBM_STATIC ON CACHE BOOL "Link statically")
