// The stand-ins' records: each start of cpu_speed or the menu as it recorded itself.
#include "console_internal.h"

#include "monotonic_clock.h"

bool console_wait_records(simulated_console &console, size_t count, int timeout_ms)
{
    return wait_until(timeout_ms, wait_poll_ms, [&] { return record_lines(console).size() >= count; });
}

bool console_read_records(const simulated_console &console, std::vector<console_record> &records,
                          std::string &error)
{
    records.clear();
    for (const std::string &line : record_lines(console)) {
        console_record record;
        if (!parse_standin_record(line, record)) {
            error = "a stand-in's record cannot be parsed: " + line;
            return false;
        }
        records.push_back(record);
    }
    return true;
}

std::vector<console_record> console_records(const simulated_console &console)
{
    std::vector<console_record> records;
    for (const std::string &line : record_lines(console)) {
        console_record record;
        if (parse_standin_record(line, record))
            records.push_back(record);
    }
    return records;
}
