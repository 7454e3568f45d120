// What pbm_init takes from the command line for the rest of the library; not for
// programs.
#pragma once

#include <string_view>

// The name that prefixes every message. It need not end in a NUL ("/usr/bin/"
// names "bin"), so it is printed with "%.*s".
extern std::string_view halvex_program_name;

// Set by -plain: images go out in the plain form whatever form flag they get.
extern bool halvex_plain;
