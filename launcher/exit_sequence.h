#ifndef EXIT_SEQUENCE_H
#define EXIT_SEQUENCE_H

// The exit sequence: this button sampled, then that one, hands back to the menu.
const int exit_first_button = 9;
const int exit_second_button = 8;

// Button of the latest press; written by the polling loop, never cleared.
extern int last_button;
// last_button as the previous check saw it.
extern int previous_button;
// 1 once exit_first_button and then exit_second_button have been sampled; never cleared.
extern int quit_requested;

// Samples last_button once per pass of the polling loop.
void check_exit_sequence();

#endif
