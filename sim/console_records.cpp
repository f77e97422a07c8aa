// The stand-ins' records: each start of cpu_speed or the menu as it recorded itself.
#include "console_internal.h"

#include "monotonic_clock.h"

#include <utility>

// Here count is the total since the console's start, not the number of new records, and lines
// count even if they do not parse.
bool console_wait_records(simulated_console &console, size_t count, int timeout_ms)
{
    bool readable = true;
    bool recorded = wait_until(timeout_ms, wait_poll_ms, [&] {
        std::vector<std::string> lines;
        std::string error;
        readable = record_lines(console, lines, error);
        if (!readable)
            console.reports.push_back(error);  // a record that cannot be read now never will be
        return !readable || lines.size() >= count;
    });
    // An unreadable record also ends the wait early, so recorded alone would report it as success.
    return recorded && readable;
}

bool console_read_records(simulated_console &console, std::vector<console_record> &records, std::string &error)
{
    records.clear();
    std::vector<std::string> lines;
    if (!record_lines(console, lines, error))
        return false;
    bool parsed = true;
    for (const std::string &line : lines) {
        console_record record;
        if (parse_standin_record(line, record))
            records.push_back(record);
        else if (std::exchange(parsed, false))
            error = "a stand-in's record cannot be parsed: " + line;
    }
    return parsed;
}
