// The exit watch, fed one sample of last_button per pass of the loop.
#include "exit_sequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const int never = -1;

struct sample_case {
    const char *name;
    std::vector<int> samples;
    int ends_at;  // the sample whose check asks to quit, or never
};

const sample_case cases[] = {
    {"9 then 8", {9, 8}, 1},
    {"9 sampled on many passes, then 8", {0, 9, 9, 9, 8}, 4},
    {"8 then 9", {8, 9}, never},
    {"8 alone, as the very first press", {8}, never},
    {"8 twice", {8, 8}, never},
    {"another button between 9 and 8", {9, 3, 8}, never},
    {"9 again after a broken sequence", {9, 3, 9, 8}, 3},
    {"later samples never clear the flag", {9, 8, 3, 0, 9}, 1},
    {"a 9 before the start does not count twice", {9, 0, 8}, never},
};

// The pass that samples the 8 decides, judged against the sample of the pass before:
// never a pass earlier or later.
TEST(exit_sequence, sample_sequences)
{
    for (const sample_case &c : cases) {
        SCOPED_TRACE(c.name);
        last_button = previous_button = quit_requested = 0;
        for (size_t pass = 0; pass < c.samples.size(); ++pass) {
            last_button = c.samples[pass];
            check_exit_sequence();
            bool ended = c.ends_at != never && static_cast<int>(pass) >= c.ends_at;
            EXPECT_EQ(quit_requested, ended ? 1 : 0) << "after the check of sample " << pass;
        }
    }
}

}  // namespace
