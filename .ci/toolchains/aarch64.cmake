# 64-bit Arm Linux, with Debian's cross compiler; linked statically, and position-
# independent as the native build is, so that qemu-user runs it without the
# target's libraries and the release's binary is as hardened as the others.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static-pie)
