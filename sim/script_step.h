// One step of a script: "9" presses button 9, "-9" releases it.
#ifndef SCRIPT_STEP_H
#define SCRIPT_STEP_H

#include <string>

// False when the text is neither a press nor a release of a button.
bool parse_step(const std::string &step, int &button, bool &press);

#endif
