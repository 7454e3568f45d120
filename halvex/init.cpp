#include "halvex.h"
#include "internal.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#endif

const char *halvex_program_name = "blankpbm";
bool halvex_plain = false;

namespace {

const char *const help_text =
    "usage: blankpbm [-white|-black|-gray] <width> <height>\n"
    "\n"
    "Writes a blank bitmap of width x height pixels to standard output as a PBM image.\n"
    "\n"
    "  -white          every pixel white (the default)\n"
    "  -black          every pixel black\n"
    "  -gray, -grey    a checkerboard of single pixels, white in the top-left corner\n"
    "\n"
    "  -plain          write the plain (text) form of PBM instead of the raw form\n"
    "  -help, -h       show this help and exit\n"
    "  -version        show the version and exit\n"
    "\n"
    "Keywords may be shortened to two characters. Options may stand anywhere and\n"
    "may start with two dashes.\n";

// Writes text to standard output and ends the process, with status 0 only when
// every byte got out.
[[noreturn]] void print_and_exit(const char *text) {
    std::fputs(text, stdout);
    pm_close(stdout);
    std::exit(0);
}

} // namespace

void pbm_init(int *argcP, char *argv[]) {
#ifdef _WIN32
    // Image bytes must pass untranslated, here and in any stream opened later.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
#endif
    if (*argcP > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const char *slash = std::strrchr(argv[0], '/');
        halvex_program_name = slash != nullptr && slash[1] != '\0' ? slash + 1 : argv[0];
    }

    // The library's own options, taken out wherever they stand; the rest move down.
    int kept = 1;
    for (int argn = 1; argn < *argcP; ++argn) {
        const char *arg = argv[argn];
        if (std::strncmp(arg, "--", 2) == 0) ++arg;
        if (std::strcmp(arg, "-plain") == 0)
            halvex_plain = true;
        else if (std::strcmp(arg, "-help") == 0 || std::strcmp(arg, "-h") == 0)
            print_and_exit(help_text);
        else if (std::strcmp(arg, "-version") == 0)
            print_and_exit("blankpbm " HALVEX_VERSION "\n");
        else
            argv[kept++] = argv[argn];
    }
    if (*argcP > 0) {
        argv[kept] = nullptr;
        *argcP = kept;
    }
}
