// Reads a callgrind profile (written with --compress-strings=no
// --compress-pos=no) into self costs per function and calls per call edge.
#ifndef CALLGRIND_PROFILE_H
#define CALLGRIND_PROFILE_H

#include <istream>
#include <map>
#include <set>
#include <string>
#include <utility>

struct call_edge {
    long long calls = 0;
    long long inclusive = 0;  // the callee's cost in these calls, its own callees included
};

// Functions by name, without their parameter lists.
struct profile {
    std::map<std::string, long long> self;
    std::map<std::pair<std::string, std::string>, call_edge> edges;  // (caller, callee)
};

// Adds what the text says to result: costs of one event (the first column).
void parse_profile(std::istream &in, profile &result);
bool read_profile(const std::string &path, profile &result, std::string &error);
// The calls from caller to callee; zero when there are none.
call_edge edge(const profile &data, const std::string &caller, const std::string &callee);
// Every function reached from root, root included.
std::set<std::string> reached_from(const profile &data, const std::string &root);

#endif
