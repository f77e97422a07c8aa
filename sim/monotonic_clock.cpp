#include "monotonic_clock.h"

#include <errno.h>
#include <time.h>

long long monotonic_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleep_ms(int ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }  // a caught signal ends the call, not the sleep: go on with what is left
}

long long deadline_after_ms(int ms)
{
    return monotonic_ns() + ms * 1000000LL;
}

bool deadline_passed(long long deadline)
{
    return monotonic_ns() >= deadline;
}

int ms_until(long long deadline)
{
    long long left_ns = deadline - monotonic_ns();
    return left_ns > 0 ? static_cast<int>(left_ns / 1000000) : 0;
}
