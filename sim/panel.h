// simconsole's live panel at a terminal: the buttons, the state word, the log.
#ifndef PANEL_H
#define PANEL_H

#include "simulated_console.h"

// stops is catch_stop_signals'; returns simconsole's exit status.
int run_panel(const console_options &options, int stops);

#endif
