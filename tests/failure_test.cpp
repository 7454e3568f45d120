// Failures are loud, prompt and clean: a lost output, a row that cannot be had, and
// the largest sizes that are allowed.
#include "run.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// An image that would take minutes to write: a failure must not wait for it.
const std::vector<std::string> huge = {"-gray", "100000", "100000"};
constexpr int prompt_seconds = 10;

TEST(output_failure, full_device_and_closed_output_end_with_the_cause) {
    struct example {
        output_to out;
        std::string message;
    };
    const example examples[] = {
        {output_to::dev_full, "blankpbm: write error: No space left on device\n"},
        {output_to::closed, "blankpbm: write error: Bad file descriptor\n"},
    };
    for (const example &e : examples)
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"8", "8"}, huge}) {
            run_options options;
            options.out = e.out;
            const run_result result = run_blankpbm(args, options);
            EXPECT_EQ(result.status, 1) << describe(result);
            EXPECT_EQ(result.err, e.message);
            EXPECT_LT(result.seconds, prompt_seconds) << args[0];
        }
}

TEST(output_failure, a_write_that_takes_nothing_ends_the_command) {
    // Retried, it would take nothing again, for ever: a full device, as other tools
    // read it.
    run_options options;
    options.environment = {"LD_PRELOAD=" FAULTS_PATH,
                           "BLANKPBM_FAULT=write-returns-zero"};
    options.kill_after_seconds = 2 * prompt_seconds;
    const run_result result = run_blankpbm(huge, options);
    EXPECT_EQ(result.status, 1) << describe(result);
    EXPECT_EQ(result.err, "blankpbm: write error: No space left on device\n");
    EXPECT_LT(result.seconds, prompt_seconds);
}

TEST(output_failure, a_reader_that_goes_away_ends_the_command_promptly) {
    // Killed by SIGPIPE as a filter is; a write error where its caller ignores
    // SIGPIPE. Also while the command waits for a non-blocking pipe to take more.
    for (bool ignore_sigpipe : {false, true})
        for (bool nonblocking : {false, true}) {
            run_options options;
            options.close_after = 100;
            options.nonblocking = nonblocking;
            options.read_delay_ms = nonblocking ? 200 : 0;
            options.ignore_sigpipe = ignore_sigpipe;
            options.kill_after_seconds = 2 * prompt_seconds;
            const run_result result = run_blankpbm(huge, options);
            if (ignore_sigpipe) {
                EXPECT_EQ(result.status, 1) << describe(result);
                EXPECT_EQ(result.err, "blankpbm: write error: Broken pipe\n");
            } else {
                EXPECT_EQ(result.signal, SIGPIPE) << describe(result);
                EXPECT_EQ(result.err, "");
            }
            EXPECT_LT(result.seconds, prompt_seconds);
        }
}

TEST(output_failure, a_close_of_standard_output_that_fails_is_reported) {
    // Some file systems report a write error only when the file is closed.
#ifndef __x86_64__
    GTEST_SKIP() << "the seccomp filter that makes close fail is written for x86-64";
#endif
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-gray", "8", "8"},
          std::vector<std::string>{"-help"}}) {
        run_options options;
        options.close_fails = true;
        const run_result result = run_blankpbm(args, options);
        EXPECT_EQ(result.status, 1) << describe(result);
        EXPECT_EQ(result.err, "blankpbm: error closing the output: Input/output error\n");
    }
}

TEST(output_failure, a_short_write_is_finished_or_its_failure_reported) {
    // Under a file size limit the write that reaches it is cut short; the rest must
    // still be written, and that fails. An image that just fits is whole.
    const std::string image = expected_raw(1000, 2000, fill::gray);
    for (std::uint64_t limit : {std::uint64_t{200000}, std::uint64_t{image.size()}}) {
        run_options options;
        options.out = output_to::file;
        options.file_size_limit = limit;
        const run_result result = run_blankpbm({"-gray", "1000", "2000"}, options);
        if (limit < image.size()) {
            EXPECT_EQ(result.status, 1) << describe(result);
            EXPECT_EQ(result.err, "blankpbm: write error: File too large\n");
            EXPECT_TRUE(same_bytes(result.out, image.substr(0, limit)));
        } else {
            EXPECT_EQ(result.status, 0) << describe(result);
            EXPECT_TRUE(same_bytes(result.out, image));
        }
    }
}

TEST(memory, a_row_that_cannot_be_had_is_reported_not_a_crash) {
#ifdef BLANKPBM_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    run_options options;
    options.address_space = std::uint64_t{512} << 20;
    const run_result result = run_blankpbm({"2147483000", "1"}, options);
    EXPECT_EQ(result.status, 1) << describe(result);
    EXPECT_EQ(result.err,
              "blankpbm: out of memory allocating a row of 2147483000 bytes\n");
    EXPECT_EQ(result.out_size, 0u);
}

// 2147483647 samples make 268435456 bytes, the last with one unused bit; every
// byte is counted by value as it arrives, none is held. The checkerboard's row is
// read from a pattern one sample longer, a count past the int range. A case a fill,
// so that ctest can run the three side by side.
struct widest_row {
    const char *keyword;
    unsigned char full, last; // every byte but the last, and the last
};

class the_widest_row : public testing::TestWithParam<widest_row> {};

TEST_P(the_widest_row, streams_exactly) {
    const widest_row &e = GetParam();
    run_options options;
    options.keep_out = 64;
    options.count_bytes = true;
    const run_result result = run_blankpbm({e.keyword, "2147483647", "1"}, options);
    ASSERT_EQ(result.status, 0) << describe(result);
    const std::string header = "P4\n2147483647 1\n";
    EXPECT_EQ(result.out.substr(0, header.size()), header);
    EXPECT_EQ(result.out_size, header.size() + 268435456u);
    if (e.full == e.last) {
        EXPECT_EQ(result.byte_counts[e.full], 268435456u);
    } else {
        EXPECT_EQ(result.byte_counts[e.full], 268435455u);
        EXPECT_EQ(result.byte_counts[e.last], 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(memory, the_widest_row,
                         testing::Values(widest_row{"-white", 0x00, 0x00},
                                         widest_row{"-black", 0xff, 0xfe},
                                         widest_row{"-gray", 0x55, 0x54}),
                         [](const testing::TestParamInfo<widest_row> &info) {
                             return std::string(info.param.keyword + 1);
                         });

TEST(memory, the_tallest_image_has_the_right_header) {
    // 2147483647 rows would take a long while; the header and the first rows show
    // that the height passes through whole.
    run_options options;
    options.keep_out = 64;
    options.close_after = 1 << 20;
    const run_result result = run_blankpbm({"-gray", "1", "2147483647"}, options);
    EXPECT_EQ(result.out.substr(0, 20),
              std::string("P4\n1 2147483647\n\x00\x80\x00\x80", 20));
    EXPECT_GE(result.out_size, 1u << 20);
}

} // namespace
