#pragma once

// Reads a number as "%d" would: white space skipped, an optional sign, decimal
// digits, whatever follows ignored. False when there are no digits, or when the
// number lies outside the int range, where "%d" would quietly give a wrong value.
bool read_number(const char *text, int *value);
