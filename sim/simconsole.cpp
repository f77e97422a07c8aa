// The launcher on the simulated console, driven from a terminal panel or by a
// script of presses and releases. Exit status: 0 the menu was reached, 1 it was
// not, 2 the console could not be set up, the arguments are wrong, or the panel has
// no terminal it can use.
#include "gpio_buttons.h"
#include "handoff.h"
#include "panel.h"
#include "script_run.h"
#include "script_step.h"
#include "simconsole_status.h"
#include "stop_signals.h"

#include <CLI/CLI.hpp>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string demonstration_text = script_text(demonstration_script());

// The options that start the console without one of its parts, to show each
// failure path; each takes an explicit value too (--no-menu=false).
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

// A flag takes true or false after "=" and nothing else: CLI11 would also take "1",
// "yes" or "on", which a command line checked before it builds (tools/run.sh) need not know.
std::string flag_value_refusal(int argc, char **argv)
{
    std::vector<std::string> flags = {"--panel"};
    for (const missing_part &part : missing_parts)
        flags.push_back(part.option);
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        std::string word = argv[i];
        size_t equals = word.find('=');
        if (word.rfind("--", 0) != 0 || equals == std::string::npos)
            continue;
        std::string name = word.substr(0, equals), value = word.substr(equals + 1);
        if (std::find(flags.begin(), flags.end(), name) == flags.end())
            return name + " takes no value";
        if (value.empty())
            return word + " is given no value: give true or false, or the option alone";
        if (value != "true" && value != "false")
            return word + ": give true or false, or the option alone";
    }
    return "";
}

void add_options(CLI::App &app, tool_settings &settings)
{
    for (size_t i = 0; i < missing_part_count; ++i)
        app.add_flag(missing_parts[i].option, settings.missing[i], missing_parts[i].help);
    app.add_flag("--panel", settings.panel, "open the panel instead of running a script");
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

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"The launcher on the simulated console. Exit status: 0 the menu was reached, "
                 "1 it was not, 2 the console could not be set up, the arguments are wrong, or the panel "
                 "has no terminal it can use (no terminal, or a TERM that curses does not know)."};
    app.footer("The panel opens only with --panel; otherwise the steps run, " + demonstration_text + " when none are given.");
    tool_settings settings;
    add_options(app, settings);
    std::string refused = flag_value_refusal(argc, argv);
    if (!refused.empty()) {
        fprintf(stderr, "simconsole: %s\n", refused.c_str());
        return status_cannot_run;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        int status = app.exit(error);
        return status == 0 ? 0 : status_cannot_run;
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
