// simconsole without a panel: runs a script of presses and releases and
// prints the log as plain lines.
#ifndef SCRIPT_RUN_H
#define SCRIPT_RUN_H

#include "simulated_console.h"

#include <string>
#include <vector>

// The steps are checked already (parse_step); stops is catch_stop_signals'; returns simconsole's exit status.
int run_script(const console_options &options, const std::vector<std::string> &steps, int stops);

#endif
