/* The yardstick for blankpbm's speed: a plain writer of N bytes that does what a
 * fast one would, 128 KiB write calls from one buffer into a pipe raised to 1 MiB.
 *
 * Usage: write_loop N */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char *argv[]) {
    static char buffer[1 << 17];
    unsigned long long left = argc > 1 ? strtoull(argv[1], NULL, 10) : 0;
    fcntl(1, F_SETPIPE_SZ, 1 << 20);
    while (left > 0) {
        size_t part = left < sizeof buffer ? (size_t)left : sizeof buffer;
        ssize_t written = write(1, buffer, part);
        if (written <= 0) return 1;
        left -= (unsigned long long)written;
    }
    return 0;
}
