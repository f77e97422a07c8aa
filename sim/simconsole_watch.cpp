// The watch over one run of the launcher, and the log lines it makes (simconsole.h).
#include "simconsole.h"

#include "gpio_buttons.h"
#include "handoff.h"
#include "monotonic_clock.h"

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <utility>

namespace {

// How long we wait for cpu_speed before showing buttons anyway.
const int start_timeout_ms = 5000;
const int start_step_ms = 20;
// How long a written state word may wait for the launcher to sample it.
const int sample_timeout_ms = 2000;
// Where a button line's state word stands: the exit sequence's changes, "release 9
// (Select)" the widest, line up; a longer change pushes the word to the right.
const int change_width = 18;

std::string quoted(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "\"" : " \"") + word + "\"";
    return text;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves the complete lines of text past used into the log; all of it when flush.
void log_output(const char *stream, const std::string &text, size_t &used, bool flush,
                std::vector<std::string> &lines)
{
    for (size_t end; (end = text.find('\n', used)) != std::string::npos; used = end + 1)
        lines.push_back(std::string("launcher ") + stream + ": " + text.substr(used, end - used));
    if (flush && used < text.size()) {
        lines.push_back(std::string("launcher ") + stream + ": " + text.substr(used) + " (no newline)");
        used = text.size();
    }
}

void log_record(launcher_watch &watch, const console_record &record, std::vector<std::string> &lines)
{
    char text[512];
    if (!record.argv.empty() && base_name(record.argv[0]) == menu_name) {
        watch.menu_reached = true;
        snprintf(text, sizeof text, "menu:      started in pid %d (%s), cwd %s, argv %s", record.pid,
                 record.pid == watch.launcher ? "the launcher's" : "NOT the launcher's",
                 record.cwd.c_str(), quoted(record.argv).c_str());
    } else {
        snprintf(text, sizeof text, "cpu_speed: ran, pid %d, parent %d, argv %s", record.pid, record.ppid,
                 quoted(record.argv).c_str());
    }
    lines.push_back(text);
}

void log_end(const launcher_watch &watch, std::vector<std::string> &lines)
{
    int status = watch.console.status;
    char text[128];
    if (watch.menu_reached)
        return;  // the menu's own end is not the launcher's
    if (WIFEXITED(status))
        snprintf(text, sizeof text, "console:   launcher exited with status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        snprintf(text, sizeof text, "console:   launcher ended by signal %d", WTERMSIG(status));
    else
        snprintf(text, sizeof text, "console:   launcher ended, wait status 0x%x", status);
    lines.push_back(text);
}

}  // namespace

bool watch_start(launcher_watch &watch, const console_options &options, std::vector<std::string> &lines)
{
    std::string error;
    if (!console_start(watch.console, options, error)) {
        fprintf(stderr, "simconsole: %s\n", error.c_str());
        return false;
    }
    watch.launcher = watch.console.launcher();
    lines.push_back("console:   launcher started, pid " + std::to_string(watch.launcher));
    // The launcher polls the buttons only after cpu_speed has run.
    long long deadline = deadline_after_ms(start_timeout_ms);
    while (!deadline_passed(deadline) && !watch.ended && watch.records_seen == 0) {
        watch_poll(watch, lines);
        console_wait_records(watch.console, 1, start_step_ms);
    }
    watch_poll(watch, lines);
    return true;
}

void watch_poll(launcher_watch &watch, std::vector<std::string> &lines)
{
    if (watch.ended)
        return;
    simulated_console &console = watch.console;
    bool ended = !console_poll_launcher(console);
    // Records first, output after: a stand-in starts only after the lines before it were flushed.
    std::vector<console_record> records;
    std::string error;
    if (!console_read_records(console, records, error) && error != watch.record_error_told) {
        watch.record_error_told = error;
        console.reports.push_back(error);  // told with the others below
    }
    console_collect(console);
    log_output("stdout", console.out_text, watch.out_used, ended, lines);
    log_output("stderr", console.err_text, watch.err_used, ended, lines);
    for (const std::string &report : std::exchange(console.reports, {}))
        lines.push_back("console:   " + report);  // what the console met meanwhile
    for (; watch.records_seen < records.size(); ++watch.records_seen)
        log_record(watch, records[watch.records_seen], lines);
    if (ended) {
        watch.ended = true;
        log_end(watch, lines);
    }
}

void watch_write_word(launcher_watch &watch, uint32_t word)
{
    if (watch.console.options.device)
        console_write_sampled(watch.console, {word}, sample_timeout_ms);
    else
        console_write_word(watch.console, word);  // nobody reads the FIFO
}

void watch_stop(launcher_watch &watch, std::vector<std::string> &lines)
{
    watch_poll(watch, lines);
    if (!watch.ended && !watch.menu_reached) {
        console_stop(watch.console);
        log_output("stdout", watch.console.out_text, watch.out_used, true, lines);
        log_output("stderr", watch.console.err_text, watch.err_used, true, lines);
        lines.push_back("console:   launcher still polling; stopped");
        watch.ended = true;
        return;
    }
    console_stop(watch.console);
}

std::string button_name(int button)
{
    return std::to_string(button) + " (" + button_label[button] + ")";
}

std::string button_line(const char *action, int button, uint32_t word)
{
    std::string change = std::string(action) + (button < 0 ? "" : " " + button_name(button));
    char text[64];
    snprintf(text, sizeof text, "%-*s state word 0x%08x", change_width, change.c_str(), word);
    return text;
}
