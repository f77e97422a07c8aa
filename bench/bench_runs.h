// How many runs each timed figure takes, how long a step may take, and the median and
// quartiles they are read by: one definition for the PC's benchmark (bench.cpp) and the console machine's
// (machine_bench.cpp, which bench/console.sh runs).
#ifndef BENCH_RUNS_H
#define BENCH_RUNS_H

#include <stddef.h>
#include <stdlib.h>

static const int bench_runs = 21;          // on the PC, alternating launcher and floor
static const int bench_machine_runs = 11;  // in the console machine, which is far slower
static const int bench_quick_runs = 3;     // --quick, in both: checks that it works
// How long a start, a drain or an end may take before a run gives up on it, in both.
static const int bench_timeout_ms = 10000;

static int bench_compare(const void *a, const void *b)
{
    double left = *(const double *)a, right = *(const double *)b;
    return (left > right) - (left < right);
}

// The value below which the fraction of the values lie, interpolated between the two
// nearest; 0 for no values. Sorts the values in place.
static double bench_quantile(double *values, size_t count, double fraction)
{
    if (count == 0)
        return 0;
    qsort(values, count, sizeof values[0], bench_compare);
    double position = fraction * (double)(count - 1);
    size_t below = (size_t)position;
    size_t above = below + 1 < count ? below + 1 : count - 1;
    return values[below] + (position - (double)below) * (values[above] - values[below]);
}

// The middle value, or the mean of the two middle ones. Sorts the values in place.
static double bench_median(double *values, size_t count)
{
    return bench_quantile(values, count, 0.5);
}

#endif
