// The launcher on the simulated console, driven from a terminal panel or by a
// script of presses and releases. Exit status: 0 the menu was reached, 1 it was
// not, 2 the console could not be set up or the arguments are wrong.
#include "exit_status.h"
#include "panel.h"
#include "script_run.h"
#include "script_step.h"
#include "stop_signals.h"

#include <CLI/CLI.hpp>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What runs without a panel when no script is given: the exit sequence.
const std::vector<std::string> demonstration_script = {"9", "-9", "8"};

struct tool_settings {
    console_options console;
    bool panel = false;
    std::vector<std::string> steps;
};

std::string check_step(const std::string &step)
{
    int button;
    bool press;
    if (parse_step(step, button, press))
        return "";
    return "a step is a button 0 to 17 to press, or -button to release: " + step;
}

void add_options(CLI::App &app, tool_settings &settings)
{
    auto clear = [](bool &setting) { return [&setting](std::int64_t) { setting = false; }; };
    console_options &console = settings.console;
    app.add_flag_function("--no-device", clear(console.device), "start without /dev/GPIO");
    app.add_flag_function("--no-menu", clear(console.menu), "start without /usr/gp2x/gp2xmenu");
    app.add_flag_function("--no-gp2x", clear(console.menu_directory), "start without the folder /usr/gp2x");
    app.add_flag_function("--sdl-fails", clear(console.library_starts), "make SDL's start-up fail");
    app.add_flag("--panel", settings.panel, "open the panel (the default at a terminal without a script)");
    app.add_option("steps", settings.steps, "presses and releases to run without the panel, e.g. 9 -9 8")
        ->check(check_step);
}

bool at_terminal()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"The launcher on the simulated console. Exit status: 0 the menu was reached, "
                 "1 it was not, 2 the console could not be set up or the arguments are wrong."};
    app.footer("At a terminal without steps it opens the panel; elsewhere the default steps are 9 -9 8.");
    tool_settings settings;
    add_options(app, settings);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        int status = app.exit(error);
        return status == 0 ? 0 : status_cannot_run;
    }
    if (settings.panel && !settings.steps.empty()) {
        fprintf(stderr, "simconsole: --panel takes no script\n");
        return status_cannot_run;
    }
    if (settings.panel && !at_terminal()) {
        fprintf(stderr, "simconsole: the panel needs a terminal; give a script such as 9 -9 8 instead\n");
        return status_cannot_run;
    }
    catch_stop_signals();
    if (settings.panel || (settings.steps.empty() && at_terminal()))
        return run_panel(settings.console);
    return run_script(settings.console, settings.steps.empty() ? demonstration_script : settings.steps);
}
