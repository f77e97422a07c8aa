// The benchmark's profile reader on a small profile in callgrind's format:
// self costs, call edges summed over their lines, names without parameter lists.
#include "callgrind_profile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// A dozen lines: main calls watch on two lines (3 and 2 calls), watch calls read.
const char profile_text[] =
    "fn=main\n"
    "10 40\n"
    "cfn=watch(int)\n"
    "calls=3 20\n"
    "+2 30\n"
    "calls=2 20\n"
    "* 20\n"
    "fn=watch(int)\n"
    "-8 50\n"
    "cfn=read\n"
    "calls=4 31\n"
    "31 12\n";

struct edge_case {
    const char *caller;
    const char *callee;
    long long calls;
    long long inclusive;
};

const edge_case edge_cases[] = {
    {"main", "watch", 5, 50},
    {"watch", "read", 4, 12},
    {"main", "read", 0, 0},  // reached through watch only
    {"watch", "main", 0, 0},
};

struct self_case {
    const char *function;
    long long cost;
};

// read has no cost line of its own: only what its callers paid for it.
const self_case self_cases[] = {{"main", 40}, {"watch", 50}};

profile parsed()
{
    std::istringstream text(profile_text);
    profile data;
    parse_profile(text, data);
    return data;
}

TEST(callgrind_profile, call_edges_sum_calls_and_inclusive_cost)
{
    profile data = parsed();
    EXPECT_EQ(data.edges.size(), 2u);
    for (const edge_case &each : edge_cases) {
        SCOPED_TRACE(std::string(each.caller) + " -> " + each.callee);
        call_edge found = edge(data, each.caller, each.callee);
        EXPECT_EQ(found.calls, each.calls);
        EXPECT_EQ(found.inclusive, each.inclusive);
    }
}

TEST(callgrind_profile, self_cost_per_function_leaves_out_the_calls)
{
    profile data = parsed();
    EXPECT_EQ(data.self.size(), sizeof self_cases / sizeof self_cases[0]);
    for (const self_case &each : self_cases)
        EXPECT_EQ(data.self[each.function], each.cost) << each.function;
}

TEST(callgrind_profile, reached_from_follows_call_edges)
{
    profile data = parsed();
    EXPECT_EQ(reached_from(data, "main"), (std::set<std::string>{"main", "watch", "read"}));
    EXPECT_EQ(reached_from(data, "watch"), (std::set<std::string>{"watch", "read"}));
    EXPECT_EQ(reached_from(data, "read"), (std::set<std::string>{"read"}));
}

TEST(callgrind_profile, missing_file_is_an_error_with_its_path)
{
    profile data;
    std::string error;
    EXPECT_FALSE(read_profile("/nonexistent/callgrind.out", data, error));
    EXPECT_NE(error.find("/nonexistent/callgrind.out"), std::string::npos) << error;
}

}  // namespace
