#ifndef EXIT_SEQUENCE_H
#define EXIT_SEQUENCE_H

// Button of the latest press; written by the polling loop, never cleared.
extern int last_button;
// last_button as the previous check saw it.
extern int previous_button;
// 1 once button 9 and then button 8 have been sampled; never cleared.
extern int quit_requested;

// Samples last_button once per pass of the polling loop.
void check_exit_sequence();

#endif
