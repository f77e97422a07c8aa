// simconsole without a panel: a script's steps, and its run, the log printed as plain lines.
#include "simconsole.h"

#include "exit_sequence.h"
#include "gpio_buttons.h"
#include "monotonic_clock.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// After the last step, the most the launcher gets to hand back or end, or to show that it polls on.
const int script_end_wait_ms = 10000;
const int poll_ms = 10;

void print_lines(std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        printf("%s\n", line.c_str());
    lines.clear();
    fflush(stdout);
}

// Its loop has sampled the last word: if it still reads the device, it polls on; if
// not, it is on its way to the menu or its end. Without a device no word can show it.
void wait_for_end(launcher_watch &watch, std::vector<std::string> &lines, int stops)
{
    int wait_ms = script_end_wait_ms;
    if (!watch.console.options.device)
        wait_ms = console_loop_ms(watch.console);
    else if (!watch.ended && console_write_sampled(watch.console, {}, script_end_wait_ms))
        return;
    long long deadline = deadline_after_ms(wait_ms);
    while (!deadline_passed(deadline) && !watch.ended && !stop_requested(stops)) {
        console_wait_exit(watch.console, poll_ms);
        watch_poll(watch, lines);
    }
}

}  // namespace

bool parse_step(const std::string &step, int &button, bool &press)
{
    press = step.empty() || step[0] != '-';
    std::string number = press ? step : step.substr(1);
    if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    button = atoi(number.c_str());
    return button < button_count;
}

std::vector<std::string> demonstration_script()
{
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

int run_script(const console_options &options, const std::vector<std::string> &steps, int stops)
{
    launcher_watch watch;
    std::vector<std::string> lines;
    if (!watch_start(watch, options, lines))
        return status_cannot_run;
    print_lines(lines);
    uint32_t word = 0;
    for (const std::string &step : steps) {
        watch_poll(watch, lines);
        print_lines(lines);
        if (watch.ended || stop_requested(stops))
            break;  // nobody reads the device any more, or we were asked to stop
        int button;
        bool press;
        parse_step(step, button, press);  // checked with the options
        word = press ? word | button_word_bit(button) : word & ~button_word_bit(button);
        lines.push_back(button_line(press ? "press" : "release", button, word));
        watch_write_word(watch, word);
    }
    wait_for_end(watch, lines, stops);
    watch_stop(watch, lines);
    print_lines(lines);
    return watch.menu_reached ? status_menu_reached : status_menu_not_reached;
}
