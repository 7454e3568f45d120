// Runs the built blankpbm as a separate process and gathers what it did.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the command's standard output goes: a pipe that the test reads, /dev/full,
// nowhere (closed), or a fresh regular file that is read back when the command ends.
enum class output_to { pipe, dev_full, closed, file };

struct run_options {
    output_to out = output_to::pipe;
    bool nonblocking = false;             // the command's end of the pipe is O_NONBLOCK
    int read_delay_ms = 0;                // the reader starts this late, the pipe full
    int initial_pipe_size = 0;            // F_SETPIPE_SZ of the pipe first, when nonzero
    std::uint64_t file_size_limit = 0;    // RLIMIT_FSIZE when nonzero, SIGXFSZ ignored
    std::optional<std::string> argv0;     // the command's argv[0], when given
    std::vector<std::string> environment; // NAME=value added to the command's
    std::uint64_t keep_out = UINT64_MAX;  // bytes of stdout kept; the rest only counted
    std::uint64_t close_after = UINT64_MAX; // reader goes away after this many bytes
    std::uint64_t address_space = 0;        // RLIMIT_AS for the child when nonzero
    std::vector<std::string> prefix;        // runs the command under this, valgrind say
    bool count_bytes = false;               // tally every stdout byte by value
    int kill_after_seconds = 0;             // a command that hangs is killed then
    bool ignore_sigpipe = false;            // the command starts with SIGPIPE ignored
    int reopen = 0;    // nonzero: its end of the pipe opened again by name with these
                       // flags, O_RDWR (for reading too) or O_WRONLY (as a FIFO opened
                       // by name, which reports O_LARGEFILE among its flags)
    int add_flags = 0; // added to its end's flags (O_APPEND)
    std::size_t prefill = 0;  // bytes in the pipe before the command starts
    bool close_fails = false; // closing its stdout fails with EIO (x86-64 only)
};

struct run_result {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::uint64_t out_size = 0;
    std::array<std::uint64_t, 256> byte_counts{}; // when count_bytes is set
    std::string err;
    double seconds = 0;
    long max_rss_kib = 0;         // peak resident size of the child
    int pipe_size = 0;            // of the stdout pipe, at the last read
    std::size_t largest_read = 0; // from that pipe, reading up to 2 MiB at a time
};

run_result run_blankpbm(const std::vector<std::string> &args,
                        const run_options &options = {});

// The usage report, as every wrong command line gives it: the line that scripts
// match, then where to read more.
inline const std::string usage =
    "usage: blankpbm [-white|-black|-gray] <width> <height>\n"
    "Try 'blankpbm -help' for more information.\n";

// The first line of -help: the whole grammar, options included.
inline const std::string help_line =
    "usage: blankpbm [-white|-black|-gray] [-plain] [-quiet] <width> <height>\n";

// What a run must show when it fails: status 1, nothing on stdout, the message.
std::string describe(const run_result &result);

// Whether two outputs are the same bytes; when not, a few lines that say where they
// part and how long each is, never the images themselves, which may be megabytes.
testing::AssertionResult same_bytes(const std::string &got, const std::string &expected);

// The PBM image that a fill should give, built pixel by pixel.
enum class fill { white, black, gray };
std::string expected_raw(int cols, int rows, fill kind);
std::string expected_plain(int cols, int rows, fill kind);
