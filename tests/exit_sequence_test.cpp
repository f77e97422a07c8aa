// The exit watch, fed one sample of last_button per pass of the loop.
#include "exit_sequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct sample_case {
    const char *name;
    std::vector<int> samples;
    bool ends;
};

const sample_case cases[] = {
    {"no samples", {}, false},
    {"9 then 8", {9, 8}, true},
    {"9 sampled on many passes, then 8", {0, 9, 9, 9, 8}, true},
    {"8 then 9", {8, 9}, false},
    {"8 alone, as the very first press", {8}, false},
    {"8 twice", {8, 8}, false},
    {"another button between 9 and 8", {9, 3, 8}, false},
    {"9 again after a broken sequence", {9, 3, 9, 8}, true},
    {"later samples never clear the flag", {9, 8, 3, 0, 9}, true},
    {"a 9 before the start does not count twice", {9, 0, 8}, false},
};

TEST(exit_sequence, sample_sequences)
{
    for (const sample_case &c : cases) {
        SCOPED_TRACE(c.name);
        last_button = previous_button = quit_requested = 0;
        for (int sample : c.samples) {
            last_button = sample;
            check_exit_sequence();
            EXPECT_EQ(previous_button, sample);
        }
        EXPECT_EQ(quit_requested, c.ends ? 1 : 0);
    }
}

}  // namespace
