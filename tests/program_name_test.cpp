// Messages, help and version name the command as it was started: the last
// non-empty component of argv[0], or blankpbm when that has none.
#include "run.h"

#include <blankpbm/version.h>
#include <gtest/gtest.h>

namespace {

// A text that names the command, as a command of this name gives it.
std::string renamed(std::string text, const std::string &name) {
    const std::string blankpbm = "blankpbm";
    for (std::size_t at = text.find(blankpbm); at != std::string::npos;
         at = text.find(blankpbm, at + name.size()))
        text.replace(at, blankpbm.size(), name);
    return text;
}

TEST(program_name, every_message_uses_the_name_it_was_started_by) {
    struct example {
        std::string argv0, name;
    };
    const example examples[] = {
        {"mkblank", "mkblank"},
        {"/opt/tools/mkblank", "mkblank"},
        {"tools//mkblank//", "mkblank"},
        {"/usr/bin/", "bin"},
        {"/", "blankpbm"},
        {"///", "blankpbm"},
        {"", "blankpbm"},
    };
    for (const example &e : examples) {
        SCOPED_TRACE("argv[0] '" + e.argv0 + "'");
        run_options options;
        options.argv0 = e.argv0;
        EXPECT_EQ(run_blankpbm({}, options).err, renamed(usage, e.name));
        EXPECT_EQ(run_blankpbm({"5", "0"}, options).err,
                  e.name + ": Number of rows must be positive.  You specified 0.\n");
        EXPECT_EQ(run_blankpbm({"0", "5"}, options).err,
                  e.name + ": Number of columns must be positive.  You specified 0.\n");
        const std::string first_line = renamed(help_line, e.name);
        EXPECT_EQ(run_blankpbm({"-help"}, options).out.substr(0, first_line.size()),
                  first_line);
        EXPECT_EQ(run_blankpbm({"-version"}, options).out,
                  e.name + " " BLANKPBM_VERSION "\n");
        run_options full = options;
        full.out = output_to::dev_full;
        EXPECT_EQ(run_blankpbm({"8", "8"}, full).err,
                  e.name + ": write error: No space left on device\n");
    }
}

} // namespace
