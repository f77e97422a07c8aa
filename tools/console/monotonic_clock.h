// The one clock the tools time and wait by: CLOCK_MONOTONIC, as the stand-ins
// stamp their starts, so that the two can be subtracted.
#ifndef MONOTONIC_CLOCK_H
#define MONOTONIC_CLOCK_H

long long monotonic_ns();
void sleep_ms(int ms);

#endif
