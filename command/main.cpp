// blankpbm: writes a blank bitmap of the given size, white, black or a one-pixel
// checkerboard, as a PBM image on standard output.
#include "bitmap.h"
#include "number.h"

#include <blankpbm/version.h>
#include <halvex.h>

#include <cstdlib>

const char *const pm_program_name = "blankpbm";
// Frozen: scripts match this first line of the usage report to tell a wrong
// command line, so it stays as it is when options are added. The whole grammar,
// options included, is the first line of -help.
const char *const pm_program_usage = "[-white|-black|-gray] <width> <height>";
const char *const pm_program_version = BLANKPBM_VERSION;
const char *const pm_program_help =
    "[-white|-black|-gray] [-plain] [-quiet] <width> <height>\n"
    "\n"
    "Writes a blank bitmap of width x height pixels to standard output as a PBM image.\n"
    "Width and height are whole numbers from 1 to 2147483647.\n"
    "Text after a number's digits is ignored: 3px is 3, and 1e3 is 1.\n"
    "\n"
    "  -white          every pixel white (the default)\n"
    "  -black          every pixel black\n"
    "  -gray, -grey    a checkerboard of single pixels, white in the top-left corner\n"
    "\n"
    "Only the first argument may be a keyword, and it may be shortened to two\n"
    "characters.\n";

namespace {

// The number at argument argn, or the usage report when it is missing or is no
// number. A count below argn is treated as missing too, never read past.
int number_argument(int argc, char *argv[], int argn) {
    int value = 0;
    if (argn >= argc || !read_number(argv[argn], &value)) pm_usage(pm_program_usage);
    return value;
}

} // namespace

int main(int argc, char *argv[]) {
    pbm_init(&argc, argv);

    int argn = 1;
    bitmap_request request{.rows = 0, .cols = 0, .color = 0, .gray = false};

    // Only the first argument may be a fill keyword; a lone "-" is not one.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0') {
        if (pm_keymatch(argv[1], "-white", 2))
            request.color = 0;
        else if (pm_keymatch(argv[1], "-black", 2))
            request.color = 1;
        else if (pm_keymatch(argv[1], "-gray", 2) || pm_keymatch(argv[1], "-grey", 2))
            request.gray = true;
        else
            pm_usage(pm_program_usage);
        argn = 2;
    }

    request.cols = number_argument(argc, argv, argn++);
    request.rows = number_argument(argc, argv, argn++);
    if (argn != argc) pm_usage(pm_program_usage);

    if (request.rows < 1)
        pm_error("Number of rows must be positive.  You specified %d.", request.rows);
    if (request.cols < 1)
        pm_error("Number of columns must be positive.  You specified %d.", request.cols);

    write_bitmap(request);
    std::exit(0);
}
