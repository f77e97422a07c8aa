// The launcher on the simulated console, driven by a script of presses and releases or
// from a terminal panel: its command line, its stop signals, and the mode it runs.
// Exit status: 0 the menu was reached, 1 it was not, 2 the console could not be set up,
// the arguments are wrong, or the panel has no terminal it can use.
#include "simconsole.h"

#include "gpio_buttons.h"
#include "handoff.h"
#include "system_failure.h"
#include "unique_fd.h"

#include <CLI/CLI.hpp>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string demonstration_text = script_text(demonstration_script());

// The options that start the console without one of its parts, to show each failure path.
struct missing_part {
    const char *option;
    bool console_options::*part;
    std::string help;
};

const missing_part missing_parts[] = {
    {"--no-device", &console_options::device, std::string("start without ") + gpio_device_path},
    {"--no-menu", &console_options::menu, std::string("start without ") + menu_path},
    {"--no-gp2x", &console_options::menu_directory, std::string("start without the folder ") + menu_directory},
    {"--sdl-fails", &console_options::library_starts, "make SDL's start-up fail"},
};
const size_t missing_part_count = sizeof missing_parts / sizeof missing_parts[0];

struct tool_settings {
    console_options console;
    bool missing[missing_part_count] = {};
    bool panel = false;
    std::vector<std::string> steps;
};

std::string check_step(const std::string &step)
{
    int button;
    bool press;
    if (parse_step(step, button, press))
        return "";
    return "a step is a button 0 to " + std::to_string(button_count - 1) +
           " to press, or -button to release, not \"" + step + "\"";
}

// "0 Up, 1 Up-Left, ... 17 Volume down".
std::string button_list()
{
    std::string text;
    for (int button = 0; button < button_count; ++button)
        text += (button == 0 ? "" : ", ") + std::to_string(button) + " " + button_label[button];
    return text;
}

void add_options(CLI::App &app, tool_settings &settings)
{
    // A flag's value, when one is given, reads one way: CLI11 alone would take -1 as false and 2 as true.
    const CLI::Validator truth = CLI::IsMember({"true", "false"}).description("");
    for (size_t i = 0; i < missing_part_count; ++i)
        app.add_flag(missing_parts[i].option, settings.missing[i], missing_parts[i].help)->check(truth);
    app.add_flag("--panel", settings.panel, "open the panel instead of running a script")->check(truth);
    app.add_option("steps", settings.steps, "presses and releases to run without the panel, e.g. " + demonstration_text)
        ->check(check_step);
}

void apply_missing_parts(tool_settings &settings)
{
    for (size_t i = 0; i < missing_part_count; ++i)
        settings.console.*missing_parts[i].part = !settings.missing[i];
}

bool at_terminal()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// SIGPIPE too: a reader of our log that leaves (| head -1) must not kill us before the clean-up.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Blocks the stop signals and holds, in stops, a descriptor they arrive on instead, so
// that they only ask to stop: simconsole then ends the launcher and removes the console
// before it leaves. False with why when it cannot.
bool catch_stop_signals(unique_fd &stops, std::string &error)
{
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal_number : stop_signals)
        sigaddset(&caught, signal_number);
    // Blocked first, so that none arrives between the two calls and ends us; the launcher's start unblocks all.
    if (sigprocmask(SIG_BLOCK, &caught, nullptr) != 0) {
        error = failure("cannot block the stop signals");
        return false;
    }
    stops.reset(signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC));
    if (stops.get() < 0) {
        error = failure("cannot make a descriptor for the stop signals");
        return false;
    }
    return true;
}

}  // namespace

// A stop signal stays pending once it has arrived, so this stays true.
bool stop_requested(int stops)
{
    pollfd pending = {stops, POLLIN, 0};
    return poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0;
}

int main(int argc, char **argv)
{
    CLI::App app{"The launcher on the simulated console. Exit status: 0 the menu was reached, "
                 "1 it was not, 2 the console could not be set up, the arguments are wrong, or the panel "
                 "has no terminal it can use (no terminal, or a TERM that curses does not know)."};
    app.footer("The panel opens only with --panel; otherwise the steps run, " + demonstration_text +
               " when none are given. A flag also takes =true or =false (--no-menu=false). The buttons: " +
               button_list() + ".");
    tool_settings settings;
    add_options(app, settings);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0)
            return app.exit(error);  // the help, asked for
        fprintf(stderr, "simconsole: %s\n", error.what());
        return status_cannot_run;
    }
    apply_missing_parts(settings);
    if (settings.panel && !settings.steps.empty()) {
        fprintf(stderr, "simconsole: --panel takes no script\n");
        return status_cannot_run;
    }
    if (settings.panel && !at_terminal()) {
        fprintf(stderr, "simconsole: the panel needs a terminal; give a script such as %s instead\n", demonstration_text.c_str());
        return status_cannot_run;
    }
    unique_fd stops;
    std::string error;
    if (!catch_stop_signals(stops, error)) {
        fprintf(stderr, "simconsole: %s\n", error.c_str());
        return status_cannot_run;
    }
    if (settings.panel)
        return run_panel(settings.console, stops.get());
    return run_script(settings.console, settings.steps.empty() ? demonstration_script() : settings.steps, stops.get());
}
