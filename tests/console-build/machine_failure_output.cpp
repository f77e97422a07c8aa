// Linked into the suite's run on the machine: a failed check is shown with the
// kernel it ran on and the end of the machine's console output, while the
// machine still runs and its log is there to read; what the console's operations
// met, which they return to no one, is told on standard error.
#include "machine_console.h"

#include <gtest/gtest.h>
#include <stdio.h>

namespace {

// What the console's operations met, told as the test goes on; the machine beside a failure.
class machine_failure_output : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult &result) override
    {
        tell_reports();
        if (result.failed())
            fprintf(stderr, "(on %s)%s\n", machine_kernel_name, machine_console_output().c_str());
    }
    void OnTestEnd(const testing::TestInfo &) override { tell_reports(); }

    static void tell_reports() { fputs(machine_console_reports().c_str(), stderr); }
};

// gtest_main's run reports through every listener appended before it starts.
const bool appended = (testing::UnitTest::GetInstance()->listeners().Append(new machine_failure_output), true);

}  // namespace
