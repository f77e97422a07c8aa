// simconsole's exit status, the same in both run modes.
#ifndef SIMCONSOLE_STATUS_H
#define SIMCONSOLE_STATUS_H

const int status_menu_reached = 0;
const int status_menu_not_reached = 1;  // the launcher still polls (then stopped) or ended by itself
const int status_cannot_run = 2;        // the console could not be set up, wrong arguments, or no terminal for the panel

#endif
