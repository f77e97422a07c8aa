// simconsole's parts: its exit status, the steps of a script, the watch that turns one
// run of the launcher into log lines, and its two modes, a script and the panel. Its
// command line and its stop signals are in simconsole.cpp.
#ifndef SIMCONSOLE_H
#define SIMCONSOLE_H

#include "simulated_console.h"

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The exit status, the same in both modes.
const int status_menu_reached = 0;
const int status_menu_not_reached = 1;  // the launcher still polls (then stopped) or ended by itself
const int status_cannot_run = 2;        // the console could not be set up, wrong arguments, or no terminal for the panel

// A script's steps (simconsole_script.cpp): "9" presses button 9, "-9" releases it.
// False when the text is neither a press nor a release of a button.
bool parse_step(const std::string &step, int &button, bool &press);
// What runs when no script is given: the exit sequence, its first button pressed and released, then its second.
std::vector<std::string> demonstration_script();
// A script as it is typed, e.g. "9 -9 8".
std::string script_text(const std::vector<std::string> &steps);

// True once a stop signal has arrived on stops, the descriptor simconsole.cpp made for them.
bool stop_requested(int stops);

// One run of the launcher on the simulated console, followed as log lines
// (simconsole_watch.cpp): its output, the stand-ins' starts, what the console met, its
// end. It owns its console: whatever way a run ends, the launcher and the console's
// folder go with the watch.
struct launcher_watch {
    simulated_console console;
    pid_t launcher = -1;
    size_t records_seen = 0;
    std::string record_error_told;  // the records' last error, told once and not again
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
// The log line of a change of buttons, e.g. "press 9 (Select)   state word 0x00000200";
// button -1 for a change of all of them.
std::string button_line(const char *action, int button, uint32_t word);
// A button by its number and its label, e.g. "9 (Select)".
std::string button_name(int button);

// The two modes, each returning simconsole's exit status. The script's steps are
// checked already (parse_step).
int run_script(const console_options &options, const std::vector<std::string> &steps, int stops);
int run_panel(const console_options &options, int stops);

#endif
