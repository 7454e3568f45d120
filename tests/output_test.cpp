// Output into pipes as callers leave them: non-blocking, or of the default size,
// which a large image widens so that its reader gets large reads.
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(output, a_nonblocking_pipe_gets_the_whole_image) {
    // The reader starts late, so the pipe is full and says "try again" many times.
    for (fill kind : {fill::black, fill::gray}) {
        run_options options;
        options.nonblocking = true;
        options.read_delay_ms = 200;
        const run_result result = run_blankpbm(
            {kind == fill::gray ? "-gray" : "-black", "3001", "700"}, options);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_TRUE(result.out == expected_raw(3001, 700, kind));
    }
}

TEST(output, a_large_image_widens_its_pipe_and_fills_it) {
    // The reader starts late, so the pipe holds all the command could write; then
    // it is read in parts of up to 2 MiB, and a read gets more than the default
    // pipe could hold.
    run_options options;
    options.read_delay_ms = 500;
    const run_result large = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(large.status, 0) << describe(large);
    EXPECT_TRUE(large.out == expected_raw(3001, 7000, fill::gray));
    EXPECT_EQ(large.pipe_size, 1 << 20);
    EXPECT_GT(large.largest_read, std::size_t{1} << 16);

    // A small image leaves the pipe as it found it.
    const run_result small = run_blankpbm({"-gray", "500", "1000"}, options);
    EXPECT_EQ(small.status, 0) << describe(small);
    EXPECT_EQ(small.pipe_size, 1 << 16);
}

TEST(output, a_pipe_its_caller_made_larger_is_not_narrowed) {
    constexpr int larger = 1 << 22;
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    const bool allowed = fcntl(probe[0], F_SETPIPE_SZ, larger) == larger;
    close(probe[0]);
    close(probe[1]);
    if (!allowed) GTEST_SKIP() << "this system keeps pipes to 1 MiB for this user";
    run_options options;
    options.initial_pipe_size = larger;
    const run_result result = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_TRUE(result.out == expected_raw(3001, 7000, fill::gray));
    EXPECT_EQ(result.pipe_size, larger);
}

TEST(output, a_pipe_that_cannot_be_widened_is_no_error) {
    run_options options;
    options.environment = {"LD_PRELOAD=" FAULTS_PATH, "BLANKPBM_FAULT=pipe-size-refused"};
    options.read_delay_ms = 200;
    const run_result result = run_blankpbm({"-gray", "3001", "7000"}, options);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected_raw(3001, 7000, fill::gray));
    EXPECT_EQ(result.pipe_size, 1 << 16);
    EXPECT_LE(result.largest_read, std::size_t{1} << 16);
}

} // namespace
