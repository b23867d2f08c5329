// Times one run of a command for bench/run: starts it with standard input from /dev/null,
// standard output to OUT and standard error discarded, waits for it, and prints one line:
// wall-clock, user and system time in microseconds and the peak resident set in KiB, as
// the system accounts them for the finished process. The shell's `time` prints whole
// milliseconds only, too coarse for runs of 10 to 20 ms.
// Usage: measure OUT COMMAND [ARG ...]
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long microseconds(const timeval &t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure OUT COMMAND [ARG ...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long wall = (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000 +
                           (end.tv_nsec - start.tv_nsec) / 1000;
    std::printf("%lld %lld %lld %ld\n", wall, microseconds(usage.ru_utime),
                microseconds(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
