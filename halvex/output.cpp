#include "output.h"
#include "halvex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#endif

unsigned char output_data[output_capacity_max];

namespace {

// Where narrow rows stop for any stream but a widened pipe.
constexpr unsigned char *default_narrow_end =
    output_data + output_capacity - narrow_row_bytes;

} // namespace

unsigned char *output_narrow_end = default_narrow_end;
unsigned char *output_next = output_data;
std::FILE *output_stream = nullptr;
std::FILE *raw_rows_stream = nullptr;

namespace {

#ifdef _WIN32
// Written with the system's own call: its C runtime reports a pipe whose reader has
// gone as EINVAL, and under wine loses the reason. The reasons a write of standard
// output meets, in the words the other platforms use.
ssize_t write_part(int fd, const void *bytes, std::size_t count) {
    DWORD written = 0;
    // The buffer's size fits a DWORD.
    if (WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), bytes,
                  static_cast<DWORD>(count), &written, nullptr))
        return static_cast<ssize_t>(written);
    switch (GetLastError()) {
    case ERROR_NO_DATA:            // the pipe is being closed (Windows)
    case ERROR_PIPE_NOT_CONNECTED: // it has no other end (wine)
    case ERROR_BROKEN_PIPE:
        errno = EPIPE;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_INVALID_HANDLE:
        errno = EBADF;
        break;
    default:
        errno = EIO;
    }
    return -1;
}

// Its descriptors never say "try again".
bool waited_for_room(int, unsigned) {
    return false;
}
#else
ssize_t write_part(int fd, const void *bytes, std::size_t count) {
    return write(fd, bytes, count);
}

// A descriptor that its opener left non-blocking says "try again" when it is full:
// wait until it takes more. Whatever went wrong meanwhile, the next write reports.
// Some descriptors are ready for poll yet still refuse: after the first of such
// refusals, a sleep that doubles from 50 us to 4 ms keeps the wait from spinning.
bool waited_for_room(int fd, unsigned refusals) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (refusals > 0) {
        const long micros = std::min(50L << std::min(refusals - 1, 7u), 4000L);
        const timespec pause{0, 1000 * micros};
        nanosleep(&pause, nullptr);
    }
    pollfd ready{fd, POLLOUT, 0};
    while (poll(&ready, 1, -1) < 0)
        if (errno != EINTR) pm_error("write error: %s", std::strerror(errno));
    return true;
}
#endif

} // namespace

void output_flush() {
    const unsigned char *from = output_data;
    auto left = static_cast<std::size_t>(output_next - output_data);
    // Emptied first: a failed write ends the process, and nothing may retry it.
    output_next = output_data;
    if (left == 0) return;
    const int fd = fileno(output_stream);
    unsigned refusals = 0; // "try again" since the last write that took bytes
    while (left > 0) {
        const ssize_t written = write_part(fd, from, left);
        if (written > 0) {
            from += written;
            left -= static_cast<std::size_t>(written);
            refusals = 0;
            continue;
        }
        if (written < 0 && (errno == EINTR || waited_for_room(fd, refusals++))) continue;
        // A write that takes nothing would take nothing again: the device is full.
        if (written == 0) errno = ENOSPC;
        pm_error("write error: %s", std::strerror(errno));
    }
}

void output_select(std::FILE *file) {
    if (file == output_stream) return;
    output_flush();
    output_stream = file;
    output_narrow_end = default_narrow_end;
    raw_rows_stream = nullptr;
}

void output_expect(std::uint64_t bytes) {
#ifdef F_SETPIPE_SZ
    // Through the default 64 KiB pipe every read a reader asks of a large image gets
    // 64 KiB at most, however much it asks for, and a reader that allocates for what
    // it asks pays for each. So a large image asks for a 1 MiB pipe, as far as the
    // system allows. Writes of a quarter of what the pipe holds keep it full while
    // the buffer stays in the processor's cache; whole-pipe writes measured slower.
    constexpr std::uint64_t default_pipe = std::uint64_t{1} << 16;
    constexpr int large_pipe = 1 << 20;
    const int fd = fileno(output_stream);
    struct stat status {};
    if (bytes <= default_pipe || fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // Open for reading too, it may have no reader at all (a FIFO its caller opened
    // read-write): what it holds is lost when the command ends, so it is not
    // made to hold more.
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) return;
    // Never narrowed: a caller may have made it larger still.
    int pipe_size = fcntl(fd, F_GETPIPE_SZ);
    if (pipe_size < large_pipe) {
        // The size it now holds, or a refusal that leaves it as it was.
        const int widened = fcntl(fd, F_SETPIPE_SZ, large_pipe);
        if (widened > 0) pipe_size = widened;
    }
    if (pipe_size / 4 > static_cast<int>(output_capacity))
        output_narrow_end =
            output_data +
            (std::min(static_cast<std::size_t>(pipe_size / 4), output_capacity_max) -
             narrow_row_bytes);
#else
    static_cast<void>(bytes);
#endif
}

void output_bytes(std::FILE *file, const void *bytes, std::size_t count) {
    output_select(file);
    const auto *from = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        const std::size_t room = output_space();
        const std::size_t part = count < room ? count : room;
        std::memcpy(output_next, from, part);
        output_next += part;
        from += part;
        count -= part;
    }
}

void pm_close(std::FILE *file) {
    if (file == output_stream) output_select(nullptr);
    if (std::fflush(file) != 0 || std::ferror(file) != 0)
        pm_error("write error: %s", std::strerror(errno));
    if (std::fclose(file) != 0)
        pm_error("error closing the output: %s", std::strerror(errno));
}
