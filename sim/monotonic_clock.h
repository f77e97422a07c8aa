// The one clock the tools time and wait by: CLOCK_MONOTONIC, as the stand-ins
// stamp their starts, so that the two can be subtracted.
#ifndef MONOTONIC_CLOCK_H
#define MONOTONIC_CLOCK_H

long long monotonic_ns();
void sleep_ms(int ms);
// A point ms ahead on the clock, and whether it has passed: a wait that ends at
// a deadline does not stretch by whatever each pass of its loop costs.
long long deadline_after_ms(int ms);
bool deadline_passed(long long deadline);
// The whole milliseconds left until the deadline; 0 once it has passed.
int ms_until(long long deadline);

// Asks ready every poll_ms until it holds or, asked once more, the deadline has passed.
template <typename Ready>
bool wait_until(int timeout_ms, int poll_ms, Ready ready)
{
    long long deadline = deadline_after_ms(timeout_ms);
    for (;;) {
        bool passed = deadline_passed(deadline);
        if (ready())
            return true;
        if (passed)
            return false;
        sleep_ms(poll_ms);
    }
}

#endif
