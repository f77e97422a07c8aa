/*
 * Pads action and button to a column, then the word in hex.
 */
#include "button_map.h"

#include <stdio.h>

std::string button_line(const char *action, int button, uint32_t word)
{
    // A longer line is cut to 63 characters.
    char text[64];
    snprintf(text, sizeof text, "%-10s state word 0x%08x",
             (std::string(action) + (button < 0 ? "" : " " + std::to_string(button))).c_str(), word);
    return text;
}
