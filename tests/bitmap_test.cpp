// The image bytes of each fill, at sizes that straddle byte, vector and buffer edges.
#include "run.h"

#include <gtest/gtest.h>

namespace {

const char *name(fill kind) {
    return kind == fill::white ? "-white" : kind == fill::black ? "-black" : "-gray";
}

TEST(bitmap, small_images_exactly) {
    struct example {
        std::vector<std::string> args;
        std::string image;
    };
    const example examples[] = {
        {{"1", "1"}, std::string("P4\n1 1\n\x00", 8)},
        {{"-black", "1", "1"}, "P4\n1 1\n\x80"},
        {{"-gray", "1", "1"}, std::string("P4\n1 1\n\x00", 8)},
        {{"-gray", "4", "3"}, "P4\n4 3\n\x50\xa0\x50"},
        {{"-gray", "1", "4"}, std::string("P4\n1 4\n\x00\x80\x00\x80", 11)},
        {{"-gray", "3", "1"}, "P4\n3 1\n\x40"},
        {{"-black", "9", "2"}, std::string("P4\n9 2\n\xff\x80\xff\x80")},
    };
    for (const example &e : examples) {
        const run_result result = run_blankpbm(e.args);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.out, e.image) << e.args[0];
    }
}

TEST(bitmap, every_fill_at_widths_around_each_boundary) {
    // Byte edges, the 16- and 32-sample packing steps, and longer rows with tails.
    const int widths[] = {1,  2,  7,  8,  9,  15, 16, 17,  23,  24,  31,  32,  33,
                          47, 48, 63, 64, 65, 95, 96, 127, 128, 129, 255, 257, 1001};
    for (fill kind : {fill::white, fill::black, fill::gray})
        for (int cols : widths)
            for (int rows : {1, 2, 5}) {
                const run_result result = run_blankpbm(
                    {name(kind), std::to_string(cols), std::to_string(rows)});
                ASSERT_EQ(result.status, 0) << describe(result);
                ASSERT_TRUE(same_bytes(result.out, expected_raw(cols, rows, kind)))
                    << name(kind) << " " << cols << " x " << rows;
            }
}

TEST(bitmap, rows_that_cross_the_output_buffer) {
    // Rows that end part way through the writer's buffer, and rows longer than it.
    const std::pair<int, int> sizes[] = {
        {1000, 2100}, {(1 << 20) + 3, 3}, {(1 << 21) + 8, 2}};
    for (fill kind : {fill::white, fill::black, fill::gray})
        for (auto [cols, rows] : sizes) {
            const run_result result =
                run_blankpbm({name(kind), std::to_string(cols), std::to_string(rows)});
            ASSERT_EQ(result.status, 0) << describe(result);
            ASSERT_TRUE(same_bytes(result.out, expected_raw(cols, rows, kind)))
                << name(kind) << " " << cols << " x " << rows;
        }
}

TEST(bitmap, rows_that_meet_the_output_buffer_edge) {
    // Every row path at the edge of the library's buffer: a row (or plain line)
    // that ends exactly on it, one that ends one byte before it, and one that would
    // end one byte past it. The buffer holds 128 KiB, or 256 KiB when a large image
    // goes into a pipe, which it then widens; the height's digits set the header's
    // length and so where the rows fall. The first three buffers are compared: a
    // file size limit cuts the file short, a reader of the pipe goes away.
    constexpr std::size_t file_buffer = std::size_t{1} << 17, pipe_buffer = 1 << 18;
    struct example {
        bool plain;
        int cols, rows;
        std::size_t buffer;
        std::size_t unit; // bytes of a row, or of a plain line
        std::size_t room; // left in the buffer after the last unit that fits
    };
    const example examples[] = {
        // Narrow raw rows, packed inline: eight bytes for 57 to 64 pixels.
        {false, 61, 100000000, file_buffer, 8, 0},
        {false, 61, 10000000, file_buffer, 8, 1},
        {false, 61, 1000000000, file_buffer, 8, 7},
        {false, 61, 100000000, pipe_buffer, 8, 0},
        {false, 61, 10000000, pipe_buffer, 8, 1},
        {false, 61, 1000000000, pipe_buffer, 8, 7},
        // Wide raw rows, which are split at the edge.
        {false, 65, 1000000, file_buffer, 9, 0},
        {false, 65, 100000, file_buffer, 9, 1},
        {false, 65, 10000000, file_buffer, 9, 8},
        {false, 89, 100000000, pipe_buffer, 12, 0},
        {false, 89, 10000000, pipe_buffer, 12, 1},
        {false, 89, 1000000000, pipe_buffer, 12, 11},
        // Plain lines, which never cross it.
        {true, 53, 1000000, file_buffer, 54, 0},
        {true, 53, 100000, file_buffer, 54, 1},
        {true, 53, 10000000, file_buffer, 54, 53},
        {true, 47, 100000000, pipe_buffer, 48, 0},
        {true, 47, 10000000, pipe_buffer, 48, 1},
        {true, 47, 1000000000, pipe_buffer, 48, 47},
    };
    for (const example &e : examples) {
        const std::string header = (e.plain ? "P1\n" : "P4\n") + std::to_string(e.cols) +
                                   " " + std::to_string(e.rows) + "\n";
        ASSERT_EQ((e.buffer - header.size()) % e.unit, e.room) << header;
        const std::size_t compared = 3 * e.buffer;
        run_options options;
        if (e.buffer == file_buffer) {
            options.out = output_to::file;
            options.file_size_limit = compared;
        } else {
            options.keep_out = options.close_after = compared;
        }
        std::vector<std::string> args = {"-gray", std::to_string(e.cols),
                                         std::to_string(e.rows)};
        if (e.plain) args.push_back("-plain");
        const run_result result = run_blankpbm(args, options);
        // Rows of the same width are the same whatever the height: a short image
        // gives the rows, the header is the tall one's.
        const int drawn = static_cast<int>(compared / e.unit) + 2;
        const std::string small = e.plain ? expected_plain(e.cols, drawn, fill::gray)
                                          : expected_raw(e.cols, drawn, fill::gray);
        const std::string expected =
            header + small.substr(small.find('\n', 3) + 1, compared - header.size());
        ASSERT_EQ(result.out.size(), expected.size()) << describe(result);
        EXPECT_TRUE(same_bytes(result.out, expected)) << header;
    }
}

TEST(bitmap, memory_does_not_grow_with_the_height) {
    run_options count_only;
    count_only.keep_out = 0;
    const run_result short_image = run_blankpbm({"-gray", "100", "10"}, count_only);
    const run_result tall_image = run_blankpbm({"-gray", "100", "3000000"}, count_only);
    ASSERT_EQ(tall_image.status, 0) << describe(tall_image);
    EXPECT_EQ(tall_image.out_size,
              std::string("P4\n100 3000000\n").size() + 13u * 3000000u);
    EXPECT_LT(tall_image.max_rss_kib - short_image.max_rss_kib, 1024);
}

} // namespace
