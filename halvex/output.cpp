#include "halvex.h"
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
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
// Windows counts in an unsigned int, which the buffer's size fits.
ssize_t write_part(int fd, const void *bytes, std::size_t count) {
    return _write(fd, bytes, static_cast<unsigned int>(count));
}

// Its descriptors never say "try again".
bool waited_for_room(int) {
    return false;
}
#else
ssize_t write_part(int fd, const void *bytes, std::size_t count) {
    return write(fd, bytes, count);
}

// A descriptor that its opener left non-blocking says "try again" when it is full:
// wait until it takes more. Whatever went wrong meanwhile, the next write reports.
bool waited_for_room(int fd) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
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
    while (left > 0) {
        const ssize_t written = write_part(fd, from, left);
        if (written > 0) {
            from += written;
            left -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && (errno == EINTR || waited_for_room(fd))) continue;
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
    // Never narrowed: a caller may have made it larger still.
    int pipe_size = fcntl(fd, F_GETPIPE_SZ);
    if (pipe_size < large_pipe) {
        fcntl(fd, F_SETPIPE_SZ, large_pipe);
        pipe_size = fcntl(fd, F_GETPIPE_SZ);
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
