// What simconsole shows of the simulated console: the buttons, the state word
// and a log of what the console saw, shared by the panel and the scripted mode.
#ifndef CONSOLE_LOG_H
#define CONSOLE_LOG_H

#include "simulated_console.h"

#include <stdint.h>

#include <string>
#include <vector>

const int button_count = 18;
// How long a written state word may wait for the launcher to read it.
const int sample_timeout_ms = 2000;

// The state word bit of a button: 14 and 15 sit on crossed bits.
uint32_t button_bit(int button);
int button_bit_number(int button);
// One log line for a change of buttons, e.g. "press 9    state word 0x00000200".
std::string button_line(const char *action, int button, uint32_t word);

// Follows one run of the launcher and turns what it did into log lines.
struct console_watch {
    simulated_console *console = nullptr;
    pid_t launcher = -1;
    size_t records_seen = 0;
    size_t out_used = 0;  // bytes of out_text/err_text already logged
    size_t err_used = 0;
    bool menu_reached = false;
    bool ended = false;
};

// Starts the launcher on the console and logs its pid; on error says why on
// standard error and returns false.
bool watch_start(console_watch &watch, simulated_console &console, const console_options &options,
                 std::vector<std::string> &lines);
// Appends what happened since the last call: output lines, stand-in starts, the end.
void watch_poll(console_watch &watch, std::vector<std::string> &lines);
// Writes a state word and waits until the launcher has sampled it (or cannot).
void watch_write_word(console_watch &watch, uint32_t word);
// After this, SIGINT, SIGTERM, SIGHUP and SIGPIPE only set stop_requested(), so that
// the tool ends the launcher and removes the console before it leaves.
void catch_stop_signals();
bool stop_requested();
// Ends the launcher if it still runs, logs that, and removes the console.
void watch_stop(console_watch &watch, std::vector<std::string> &lines);

// The two ways to drive the console; each returns simconsole's exit status.
const int status_menu_reached = 0;
const int status_menu_not_reached = 1;
const int status_no_console = 2;
int run_script(const console_options &options, const std::vector<std::string> &steps);
int run_panel(const console_options &options);
// Parses "9" (press 9) or "-9" (release 9); false when it is neither.
bool parse_step(const std::string &step, int &button, bool &press);

#endif
