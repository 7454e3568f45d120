// Loaded ahead of the C library into the command under test, to make the system
// fail in ways that are hard to bring about for real. BLANKPBM_FAULT chooses:
//   write-returns-zero  once 100000 bytes have gone to standard output, every
//                       write there returns 0 and takes nothing, as a broken
//                       device or file system may
//   pipe-size-refused   asking for a larger pipe fails with EPERM, as it does for
//                       a user over the system's limit
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool fault(const char *name) {
    const char *chosen = std::getenv("BLANKPBM_FAULT");
    return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

template <typename function> function real(const char *name) {
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, std::size_t count) {
    static const auto real_write =
        real<ssize_t (*)(int, const void *, std::size_t)>("write");
    static std::size_t passed = 0;
    if (fd != 1 || !fault("write-returns-zero")) return real_write(fd, data, count);
    if (passed >= 100000) return 0;
    const ssize_t written = real_write(fd, data, count);
    if (written > 0) passed += static_cast<std::size_t>(written);
    return written;
}

extern "C" int fcntl(int fd, int command, ...) {
    static const auto real_fcntl = real<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    if (command == F_SETPIPE_SZ && fault("pipe-size-refused")) {
        errno = EPERM;
        return -1;
    }
    return real_fcntl(fd, command, argument);
}
