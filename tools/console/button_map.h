// The console's buttons as bits of the device's state word, for the tools.
#ifndef BUTTON_MAP_H
#define BUTTON_MAP_H

#include <stdint.h>

#include <string>

const int button_count = 18;

// The state word bit of a button: 14 and 15 sit on crossed bits.
uint32_t button_bit(int button);
int button_bit_number(int button);
// One log line for a change of buttons, e.g. "press 9    state word 0x00000200";
// button -1 for a change of all of them.
std::string button_line(const char *action, int button, uint32_t word);

#endif
