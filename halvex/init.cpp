#include "halvex.h"
#include "internal.h"

#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#endif

const char *halvex_program_name = "blankpbm";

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
}
