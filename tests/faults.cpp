// Loaded ahead of the C library into the command under test, to make the system
// fail in ways that are hard to bring about for real. BLANKPBM_FAULT chooses:
//   write-returns-zero  once 100000 bytes have gone to standard output, every
//                       write there returns 0 and takes nothing, as a broken
//                       device or file system may
//   pipe-size-refused   asking for a larger pipe fails with EPERM, as it does for
//                       a user over the system's limit; a write to standard output
//                       of more than the 128 KiB of an unwidened pipe's writes is
//                       one sized for a pipe it did not get, and ends the writer
//                       with status 97
//   pipe-claims-4mib    standard output's pipe says it holds 4 MiB, as one that its
//                       caller widened would, until its size is set
//   write-refused-while-ready
//                       for 300 ms from the first write to standard output, every
//                       write there says "try again" though poll says it may go on,
//                       as some devices do; a writer that tries more than 1000 times
//                       in that while is spinning, and is ended with status 98
//   fsync-fails         fsync fails with EIO, as a disk that could not take the data
//   fsync-pauses        the first fsync makes the file BLANKPBM_PAUSED names and
//                       waits, up to 30 s, until it is removed: a moment in which a
//                       test changes what the program works on
// Several, separated by commas, hold together.
#include <cerrno>
#include <chrono>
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
    const std::size_t length = std::strlen(name);
    for (const char *at = chosen; at != nullptr && *at != '\0';) {
        const char *end = std::strchr(at, ',');
        const std::size_t size =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, name, length) == 0) return true;
        at = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

template <typename function> function real(const char *name) {
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

// True while writes are refused: for 300 ms from the first call. Past 1000 calls in
// that while the writer is taken to be spinning, and ended.
bool refusing() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    static int refused = 0;
    if (clock::now() - start > std::chrono::milliseconds(300)) return false;
    if (++refused > 1000) {
        static const char message[] = "faults: more than 1000 writes refused in 300 ms\n";
        [[maybe_unused]] const ssize_t said = ::write(2, message, sizeof message - 1);
        _exit(98);
    }
    return true;
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, std::size_t count) {
    static const auto real_write =
        real<ssize_t (*)(int, const void *, std::size_t)>("write");
    static std::size_t passed = 0;
    if (fd == 1 && count > (std::size_t{1} << 17) && fault("pipe-size-refused")) {
        static const char message[] =
            "faults: a write sized for a pipe that was refused\n";
        [[maybe_unused]] const ssize_t said = ::write(2, message, sizeof message - 1);
        _exit(97);
    }
    if (fd == 1 && fault("write-refused-while-ready") && refusing()) {
        errno = EAGAIN;
        return -1;
    }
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
    static bool size_set = false;
    if (fd == 1 && fault("pipe-claims-4mib")) {
        if (command == F_SETPIPE_SZ) size_set = true;
        if (command == F_GETPIPE_SZ && !size_set) return 1 << 22;
    }
    return real_fcntl(fd, command, argument);
}

extern "C" int fsync(int fd) {
    if (fault("fsync-fails")) {
        errno = EIO;
        return -1;
    }
    static bool paused = false;
    const char *mark = std::getenv("BLANKPBM_PAUSED");
    if (!paused && mark != nullptr && fault("fsync-pauses")) {
        paused = true;
        close(open(mark, O_WRONLY | O_CREAT, 0644));
        for (int waited = 0; waited < 3000 && access(mark, F_OK) == 0; ++waited)
            usleep(10000);
    }
    return real<int (*)(int)>("fsync")(fd);
}
