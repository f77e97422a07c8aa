// The benchmark's strace reader on small logs as strace -o writes them: the
// calls after the read of button 8, and the hand-back after the loop's last read.
#include "hand_back_trace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The path as the logs quote it: the open of exactly this path is what gives a log's device reads
// their descriptor.
const char device[] = "/dev/GPIO";
const char menu[] = "/usr/gp2x/gp2xmenu";

// Descriptor 3 is first libc's and, once closed, the device's. The 832-byte read of 3 therefore
// comes before the device is open and is no read of a state word.
const std::string launcher_start =
    "execve(\"/b/launcher\", [\"/b/launcher\"], 0x7ffe /* 3 vars */) = 0\n"
    "openat(AT_FDCWD, \"/lib/libc.so.6\", O_RDONLY|O_CLOEXEC) = 3\n"
    "read(3, \"\\177ELF\\2\\1\\1\\3\"..., 832) = 832\n"
    "close(3)                                = 0\n"
    "openat(AT_FDCWD, \"/dev/GPIO\", O_RDWR|O_NONBLOCK) = 3\n";
// A pass of the loop that finds no new word: the nonblocking read fails, yet it is still a read of
// the device.
const std::string eagain = "read(3, 0x7fff5c, 4)              = -1 EAGAIN (Resource temporarily unavailable)\n";
const std::string menu_exec = "execve(\"/usr/gp2x/gp2xmenu\", [\"gp2xmenu\"], 0x7ffe /* 3 vars */) = 0\n";
// What follows the exec belongs to the menu's process image. Its 4-byte read of descriptor 3 looks
// just like a read of the loop, but must neither be listed nor move the loop's last read.
const std::string standin_after_exec = "brk(NULL)                               = 0x55d3\n"
                                       "read(3, \"\\0\\0\\0\\0\", 4)                  = 4\n"
                                       "exit_group(0)                           = ?\n"
                                       "+++ exited with 0 +++\n";

struct trace_case {
    const char *name;
    std::string log;
    // What parse_hand_back must return; when false, the two fields below are not compared.
    bool read;
    // Names of the calls after the word with button 8, in log order, up to and including the
    // menu's execve.
    std::vector<std::string> after_button_8;
    // Calls after the last read of the device, the execve included.
    size_t calls;
};

// The words are little-endian with octal escapes: \0\2\0\0 is 0x200, button 9, and \0\1\0\0 is
// 0x100, button 8. In the first log six calls follow the 8; two are empty reads of the device,
// which leaves 4. The SIGCHLD line in the second is a signal, not a call, so it counts nowhere.
const trace_case cases[] = {
    {"the launcher: two reads of the loop, then the hand-back",
     launcher_start + "read(3, \"\\0\\2\\0\\0\", 4)                  = 4\n" + eagain + "read(3, \"\\0\\0\\0\\0\", 4) = 4\n" +
         eagain + "read(3, \"\\0\\1\\0\\0\", 4)                  = 4\n" + eagain + eagain +
         "chdir(\"/usr/gp2x\")                      = 0\n"
         "rt_sigaction(SIGPIPE, {sa_handler=SIG_DFL, sa_mask=[], sa_flags=SA_RESTORER, sa_restorer=0x7f}, "
         "{sa_handler=SIG_IGN, sa_mask=[], sa_flags=SA_RESTORER, sa_restorer=0x7f}, 8) = 0\n"
         "rt_sigaction(SIGALRM, {sa_handler=SIG_DFL, sa_mask=[], sa_flags=SA_RESTORER, sa_restorer=0x7f}, NULL, 8) = 0\n" +
         menu_exec + standin_after_exec,
     true, {"read", "read", "chdir", "rt_sigaction", "rt_sigaction", "execve"}, 4},
    {"the floor: the hand-back right after the read of 8",
     launcher_start + "read(3, \"\\0\\1\\0\\0\", 4) = 4\n--- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED} ---\n"
                      "chdir(\"/usr/gp2x\") = 0\n" + menu_exec + standin_after_exec,
     true, {"chdir", "execve"}, 2},
    {"a 4-byte read of another descriptor is a call of the hand-back",
     launcher_start + "read(3, \"\\0\\1\\0\\0\", 4) = 4\nread(5, \"abcd\", 4) = 4\n" + menu_exec,
     true, {"read", "execve"}, 2},
    {"no exec of the menu", launcher_start + "read(3, \"\\0\\1\\0\\0\", 4) = 4\nexit_group(0) = ?\n", false, {}, 0},
    {"no open of the device",
     "execve(\"/b/launcher\", [\"/b/launcher\"], 0x7ffe /* 3 vars */) = 0\nread(3, \"\\0\\1\\0\\0\", 4) = 4\n" + menu_exec,
     false, {}, 0},
    {"a failed open of the device", "openat(AT_FDCWD, \"/dev/GPIO\", O_RDWR|O_NONBLOCK) = -1 ENOENT (No such file)\n"
                                    "read(-1, 0x7fff, 4) = -1 EBADF (Bad file descriptor)\n" + menu_exec,
     false, {}, 0},
};

TEST(hand_back_trace, calls_from_the_read_of_button_8_to_the_exec)
{
    for (const trace_case &each : cases) {
        SCOPED_TRACE(each.name);
        std::istringstream in(each.log);
        hand_back result;
        ASSERT_EQ(parse_hand_back(in, device, menu, result), each.read);
        if (!each.read)
            continue;
        EXPECT_EQ(result.after_button_8, each.after_button_8);
        EXPECT_EQ(result.calls, each.calls);
    }
}

TEST(hand_back_trace, a_missing_log_is_an_error_that_names_it)
{
    hand_back result;
    // Starts empty, so a path found in it was put there by read_hand_back.
    std::string error;
    EXPECT_FALSE(read_hand_back("/nonexistent/strace.log", device, menu, result, error));
    EXPECT_NE(error.find("/nonexistent/strace.log"), std::string::npos) << error;
}

}  // namespace
