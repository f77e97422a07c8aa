// What the console's own files share, which no user of the console sees.
#ifndef CONSOLE_INTERNAL_H
#define CONSOLE_INTERNAL_H

#include "console_backend.h"
#include "handoff.h"
#include "owned_folder.h"
#include "simulated_console.h"
#include "system_failure.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

// How often a wait looks again at what it waits for.
const int wait_poll_ms = 1;
// How long the launcher's loop gets to show what it does (console_loop_ms), natively
// and emulated: an emulated launcher runs many times slower, above all the first time
// through a piece of code.
const int native_loop_ms = 100;
const int emulated_loop_ms = 500;

// The complete lines of a record's text; a last line without its newline is still being written.
inline std::vector<std::string> complete_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// False, with why, while the environment asks every console's set-up to fail.
inline bool console_setup_allowed(std::string &error)
{
    if (getenv(console_break_variable) == nullptr)
        return true;
    error = std::string("the console's set-up is broken on purpose: ") + console_break_variable + " is set";
    return false;
}

// The launcher's whole environment when the caller gives none: SDL finds its video
// driver or, to see start-up fail, one that is not there; the stand-ins' record file.
inline std::vector<std::string> console_start_environment(bool library_starts, const std::string &record)
{
    return {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        library_starts ? "SDL_VIDEODRIVER=dummy" : "SDL_VIDEODRIVER=unavailable",
        std::string(standin_record_variable) + "=" + record,
    };
}

// What a console holds, whichever way it runs: the backend's own state (its machine,
// its descriptors), which console_stop ends by backend_stop before the folder goes.
struct console_state {
    owned_folder folder;  // the console's host folder
    pid_t launcher = -1;  // the launcher, or the menu that replaced it, until it is reaped
    backend_state *backend = nullptr;
};

// Complete lines of the stand-ins' record, each one start, parseable or not; none for a
// released console; false with why.
bool record_lines(simulated_console &console, std::vector<std::string> &lines, std::string &error);

#endif
