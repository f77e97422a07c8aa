// The record the benchmark's programs share in the console machine: one line per
// start, "NAME MICROSECONDS" (gettimeofday), NAME being exec, cpu_speed or gp2xmenu.
#ifndef BENCH_RECORD_H
#define BENCH_RECORD_H

static const char bench_record_path[] = "/tmp/bench-record";

#endif
