// Shows the launcher at work on the simulated console: presses 9, releases it,
// presses 8, and prints what the console saw. Exits 0 when the menu was reached.
#include "simulated_console.h"

#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

const int timeout_ms = 10000;

std::string join(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "\"" : " \"") + word + "\"";
    return text;
}

void print_lines(const char *stream, const std::string &text)
{
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        printf("launcher %s: %s\n", stream, text.substr(start, end - start).c_str());
}

void set_buttons(simulated_console &console, const char *what, uint32_t word)
{
    printf("%-10s state word 0x%08x\n", what, word);
    console_write_word(console, word);
    console_wait_drained(console, timeout_ms);
}

}  // namespace

int main()
{
    simulated_console console;
    std::string error;
    if (!console_start(console, console_options(), error)) {
        fprintf(stderr, "simconsole: %s\n", error.c_str());
        return 2;
    }
    pid_t launcher = console.launcher;
    printf("console:   launcher started, pid %d\n", launcher);
    if (console_wait_records(console, 1, timeout_ms)) {
        console_record cpu_speed = console_records(console)[0];
        console_collect(console);
        print_lines("stdout", console.out_text);
        console.out_text.clear();
        printf("cpu_speed: ran with argv %s, parent pid %d\n", join(cpu_speed.argv).c_str(), cpu_speed.ppid);
    }
    set_buttons(console, "press 9", 1u << 9);
    set_buttons(console, "release 9", 0);
    set_buttons(console, "press 8", 1u << 8);
    bool ended = console_wait_exit(console, timeout_ms);
    print_lines("stdout", console.out_text);
    print_lines("stderr", console.err_text);

    std::vector<console_record> records = console_records(console);
    bool menu_reached = ended && records.size() == 2;
    if (menu_reached) {
        const console_record &menu = records[1];
        printf("menu:      started with pid %d (%s), working directory %s, argv %s\n", menu.pid,
               menu.pid == launcher ? "the launcher's own" : "not the launcher's", menu.cwd.c_str(),
               join(menu.argv).c_str());
    } else if (ended && WIFEXITED(console.status)) {
        printf("console:   launcher exited with status %d\n", WEXITSTATUS(console.status));
    } else {
        printf("console:   launcher still polling; stopped\n");
    }
    console_stop(console);
    return menu_reached ? 0 : 1;
}
