/*
 * Splits a step's text into button and direction, supplies the default steps, and joins steps into
 * one line.
 */
#include "script_step.h"

#include "button_map.h"
#include "exit_sequence.h"

#include <stdlib.h>

bool parse_step(const std::string &step, int &button, bool &press)
{
    press = step.empty() || step[0] != '-';
    std::string number = press ? step : step.substr(1);
    // Two digits at most keep atoi in range; "-" and "--9" both fail here.
    if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Written even when the range check below then returns false.
    button = atoi(number.c_str());
    return button < button_count;
}

std::vector<std::string> demonstration_script()
{
    // No release follows the second press, so that button stays held.
    return {std::to_string(exit_first_button), "-" + std::to_string(exit_first_button),
            std::to_string(exit_second_button)};
}

std::string script_text(const std::vector<std::string> &steps)
{
    std::string text;
    for (const std::string &step : steps)
        text += (text.empty() ? "" : " ") + step;
    return text;
}
