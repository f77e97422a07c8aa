// What only the console machine offers beyond console_backend.h, for the machine's rows
// (tests/console-build/machine_row.cpp) and the console half of the benchmark
// (bench/machine_bench.cpp): a machine booted once, which runs programs one after
// another, and its clock. Everything in the machine starts by the agent's one starter.
#ifndef MACHINE_CONSOLE_H
#define MACHINE_CONSOLE_H

#include "console_backend.h"

#include <string>
#include <vector>

// Boots a machine that keeps its logs in folder, which the caller owns and removes after
// machine_close; false with why in error, state then null or for machine_close.
bool machine_open(const std::string &folder, backend_state *&state, std::string &error);
// Kills and reaps the machine, and frees state; null is nothing.
void machine_close(backend_state *state);

// How a program run to its end went.
struct machine_run_result {
    int status = -1;                     // Linux's wait status, which the host's <sys/wait.h> decodes
    long long exec_us = 0, end_us = 0;   // the machine's clock just before its exec and once it was reaped
    std::string output;                  // its stdout and stderr as one stream, in their order, 16 KiB at most
    long long output_dropped = 0;        // the count of bytes it wrote past them: 0 unless its output was cut
    std::string console;                 // what the kernel printed on the machine's console meanwhile
};
// Runs command (an absolute path, then its arguments) in directory with the machine's own
// environment, to its end; kills it after timeout_ms. False with why in error; one that
// was killed for its time leaves in result what it wrote until then.
bool machine_run(backend_state &state, const std::string &directory, const std::vector<std::string> &command,
                 int timeout_ms, machine_run_result &result, std::string &error);

// Lays out a console and starts its launcher as backend_start does after its boot, in the
// booted machine, again and again: each start lays out start.layout afresh, after the last
// launcher ended. The machine's clock just before the launcher's exec in exec_us, and its
// pid there in launcher.
bool machine_start(backend_state &state, const launcher_start &start, long long &exec_us, pid_t &launcher,
                   std::string &error);
// Writes the bytes to the device in one write, the machine's clock just before it in written_us.
bool machine_write(backend_state &state, const std::string &bytes, long long &written_us, std::string &error);
// Until the launcher has read every byte written to its device; false when not, why in
// error when the machine could not be asked.
bool machine_wait_drained(backend_state &state, int timeout_ms, std::string &error);
// Waits up to timeout_ms for the launcher's end: true with its Linux wait status once it ended.
bool machine_wait_end(backend_state &state, int timeout_ms, int &status, std::string &error);
// A file of the machine, whole (64 KiB at most); false with why.
bool machine_read_file(backend_state &state, const std::string &path, std::string &text, std::string &error);

#endif
