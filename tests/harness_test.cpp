// The test harness itself: a failure must be told in a few lines, whatever the
// size of the images, and a command it could not set up must not write into the
// test's own output (the log of whoever runs the suite).
#include "run.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

TEST(harness, a_difference_is_told_in_a_few_lines) {
    std::string expected(20'000'000, '\x55');
    std::string got = expected;
    got[12'345'678] = '\x54';
    const testing::AssertionResult same = same_bytes(got, expected);
    ASSERT_FALSE(same);
    const std::string told = same.message();
    EXPECT_LT(told.size(), 300u) << told.substr(0, 300);
    EXPECT_NE(told.find("part at byte 12345678"), std::string::npos) << told;
    EXPECT_NE(told.find(" 54 55"), std::string::npos) << told;

    got.resize(100);
    EXPECT_LT(std::string(same_bytes(got, expected).message()).size(), 300u);
    EXPECT_TRUE(same_bytes(expected, expected));
}

TEST(harness, a_command_whose_output_cannot_be_set_up_does_not_run) {
    // Reopening a pipe as a directory fails, as reopening it by name does where
    // /proc is not mounted.
    run_options options;
    options.reopen = O_WRONLY | O_DIRECTORY;
    const run_result result = run_blankpbm({"-gray", "3001", "700"}, options);
    EXPECT_EQ(result.status, 126) << describe(result);
    EXPECT_EQ(result.out_size, 0u);
    EXPECT_NE(result.err.find("test harness: cannot reopen the pipe"), std::string::npos)
        << describe(result);
}

} // namespace
