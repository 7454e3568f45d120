/*
 * Runs the command in a child process under conditions a test chooses, and builds the images its
 * output is compared with. run_blankpbm makes the pipes and forks; the child sets up descriptors,
 * limits and environment and then executes the command, while the parent drains both pipes in one
 * poll loop, so neither can fill up and stall the command. Only after that does it collect the
 * exit status and resource use. The expected images are computed sample by sample, independently
 * of the command, and same_bytes reports where two outputs part.
 */
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#ifdef __x86_64__
// A seccomp filter under which close(1) fails with EIO, as a delayed write error
// shows on some file systems; everything else is allowed.
void make_closing_stdout_fail() {
    // The jump counts are relative to the next instruction, and each failed comparison must land
    // on the final ALLOW: from index 1, skipping 5 reaches index 7, as does skipping 3 from index
    // 3 and 1 from index 5. The architecture is checked first because system call numbers mean
    // something only for a given architecture.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel lets an unprivileged process install a filter only after it has given up gaining
    // privileges. Both settings survive exec, so they apply to the command.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(126);
}
#else
void make_closing_stdout_fail() {
    // The filter is written for x86-64 call numbers; elsewhere the child ends with 126 rather than
    // running the command without the fault the test asked for.
    _exit(126);
}
#endif

// In the child, a step that could not be made ends it at once with status 126 and
// a word on its standard error: otherwise the command would write into the test's
// own standard output, the log of whoever runs the suite.
void must(bool done, const char *what, int err_write) {
    if (done) return;
    const std::string message =
        std::string("test harness: cannot ") + what + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const auto written =
        write(err_write, message.data(), message.size());
    // _exit skips exit handlers and the flushing of stdio buffers, which after fork are copies of
    // the parent's and would be written twice.
    _exit(126);
}

// Does not return: it ends in exec or _exit. Standard output is set up first, while err_write is
// still open for must to report on.
[[noreturn]] void child(const std::vector<std::string> &argv, const run_options &options,
                        int out_write, int err_write, const char *out_file) {
    if (options.out == output_to::pipe) {
        if (options.reopen != 0) {
            // By name, as a FIFO is opened; this needs /proc.
            const std::string path = "/proc/self/fd/" + std::to_string(out_write);
            // Opening through /proc makes a new open file description with its own access mode,
            // which is how a test gets a pipe opened with O_RDWR. The flags set further down
            // therefore go on descriptor 1, after this step.
            const int reopened = open(path.c_str(), options.reopen);
            must(reopened >= 0 && dup2(reopened, 1) == 1, "reopen the pipe by its name",
                 err_write);
            close(reopened);
        } else {
            must(dup2(out_write, 1) == 1, "give the pipe as standard output", err_write);
        }
        if (options.nonblocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
        if (options.add_flags != 0)
            fcntl(1, F_SETFL, fcntl(1, F_GETFL) | options.add_flags);
    }
    if (options.out == output_to::file) {
        const int file = open(out_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        must(file >= 0 && dup2(file, 1) == 1, "open the output file", err_write);
        close(file);
    }
    if (options.out == output_to::dev_full) {
        const int full = open("/dev/full", O_WRONLY);
        must(full >= 0 && dup2(full, 1) == 1, "open /dev/full", err_write);
        close(full);
    }
    if (options.out == output_to::closed) close(1);
    // The pipes are close-on-exec, but a copy made by dup2 is not, so descriptors 1 and 2 stay
    // open in the command while the originals go.
    dup2(err_write, 2);
    close(out_write);
    close(err_write);
    // If standard output was closed above and standard input is open, this open gets descriptor 1,
    // the lowest free number; closing it after the dup2 leaves standard output closed again.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
    // An ignored signal stays ignored across exec, so the default is set explicitly rather than
    // inherited from whoever runs the tests.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.file_size_limit != 0) {
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // command.
        signal(SIGXFSZ, SIG_IGN);
    }
    // putenv keeps the pointer instead of copying the text; the strings belong to options, which
    // outlives the exec.
    for (const std::string &variable : options.environment)
        putenv(const_cast<char *>(variable.c_str()));
    if (options.address_space != 0) {
        const rlimit limit{options.address_space, options.address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.close_fails) make_closing_stdout_fail();
    std::vector<char *> raw;
    for (const std::string &arg : argv)
        raw.push_back(const_cast<char *>(arg.c_str()));
    raw.push_back(nullptr);
    // The program to run is taken from the real list before raw[0] is replaced, so argv0 changes
    // only the name the program sees. With a prefix, that program is the prefix's, not blankpbm.
    const std::string program = argv[0];
    if (options.argv0) raw[0] = const_cast<char *>(options.argv0->c_str());
    execvp(program.c_str(), raw.data());
    _exit(127);
}

// The contents of a file, whole.
std::string read_file(const char *path) {
    std::string contents;
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) throw std::runtime_error(std::string("cannot read ") + path);
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        contents.append(buffer, got);
    std::fclose(file);
    return contents;
}

} // namespace

// Runs the command once and returns what it wrote and how it ended. Failures of the setup in the
// parent throw; those the child detects show up as status 126, or 127 if exec failed.
run_result run_blankpbm(const std::vector<std::string> &args,
                        const run_options &options) {
    // One string made once: g++ 12 with link-time optimization takes a literal
    // pushed straight into the vector for an overread, and warns.
    static const std::string blankpbm = BLANKPBM_PATH;
    std::vector<std::string> argv = options.prefix;
    argv.push_back(blankpbm);
    argv.insert(argv.end(), args.begin(), args.end());

    // A writable array, because mkstemp replaces the X's in place; the child then opens the file
    // by that name.
    char out_file[] = "/tmp/blankpbm-test-XXXXXX";
    if (options.out == output_to::file) {
        const int fd = mkstemp(out_file);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        close(fd);
    }
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the read ends out of the command. If it held one itself, closing the
    // parent's would not make its writes fail.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (options.initial_pipe_size != 0 &&
        fcntl(out_pipe[0], F_SETPIPE_SZ, options.initial_pipe_size) < 0)
        throw std::runtime_error("F_SETPIPE_SZ failed");
    // Nobody reads yet and the write end is blocking, so prefill must fit the pipe's capacity or
    // this write waits forever. The size is therefore set before it.
    if (options.prefill > 0) {
        const std::string bytes(options.prefill, 'x');
        if (write(out_pipe[1], bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("prefill failed");
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) child(argv, options, out_pipe[1], err_pipe[1], out_file);
    // The parent must drop its write ends, or read would not report the end of the stream and the
    // loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.read_delay_ms > 0) poll(nullptr, 0, options.read_delay_ms);

    run_result result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    // Static because 2 MiB is a lot for a stack; calls share it, so they must not overlap in
    // threads. Its size also bounds largest_read.
    static char buffer[1 << 21];
    const auto deadline = start + std::chrono::seconds(options.kill_after_seconds);
    while (open_fds > 0) {
        int wait_ms = -1;
        if (options.kill_after_seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The deadline counts from before the fork, so read_delay_ms uses up part of it. A
            // killed command shows up as signal SIGKILL in the result.
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        if (poll(fds, 2, wait_ms) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (pollfd &p : fds) {
            if (p.fd < 0 || p.revents == 0) continue;
            const ssize_t got = read(p.fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(p.fd);
                // poll skips negative descriptors, so a finished stream stays in the array without
                // waking the loop.
                p.fd = -1;
                --open_fds;
                continue;
            }
            const auto size = static_cast<std::size_t>(got);
            if (p.fd == out_pipe[0]) {
                result.largest_read = std::max(result.largest_read, size);
                // Asked after each read, while the pipe is still open, so the last answer remains;
                // a command that writes nothing leaves the field at its initial value.
                result.pipe_size = fcntl(p.fd, F_GETPIPE_SZ);
            }
            if (p.fd == err_pipe[0]) {
                result.err.append(buffer, size);
                continue;
            }
            // Only the first keep_out bytes are stored, while out_size counts them all: with
            // keep_out 100 and a first read of 4096, 100 are kept and nothing from later reads.
            if (result.out_size < options.keep_out) {
                const std::uint64_t keep = options.keep_out - result.out_size;
                result.out.append(buffer, size < keep ? size : keep);
            }
            result.out_size += size;
            if (options.count_bytes)
                for (std::size_t i = 0; i < size; ++i)
                    ++result.byte_counts[static_cast<unsigned char>(buffer[i])];
            // Closing the read end early makes the command's next write fail with EPIPE, or raise
            // SIGPIPE. The check follows a whole read, so out_size may exceed close_after.
            if (result.out_size >= options.close_after) {
                close(p.fd);
                p.fd = -1;
                --open_fds;
            }
        }
    }
    for (const pollfd &p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, since it also gives this one child's resource use; an interrupted
    // wait is repeated.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.max_rss_kib = usage.ru_maxrss;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // The pipe carried nothing in this case, so the file supplies the output, read only once the
    // command has ended. It is kept whole, whatever keep_out says.
    if (options.out == output_to::file) {
        result.out = read_file(out_file);
        result.out_size = result.out.size();
        unlink(out_file);
    }
    return result;
}

// Gives a short report instead of letting the test library print two whole images. If one string
// is the beginning of the other, they part at its end: for abc against abcd that is byte 3, shown
// as (ends) against 64.
testing::AssertionResult same_bytes(const std::string &got, const std::string &expected) {
    if (got == expected) return testing::AssertionSuccess();
    const auto part = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
        got.begin());
    // Up to 16 bytes of each from where they part, in hex.
    const auto bytes = [part](const std::string &s) {
        std::string text;
        char hex[4];
        for (std::size_t i = part; i < s.size() && i < part + 16; ++i) {
            // The cast keeps bytes from 0x80 up from being sign-extended, which would print more
            // digits than the space, two digits and terminator that fit in hex.
            std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(s[i]));
            text += hex;
        }
        return text.empty() ? std::string(" (ends)") : text;
    };
    return testing::AssertionFailure()
           << got.size() << " bytes, " << expected.size()
           << " expected; they part at byte " << part << ":\n  got     " << bytes(got)
           << "\n  expected" << bytes(expected);
}

std::string describe(const run_result &result) {
    return "status " + std::to_string(result.status) + ", signal " +
           std::to_string(result.signal) + ", " + std::to_string(result.out_size) +
           " bytes out, stderr \"" + result.err + "\"";
}

namespace {

// Gray is a checkerboard with white at the top left: row 0 runs 0 1 0 1, row 1 runs 1 0 1 0.
bool black(fill kind, int r, int c) {
    return kind == fill::black || (kind == fill::gray && (r + c) % 2 == 1);
}

std::string header(const char *magic, int cols, int rows) {
    return magic + ("\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n");
}

} // namespace

// Packs eight samples to a byte, leftmost in the highest bit, and each row starts on a new byte
// with zero bits as padding. Gray at 5 columns gives 01010 and 10101, so the rows are 0x50 and
// 0xa8.
std::string expected_raw(int cols, int rows, fill kind) {
    std::string image = header("P4", cols, rows);
    for (int r = 0; r < rows; ++r) {
        std::string row((static_cast<std::size_t>(cols) + 7) / 8, '\0');
        for (int c = 0; c < cols; ++c)
            if (black(kind, r, c))
                row[static_cast<std::size_t>(c / 8)] |=
                    static_cast<char>(0x80 >> (c % 8));
        image += row;
    }
    return image;
}

std::string expected_plain(int cols, int rows, fill kind) {
    std::string image = header("P1", cols, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            image += black(kind, r, c) ? '1' : '0';
            // One condition for both breaks, so a row ending exactly at a multiple of 70 gets one
            // newline, not two.
            if (c % 70 == 69 || c == cols - 1) image += '\n';
        }
    return image;
}
