// The library's own options: -plain, -help and -version, wherever they stand.
#include "run.h"

#include <blankpbm/version.h>
#include <gtest/gtest.h>

namespace {

// Each row runs the command and compares its whole standard output with expected_plain, which
// breaks lines every 70 samples and at the end of each image row. The widths sit around that
// break: 70 columns give one full line with a single newline, 71 give a line of 70 and a line of
// 1, and 140 give two full lines with no empty line after them.
TEST(options, plain_form_exactly) {
    struct example {
        std::vector<std::string> args;
        int cols, rows;
        fill kind;
    };
    // Lines of 70 and the rows around them; the option before, among and after the
    // other arguments, with one dash or two.
    const example examples[] = {
        {{"3", "2", "-plain"}, 3, 2, fill::white},
        {{"-plain", "-black", "3", "2"}, 3, 2, fill::black},
        {{"-gray", "--plain", "75", "3"}, 75, 3, fill::gray},
        {{"-g", "1", "-plain", "4"}, 1, 4, fill::gray},
        {{"-plain", "-b", "69", "2", "-plain"}, 69, 2, fill::black},
        {{"-plain", "-gray", "70", "3"}, 70, 3, fill::gray},
        {{"-plain", "-gray", "71", "3"}, 71, 3, fill::gray},
        {{"-plain", "-gray", "140", "2"}, 140, 2, fill::gray},
        {{"-plain", "-black", "141", "2"}, 141, 2, fill::black},
        {{"-plain", "-gray", "3000", "50"}, 3000, 50, fill::gray},
        {{"-quiet", "-plain", "-b", "3", "2"}, 3, 2, fill::black},
        {{"-gray", "--plain", "75", "-quiet", "3"}, 75, 3, fill::gray},
    };
    for (const example &e : examples) {
        const run_result result = run_blankpbm(e.args);
        // EXPECT rather than ASSERT, so one failing example does not hide the results of those
        // after it.
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(result.out, expected_plain(e.cols, e.rows, e.kind)))
            << e.cols << " x " << e.rows << ":\n"
            << result.out.substr(0, 300);
    }
}

// At 7001 columns, each image row takes 100 full lines and one of a single sample, so line breaks
// fall at shifting places in the output as the 571 rows go by.
TEST(options, plain_lines_stay_within_70_characters_across_the_buffer) {
    // 4 000 000 samples, far more than one output buffer holds.
    const run_result result = run_blankpbm({"-plain", "-gray", "7001", "571"});
    ASSERT_EQ(result.status, 0) << describe(result);
    // This must stop the test on a difference, because the scan below relies on the final newline.
    // Without one, find would give npos, end + 1 would wrap to 0, and the loop would start again
    // from the beginning forever.
    ASSERT_TRUE(same_bytes(result.out, expected_plain(7001, 571, fill::gray)));
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < result.out.size(); start = end + 1) {
        end = result.out.find('\n', start);
        longest = std::max(longest, end - start);
    }
    // Equality also shows that full lines occur; an upper bound alone would pass if lines were
    // broken too early.
    EXPECT_EQ(longest, 70u);
}

// Only the start of the output is compared here, since starts_with holds just the first line of
// the help. The rows include help asked for among arguments that are otherwise unusable, such as
// -x y z, which must still succeed.
TEST(options, help_and_version_print_and_succeed) {
    struct example {
        std::vector<std::string> args;
        std::string starts_with;
    };
    const example examples[] = {
        {{"-help"}, help_line},
        {{"--help"}, help_line},
        {{"-h"}, help_line},
        {{"--h"}, help_line},
        {{"3", "-h", "2"}, help_line},
        {{"-x", "y", "z", "--help"}, help_line},
        {{"-version"}, "blankpbm " BLANKPBM_VERSION "\n"},
        {{"--version", "-gray", "1", "1"}, "blankpbm " BLANKPBM_VERSION "\n"},
        {{"-quiet", "-help"}, help_line},
        {{"-version", "-quiet"}, "blankpbm " BLANKPBM_VERSION "\n"},
    };
    for (const example &e : examples) {
        const run_result result = run_blankpbm(e.args);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.substr(0, e.starts_with.size()), e.starts_with) << e.args[0];
    }
    // The rest of the help is checked only for the words it must mention, so its wording and
    // layout can change without touching this test.
    const run_result help = run_blankpbm({"-help"});
    for (const char *word : {"-white", "-black", "-gray", "-grey", "-plain", "-quiet",
                             "-version", "2147483647", "3px is 3, and 1e3 is 1"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(run_blankpbm({"-version"}).out, "blankpbm " BLANKPBM_VERSION "\n");
}

// Writes to /dev/full fail with ENOSPC, so even these short texts must report the failed write and
// exit with status 1 instead of claiming success.
TEST(options, help_that_cannot_be_written_fails) {
    for (const char *option : {"-help", "-version"}) {
        run_options options;
        options.out = output_to::dev_full;
        const run_result result = run_blankpbm({option}, options);
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_EQ(result.err, "blankpbm: write error: No space left on device\n");
    }
}

// Most rows misspell an option. The bare -plain and -quiet rows are spelled correctly but leave no
// dimensions once taken out, and 3 -plain leaves only one. In 3 2 -black the colour stands where
// it is not accepted, after the numbers.
TEST(options, near_misses_are_not_options) {
    // Not taken by the library, so the command line reads them as before.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-Plain", "3", "2"},
                                               {"-pla", "3", "2"},
                                               {"-plainx", "3", "2"},
                                               {"--plain=1", "3", "2"},
                                               {"---plain", "3", "2"},
                                               {"-v", "3", "2"},
                                               {"-hel", "3", "2"},
                                               {"3", "2", "-black"},
                                               {"-plain"},
                                               {"-quie", "3", "2"},
                                               {"-Quiet", "3", "2"},
                                               {"-quietly", "3", "2"},
                                               {"---quiet", "3", "2"},
                                               {"-q", "3", "2"},
                                               {"-quiet"},
                                               {"3", "-plain"}}) {
        const run_result result = run_blankpbm(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, usage) << args[0];
        // A refused command line must leave standard output empty, so that a caller does not
        // receive part of an image.
        EXPECT_EQ(result.out_size, 0u);
    }
}

} // namespace
