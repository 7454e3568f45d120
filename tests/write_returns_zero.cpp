// Loaded ahead of the C library into the command under test: once 100000 bytes
// have gone to standard output, every write there returns 0 and takes nothing, as
// a broken device or file system may.
#include <cstddef>
#include <dlfcn.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void *data, std::size_t count) {
    using write_function = ssize_t (*)(int, const void *, std::size_t);
    static const auto real = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
    static std::size_t passed = 0;
    if (fd != 1) return real(fd, data, count);
    if (passed >= 100000) return 0;
    const ssize_t written = real(fd, data, count);
    if (written > 0) passed += static_cast<std::size_t>(written);
    return written;
}
