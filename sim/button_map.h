// The GP2X's buttons as bits of the device's state word, for the tools.
#ifndef BUTTON_MAP_H
#define BUTTON_MAP_H

#include "gpio_buttons.h"

#include <stdint.h>

#include <string>

// One log line for a change of buttons, e.g. "press 9    state word 0x00000200";
// button -1 for a change of all of them.
std::string button_line(const char *action, int button, uint32_t word);

#endif
