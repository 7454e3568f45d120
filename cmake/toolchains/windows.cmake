# 64-bit Windows, with Debian's mingw-w64 cross compiler; linked statically so that
# wine runs it without mingw's libraries; with no link time in it, so that the same
# sources give the same file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
