// The line a stand-in (cpu_speed or the menu) appends to the file named by
// $CONSOLE_RECORD, one per start: the stand-in writes it, the console reads it.
// Tab-separated: pid ppid started_ns cwd argc argv... envc env...
//                fdc (fd target)... ignoredc signal...
#ifndef STANDIN_RECORD_H
#define STANDIN_RECORD_H

#include <stdlib.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

inline const char standin_record_variable[] = "CONSOLE_RECORD";
const char standin_record_separator = '\t';

// One start of a stand-in as it recorded itself.
struct console_record {
    pid_t pid = 0;
    pid_t ppid = 0;
    long long started_ns = 0;  // CLOCK_MONOTONIC
    std::string cwd;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<std::pair<int, std::string>> descriptors;  // open descriptor, what it names
    std::vector<int> ignored_signals;                      // ascending
};

inline std::string format_standin_record(const console_record &record)
{
    const char tab = standin_record_separator;
    std::string line = std::to_string(record.pid) + tab + std::to_string(record.ppid) + tab +
                       std::to_string(record.started_ns) + tab + record.cwd;
    line += tab + std::to_string(record.argv.size());
    for (const std::string &word : record.argv)
        line += tab + word;
    line += tab + std::to_string(record.env.size());
    for (const std::string &entry : record.env)
        line += tab + entry;
    line += tab + std::to_string(record.descriptors.size());
    for (const auto &descriptor : record.descriptors)
        line += tab + std::to_string(descriptor.first) + tab + descriptor.second;
    line += tab + std::to_string(record.ignored_signals.size());
    for (int signal : record.ignored_signals)
        line += tab + std::to_string(signal);
    return line + '\n';
}

// Reads the fields of one line (without its newline) in order; any misfit fails.
struct standin_record_reader {
    std::vector<std::string> fields;
    size_t next = 0;

    bool text(std::string &value)
    {
        if (next >= fields.size())
            return false;
        value = fields[next++];
        return true;
    }
    bool number(long long &value)
    {
        std::string field;
        if (!text(field) || field.empty())
            return false;
        char *end = nullptr;
        value = strtoll(field.c_str(), &end, 10);
        return *end == '\0';
    }
    bool count(size_t &value)
    {
        long long n;
        if (!number(n) || n < 0 || static_cast<size_t>(n) > fields.size() - next)
            return false;
        value = static_cast<size_t>(n);
        return true;
    }
    bool texts(std::vector<std::string> &values)
    {
        size_t n;
        if (!count(n))
            return false;
        values.assign(fields.begin() + next, fields.begin() + next + n);
        next += n;
        return true;
    }
};

inline bool parse_standin_record(const std::string &line, console_record &record)
{
    standin_record_reader in;
    size_t start = 0;
    for (size_t tab; (tab = line.find(standin_record_separator, start)) != std::string::npos; start = tab + 1)
        in.fields.push_back(line.substr(start, tab - start));
    in.fields.push_back(line.substr(start));
    long long pid, ppid, started_ns;
    size_t descriptors, signals;
    if (!in.number(pid) || !in.number(ppid) || !in.number(started_ns) || !in.text(record.cwd) ||
        !in.texts(record.argv) || !in.texts(record.env) || !in.count(descriptors))
        return false;
    record.pid = static_cast<pid_t>(pid);
    record.ppid = static_cast<pid_t>(ppid);
    record.started_ns = started_ns;
    record.descriptors.clear();
    for (size_t i = 0; i < descriptors; ++i) {
        long long fd;
        std::string target;
        if (!in.number(fd) || !in.text(target))
            return false;
        record.descriptors.emplace_back(static_cast<int>(fd), target);
    }
    if (!in.count(signals))
        return false;
    record.ignored_signals.clear();
    for (size_t i = 0; i < signals; ++i) {
        long long signal;
        if (!in.number(signal))
            return false;
        record.ignored_signals.push_back(static_cast<int>(signal));
    }
    return in.next == in.fields.size();
}

#endif
