// halvex: the small image library that blankpbm writes its bitmaps through.
//
// Every failure ends the process inside the library with a message on standard
// error and exit status 1; no call hands an error back to its caller.
#pragma once

#include <cstdio>

// The program that uses halvex defines these four, which the library prints: its
// name, for when argv[0] names nothing; its usage grammar, which it also passes to
// pm_usage; what -help prints after "usage: <name> ", which is the whole grammar,
// the library's options included, then what the program does, before the help on
// those options; what -version prints after the name.
extern const char *const pm_program_name;
extern const char *const pm_program_usage;
extern const char *const pm_program_help;
extern const char *const pm_program_version;

// Starts the library: takes the program's name for messages from the last
// component of argv[0], and takes the library's own options out of the argument
// vector, wherever they stand, moving later entries down and lowering *argcP. The
// options, with one dash or two: -plain (images in the plain form), -quiet (which
// changes nothing: the library prints only errors), -help or -h,
// and -version (each prints to standard output and ends the process).
void pbm_init(int *argcP, char *argv[]);

// Nonzero when str is a prefix of keyword at least minchars long, letters compared
// without regard to case; one extra leading '-' is accepted ("--black").
int pm_keymatch(const char *str, const char *keyword, int minchars);

// "usage: <program> <usage>" on standard error and, on a line of its own, where to
// find more ("Try '<program> -help' for more information."), then exit status 1.
[[noreturn]] void pm_usage(const char *usage);

// "<program>: <message>" on standard error, then exit status 1.
[[noreturn]] void pm_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A row of cols elements of size bytes each. Never returns without one.
unsigned char *pm_allocrow(int cols, int size);

// Writes the PBM header. With forceplain 0 the form is raw ("P4") unless the
// program was started with -plain ("P1"); header and rows must get the same flag.
void pbm_writepbminit(std::FILE *file, int cols, int rows, int forceplain);

// Writes one row of cols samples, each 0 (white) or 1 (black).
void pbm_writepbmrow(std::FILE *file, const unsigned char *row, int cols, int forceplain);

// Writes out what is buffered for the stream and closes it; a failure of either is
// reported, so that a lost image never ends in success.
void pm_close(std::FILE *file);
