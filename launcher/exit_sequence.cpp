#include "exit_sequence.h"

int last_button;
int previous_button;
int quit_requested;

// bench/bench.cpp counts the loop's passes by this name in a profile: rename it there too.
void check_exit_sequence()
{
    int sample = last_button;
    if (sample == exit_second_button && previous_button == exit_first_button)
        quit_requested = 1;
    previous_button = sample;
}
