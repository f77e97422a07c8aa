/*
 * Turns a callgrind text profile into a cost per function and per caller-callee pair, and answers
 * questions about that call graph. The parser has to remember the current function and callee from
 * line to line, because a cost line names neither. The lookups then read the finished maps without
 * changing them.
 */
#include "callgrind_profile.h"

#include <ctype.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// "foo(int)" gives "foo", and a name without '(' is kept whole. Overloads therefore share one
// entry.
std::string function_name(const std::string &text)
{
    return text.substr(0, text.find('('));
}

// A cost line starts with a position: a number, or +n, -n, * relative to the last.
bool cost_line(const std::string &line)
{
    return !line.empty() &&
           (isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' || line[0] == '-' || line[0] == '*');
}

}  // namespace

void parse_profile(std::istream &in, profile &result)
{
    std::string function, callee;
    long long pending_calls = -1;  // set by calls=: the next cost line is that edge's
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("fn=", 0) == 0) {
            function = function_name(line.substr(3));
        } else if (line.rfind("cfn=", 0) == 0) {
            callee = function_name(line.substr(4));
        } else if (line.rfind("calls=", 0) == 0) {
            pending_calls = std::stoll(line.substr(6));
        } else if (cost_line(line)) {
            std::istringstream fields(line);
            std::string position;
            long long cost = 0;
            fields >> position >> cost;
            // The cost line after calls= is the callee's, so it goes to the edge; added to self as
            // well, it would be counted twice. Sums are needed because one pair can occur at
            // several call sites.
            if (pending_calls >= 0) {
                call_edge &edge = result.edges[{function, callee}];
                edge.calls += pending_calls;
                edge.inclusive += cost;
                pending_calls = -1;
            } else {
                result.self[function] += cost;
            }
        }
    }
}

bool read_profile(const std::string &path, profile &result, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "no callgrind profile at " + path;
        return false;
    }
    parse_profile(in, result);
    return true;
}

call_edge edge(const profile &data, const std::string &caller, const std::string &callee)
{
    auto found = data.edges.find({caller, callee});
    return found == data.edges.end() ? call_edge() : found->second;
}

std::set<std::string> reached_from(const profile &data, const std::string &root)
{
    std::set<std::string> reached = {root};
    std::vector<std::string> pending = {root};
    while (!pending.empty()) {
        std::string caller = pending.back();
        pending.pop_back();
        // insert reports true just for a new name, so each function is queued once and recursion
        // cannot loop forever.
        for (const auto &edge : data.edges)
            if (edge.first.first == caller && reached.insert(edge.first.second).second)
                pending.push_back(edge.first.second);
    }
    return reached;
}
