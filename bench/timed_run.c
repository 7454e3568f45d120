/* Runs a command and writes to FILE what it took: the wall seconds from its
 * start to its end, its CPU seconds (user and system, of it and of every process
 * it waited for), its peak resident memory in KiB, and how it ended ("exit N" or
 * "signal N"). bench/peers builds it and runs every tool through it, inside the
 * run's own PID namespace, so that the figures are the tool's alone: not the
 * namespace's setting up, nor the benchmark's own start of a process. Its exit
 * status is the command's (128 + the signal that ended it).
 *
 *   timed_run FILE COMMAND...
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: timed_run FILE COMMAND...\n", stderr);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        perror("timed_run");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    FILE *out = fopen(argv[1], "w");
    const int printed =
        out != NULL &&
        fprintf(out, "%.9f %.6f %ld %s %d\n",
                (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9,
                (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                usage.ru_maxrss, WIFSIGNALED(status) ? "signal" : "exit",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)) > 0;
    if (out == NULL || fclose(out) != 0 || !printed) perror(argv[1]);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
