// A script's steps: "9" presses button 9, "-9" releases it; and the script that runs when none is given.
#ifndef SCRIPT_STEP_H
#define SCRIPT_STEP_H

#include <string>
#include <vector>

// False when the text is neither a press nor a release of a button.
bool parse_step(const std::string &step, int &button, bool &press);
// What runs when no script is given: the exit sequence, its first button pressed and released, then its second.
std::vector<std::string> demonstration_script();
// A script as it is typed, e.g. "9 -9 8".
std::string script_text(const std::vector<std::string> &steps);

#endif
