// What a program costs in memory and on disk: from /proc for a running
// process, from its ELF file for the program.
#ifndef PROCESS_FOOTPRINT_H
#define PROCESS_FOOTPRINT_H

#include <sys/types.h>

#include <string>
#include <vector>

// The process's peak resident memory (VmHWM), 0 when it cannot be read.
long peak_rss_kb(pid_t pid);
// The names of the shared objects the process has mapped, sorted.
std::vector<std::string> shared_libraries(pid_t pid);
// Sum of the memory sizes of the loadable segments: what the program maps, without debug data.
long long loaded_size(const std::string &path);
long long file_size(const std::string &path);

#endif
