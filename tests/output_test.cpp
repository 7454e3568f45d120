// Output into pipes as callers leave them: non-blocking, or of the default size,
// which a large image widens so that its reader gets large reads.
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(output, a_nonblocking_pipe_gets_the_whole_image) {
    // The reader starts late, and the image is several times what even a widened
    // pipe holds, so the pipe is full and says "try again" many times.
    for (fill kind : {fill::black, fill::gray}) {
        run_options options;
        options.nonblocking = true;
        options.read_delay_ms = 200;
        const run_result result = run_blankpbm(
            {kind == fill::gray ? "-gray" : "-black", "3001", "20000"}, options);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_TRUE(same_bytes(result.out, expected_raw(3001, 20000, kind)));
    }
}

TEST(output, help_and_version_wait_for_a_full_nonblocking_pipe) {
    // The pipe is full before the command starts; its reader comes later.
    for (const char *option : {"-help", "-version"}) {
        run_options options;
        options.nonblocking = true;
        options.prefill = std::size_t{1} << 16;
        options.read_delay_ms = 200;
        const run_result result = run_blankpbm({option}, options);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.out.substr(0, options.prefill),
                  std::string(options.prefill, 'x'));
        EXPECT_EQ(result.out.substr(options.prefill), run_blankpbm({option}).out);
    }
}

TEST(output, a_device_that_stays_unready_is_waited_for_without_spinning) {
    // poll says it may take more, yet every write says "try again" for a while; a
    // writer that spins is ended by the preloaded library.
    run_options options;
    options.environment = {"LD_PRELOAD=" FAULTS_PATH,
                           "BLANKPBM_FAULT=write-refused-while-ready"};
    const run_result result = run_blankpbm({"-gray", "1001", "3001"}, options);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_TRUE(same_bytes(result.out, expected_raw(1001, 3001, fill::gray)));
}

TEST(output, a_large_image_widens_its_pipe_and_fills_it) {
    // The reader starts late, so the pipe holds all the command could write; then
    // it is read in parts of up to 2 MiB, and a read gets more than the default
    // pipe could hold.
    run_options options;
    options.read_delay_ms = 500;
    const run_result large = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(large.status, 0) << describe(large);
    EXPECT_TRUE(same_bytes(large.out, expected_raw(3001, 7000, fill::gray)));
    EXPECT_EQ(large.pipe_size, 1 << 20);
    EXPECT_GT(large.largest_read, std::size_t{1} << 16);

    // A small image leaves the pipe as it found it.
    const run_result small = run_blankpbm({"-gray", "500", "1000"}, options);
    EXPECT_EQ(small.status, 0) << describe(small);
    EXPECT_EQ(small.pipe_size, 1 << 16);
}

TEST(output, only_an_image_larger_than_the_default_pipe_widens_it) {
    // Whole images, header included, of exactly 64 KiB and one byte more.
    struct example {
        std::vector<std::string> args;
        int pipe_size;
    };
    const example examples[] = {
        {{"8", "65525"}, 1 << 16},
        {{"8", "65526"}, 1 << 20},
        {{"-plain", "4", "13105"}, 1 << 16},
        {{"-plain", "5", "10921"}, 1 << 20},
    };
    for (const example &e : examples) {
        const run_result result = run_blankpbm(e.args);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.pipe_size, e.pipe_size) << e.args[0] << " " << e.args[1];
    }
    EXPECT_EQ(expected_raw(8, 65525, fill::white).size(), 65536u);
    EXPECT_EQ(expected_raw(8, 65526, fill::white).size(), 65537u);
    EXPECT_EQ(expected_plain(4, 13105, fill::white).size(), 65536u);
    EXPECT_EQ(expected_plain(5, 10921, fill::white).size(), 65537u);
}

TEST(output, a_write_only_pipe_is_widened_whatever_else_its_flags_say) {
    // Only the access mode counts: a pipe open for writing alone is widened, also
    // when its flags carry more; one open for reading too is not a plain pipe to a
    // reader (what it holds is lost when its last writer ends), and is left as is.
    struct example {
        const char *what;
        int reopen;
        int add_flags;
        bool nonblocking;
        int pipe_size;
    };
    const example examples[] = {
        {"plain", 0, 0, false, 1 << 20},
        {"non-blocking", 0, 0, true, 1 << 20},
        {"appending", 0, O_APPEND, false, 1 << 20},
        {"a FIFO opened by name", O_WRONLY, 0, false, 1 << 20},
        {"open for reading too", O_RDWR, 0, false, 1 << 16},
    };
    for (const example &e : examples) {
        run_options options;
        options.reopen = e.reopen;
        options.add_flags = e.add_flags;
        options.nonblocking = e.nonblocking;
        const run_result result = run_blankpbm({"-gray", "3001", "7000"}, options);
        EXPECT_EQ(result.status, 0) << e.what << ": " << describe(result);
        EXPECT_TRUE(same_bytes(result.out, expected_raw(3001, 7000, fill::gray)))
            << e.what;
        EXPECT_EQ(result.pipe_size, e.pipe_size) << e.what;
    }
}

TEST(output, a_pipe_that_says_it_is_larger_is_not_narrowed) {
    // Decided on what the pipe says of itself, so no system needs to allow a pipe
    // of 4 MiB: the preloaded library has it say so, until its size is set.
    run_options options;
    options.environment = {"LD_PRELOAD=" FAULTS_PATH, "BLANKPBM_FAULT=pipe-claims-4mib"};
    const run_result result = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_TRUE(same_bytes(result.out, expected_raw(3001, 7000, fill::gray)));
    EXPECT_EQ(result.pipe_size, 1 << 16);
}

TEST(output, a_pipe_its_caller_made_larger_is_not_narrowed) {
    // A real pipe of 4 MiB where this system lets its user make one; elsewhere (most
    // systems keep a user's pipes to 1 MiB) the preloaded library stands in for it,
    // saying the pipe holds 4 MiB, as such a pipe would, until its size is set.
    constexpr int larger = 1 << 22;
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    const bool allowed = fcntl(probe[0], F_SETPIPE_SZ, larger) == larger;
    close(probe[0]);
    close(probe[1]);
    run_options options;
    if (allowed)
        options.initial_pipe_size = larger;
    else
        options.environment = {"LD_PRELOAD=" FAULTS_PATH,
                               "BLANKPBM_FAULT=pipe-claims-4mib"};
    const run_result result = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_TRUE(same_bytes(result.out, expected_raw(3001, 7000, fill::gray)));
    EXPECT_EQ(result.pipe_size, allowed ? larger : 1 << 16)
        << (allowed ? "a real pipe of 4 MiB" : "a pipe that says it holds 4 MiB");
}

TEST(output, a_pipe_that_cannot_be_widened_is_no_error) {
    // Its writes stay those of an unwidened pipe: the preloaded library ends a
    // writer that writes more at once.
    run_options options;
    options.environment = {"LD_PRELOAD=" FAULTS_PATH, "BLANKPBM_FAULT=pipe-size-refused"};
    options.read_delay_ms = 200;
    const run_result result = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_bytes(result.out, expected_raw(3001, 7000, fill::gray)));
    EXPECT_EQ(result.pipe_size, 1 << 16);
    EXPECT_LE(result.largest_read, std::size_t{1} << 16);
}

} // namespace
