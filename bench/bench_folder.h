// The pattern of the benchmark's run folders (an owned_folder's), for the benchmark
// and for its test, which finds none of them left behind.
#ifndef BENCH_FOLDER_H
#define BENCH_FOLDER_H

inline constexpr char bench_folder_pattern[] = "/tmp/bench.XXXXXX";

#endif
