#include "halvex.h"
#include "output.h"
#include "program.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#endif

std::string_view halvex_program_name;
bool halvex_plain = false;

namespace {

// What -help says of the library's own options, after the program's description.
constexpr const char *options_help =
    "  -plain          write the plain (text) form of PBM instead of the raw form\n"
    "  -quiet          accepted and changes nothing: only errors are ever printed\n"
    "  -help, -h       show this help and exit\n"
    "  -version        show the version and exit\n"
    "\n"
    "Options may stand anywhere among the arguments and may start with two dashes.\n";

// The last non-empty component of a path, or nothing when it has none. Windows
// also separates components with '\' and a drive's ':', and adds ".exe".
std::string_view last_component(std::string_view path) {
#ifdef _WIN32
    constexpr std::string_view separators = "/\\:";
#else
    constexpr std::string_view separators = "/";
#endif
    const std::size_t end = path.find_last_not_of(separators);
    if (end == std::string_view::npos) return {};
    path = path.substr(0, end + 1);
    const std::size_t start = path.find_last_of(separators);
    if (start != std::string_view::npos) path.remove_prefix(start + 1);
#ifdef _WIN32
    if (path.size() > 4 && _strnicmp(path.data() + path.size() - 4, ".exe", 4) == 0)
        path.remove_suffix(4);
#endif
    return path;
}

// Help and version go out as images do, so that a full non-blocking output is
// waited for and a failure is reported the same way; then the process ends, with
// status 0 only when every byte got out.
void print(std::string_view text) {
    output_bytes(stdout, text.data(), text.size());
}

[[noreturn]] void close_and_exit() {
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
    if (*argcP > 0 && argv[0] != nullptr) halvex_program_name = last_component(argv[0]);
    if (halvex_program_name.empty()) halvex_program_name = pm_program_name;

    // The library's own options, taken out wherever they stand; the rest move down.
    int kept = 1;
    for (int argn = 1; argn < *argcP; ++argn) {
        const char *arg = argv[argn];
        if (std::strncmp(arg, "--", 2) == 0) ++arg;
        if (std::strcmp(arg, "-plain") == 0) {
            halvex_plain = true;
        } else if (std::strcmp(arg, "-quiet") == 0) {
            // Scripts pass it to every image tool out of habit; there is nothing to
            // silence, as the library prints only errors, which -quiet never hides.
        } else if (std::strcmp(arg, "-help") == 0 || std::strcmp(arg, "-h") == 0) {
            print("usage: ");
            print(halvex_program_name);
            print(" ");
            print(pm_program_help);
            print("\n");
            print(options_help);
            close_and_exit();
        } else if (std::strcmp(arg, "-version") == 0) {
            print(halvex_program_name);
            print(" ");
            print(pm_program_version);
            print("\n");
            close_and_exit();
        } else {
            argv[kept++] = argv[argn];
        }
    }
    if (*argcP > 0) {
        argv[kept] = nullptr;
        *argcP = kept;
    }
}
