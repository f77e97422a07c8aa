// Follows one run of the launcher on the simulated console and turns what it
// did into log lines: its output, the stand-ins' starts, what the console met, its end. Shared by
// simconsole's panel and its scripted mode.
#ifndef LAUNCHER_WATCH_H
#define LAUNCHER_WATCH_H

#include "simulated_console.h"

#include <stdint.h>

#include <string>
#include <vector>

// Owns the console it watches: whatever way a run ends, the launcher and the
// console's folder go with the watch.
struct launcher_watch {
    simulated_console console;
    pid_t launcher = -1;
    size_t records_seen = 0;
    size_t out_used = 0;  // bytes of out_text/err_text already logged
    size_t err_used = 0;
    bool menu_reached = false;
    bool ended = false;
};

// Starts the launcher on the watch's console and logs its pid; on error says why
// on standard error and returns false, the failed start having left nothing.
bool watch_start(launcher_watch &watch, const console_options &options, std::vector<std::string> &lines);
// Appends what happened since the last call: output lines, stand-in starts, the end.
void watch_poll(launcher_watch &watch, std::vector<std::string> &lines);
// Writes a state word and waits until the launcher has sampled it (or cannot).
void watch_write_word(launcher_watch &watch, uint32_t word);
// Ends the launcher if it still runs, logs that, and releases the console.
void watch_stop(launcher_watch &watch, std::vector<std::string> &lines);

#endif
