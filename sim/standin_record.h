// The stand-ins' record line (standin_record_line.h, its format) as C++: one start
// as the console holds it, the line written from it, and the line read back.
#ifndef STANDIN_RECORD_H
#define STANDIN_RECORD_H

#include "standin_record_line.h"

#include <stdlib.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Turns one console_record into a line of text and back. format_standin_record lends the record's
// data to standin_record_write, which hands the text to standin_record_append.
// parse_standin_record splits a line at standin_record_separator and lets a standin_record_reader
// take the fields in order, each list preceded by its count. Both directions depend on the same
// field order, so a change to one needs the same change in the other.
inline const char standin_record_variable[] = STANDIN_RECORD_VARIABLE;
const char standin_record_separator = STANDIN_RECORD_SEPARATOR;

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

// The line travels as a void pointer and must be a std::string; any other type here is undefined
// behaviour.
inline void standin_record_append(void *line, const char *text, size_t length)
{
    static_cast<std::string *>(line)->append(text, length);
}

inline std::string format_standin_record(const console_record &record)
{
    // These hold borrowed pointers into the record, which must stay unchanged until the line is
    // written.
    std::vector<const char *> argv, env, targets;
    std::vector<int> fds;
    for (const std::string &word : record.argv)
        argv.push_back(word.c_str());
    for (const std::string &entry : record.env)
        env.push_back(entry.c_str());
    for (const auto &descriptor : record.descriptors) {
        // fds and targets grow together: the same index is the same descriptor, and one count
        // serves both.
        fds.push_back(descriptor.first);
        targets.push_back(descriptor.second.c_str());
    }
    const standin_record_fields fields = {
        record.pid, record.ppid, record.started_ns, record.cwd.c_str(),
        static_cast<int>(argv.size()), argv.data(), static_cast<int>(env.size()), env.data(),
        static_cast<int>(fds.size()), fds.data(), targets.data(),
        static_cast<int>(record.ignored_signals.size()), record.ignored_signals.data(),
    };
    std::string line;
    standin_record_write(&fields, standin_record_append, &line);
    return line;
}

// Reads the fields of one line (without its newline) in order; any misfit fails.
struct standin_record_reader {
    std::vector<std::string> fields;
    // Index of the first unread field; it never passes fields.size(), so the subtraction in count
    // cannot wrap.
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
        // An empty field needs its own check, because strtoll would stop at its end and it would
        // pass as 0.
        if (!text(field) || field.empty())
            return false;
        char *end = nullptr;
        value = strtoll(field.c_str(), &end, 10);
        // The whole field must be a number: "5x" stops at the x and fails.
        return *end == '\0';
    }
    bool count(size_t &value)
    {
        long long n;
        // number has already moved next past the count itself. With 10 fields and the count at
        // index 3, 6 remain, so 7 is refused before texts could read beyond the end.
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

// On false the record may be partly filled, so use it only after true.
inline bool parse_standin_record(const std::string &line, console_record &record)
{
    standin_record_reader in;
    size_t start = 0;
    for (size_t tab; (tab = line.find(standin_record_separator, start)) != std::string::npos; start = tab + 1)
        in.fields.push_back(line.substr(start, tab - start));
    // The text after the last separator is a field too, even when empty: n separators give n + 1
    // fields.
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
    // The count was checked against single fields, but each descriptor takes two. A count of 3
    // with 4 fields left gets this far and fails on the third pair.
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
    // Fields left over after the signals also make the line a misfit.
    return in.next == in.fields.size();
}

#endif
