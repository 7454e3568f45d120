// The command under valgrind's memcheck: no error, and no leak.
#include "run.h"

#include <gtest/gtest.h>

namespace {

TEST(memcheck, finds_no_error_and_no_leak) {
    // Rows of each packing path: shorter than a byte, narrow (inline), and wide. The
    // row lives until exit, but must stay reachable: a definite leak is an error.
    run_options options;
    options.prefix = {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                      "--errors-for-leak-kinds=definite"};
    for (int cols : {5, 61, 1001}) {
        const run_result result =
            run_blankpbm({"-gray", std::to_string(cols), "37"}, options);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_TRUE(same_bytes(result.out, expected_raw(cols, 37, fill::gray))) << cols;
    }
}

} // namespace
