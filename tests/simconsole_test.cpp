// simconsole end to end: the scripted mode as a person runs it, the console
// folders it leaves (none), and the panel through a real terminal (tmux) by key presses.
#include "argument_vector.h"
#include "leftovers.h"
#include "monotonic_clock.h"
#include "process_signal.h"
#include "shell_command.h"
#include "simulated_console.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string simconsole = SIMCONSOLE_PATH;
const int panel_timeout_ms = 15000;
const int poll_ms = 50;

extern "C" char **environ;

// The pieces of text in this order, each after the one before.
void expect_in_order(const std::string &output, const std::vector<std::string> &pieces)
{
    size_t at = 0;
    for (const std::string &piece : pieces) {
        size_t found = output.find(piece, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << piece;
        if (found != std::string::npos)
            at = found + piece.size();
    }
}

// The number after the first occurrence of label, or -1.
long number_after(const std::string &output, const std::string &label)
{
    size_t found = output.find(label);
    return found == std::string::npos ? -1 : atol(output.c_str() + found + label.size());
}

struct script_case {
    const char *arguments;
    int status;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
};

// The exit sequence pressed, as the demonstration presses it: the launcher hands back to the menu.
const std::vector<std::string> exit_sequence_log = {
    "console:   launcher started, pid ", "launcher stdout: SDL_SYS_JoystickInit",
    "cpu_speed: ran, pid ", "argv \"./cpu_speed\" \"1\" \"0\" \"40\"", "press 9 (Select)   state word 0x00000200",
    "release 9 (Select) state word 0x00000000", "press 8 (Start)    state word 0x00000100",
    "menu:      started in pid ", "(the launcher's), cwd /usr/gp2x, argv \"gp2xmenu\""};

const script_case script_cases[] = {
    {"", 0, exit_sequence_log, {"still polling", "exited"}},  // the demonstration
    {"9 -9 8", 0, exit_sequence_log, {"still polling", "exited"}},
    {"8 -8 9", 1,
     {"cpu_speed: ran", "press 8 (Start)    state word 0x00000100", "release 8 (Start)  state word 0x00000000",
      "press 9 (Select)   state word 0x00000200", "console:   launcher still polling; stopped"},
     {"menu:"}},
    {"--sdl-fails 9 -9 8", 1,
     {"console:   launcher started, pid ", "launcher stderr: Unable to init SDL: ",
      "console:   launcher exited with status 1"},
     {"cpu_speed:", "press", "menu:"}},
    {"--no-device 9 -9 8", 1,
     {"launcher stdout: SDL_SYS_JoystickInit", "launcher stdout: GPIO OPEN FAIL", "press 8",
      "console:   launcher still polling; stopped"},
     {"menu:"}},
    {"--no-menu=false 9 -9 8", 0,
     {"press 8 (Start)    state word 0x00000100", "menu:      started in pid "}, {"exited"}},
    {"--no-menu=true 9 -9 8", 1,
     {"press 8 (Start)    state word 0x00000100", "console:   launcher exited with status 0"}, {"menu:"}},
    {"--no-menu=maybe 9 -9 8", 2, {"simconsole: --no-menu: maybe not in {true,false}"}, {"launcher started"}},
    {"--no-menu=yes 9 -9 8", 2, {"simconsole: --no-menu: yes not in {true,false}"}, {"launcher started"}},
    {"--panel=1", 2, {"simconsole: --panel: 1 not in {true,false}"}, {"launcher started"}},
    // An empty value is the flag alone, as CLI11 reads it.
    {"--no-menu= 9 -9 8", 1,
     {"press 8 (Start)    state word 0x00000100", "console:   launcher exited with status 0"}, {"menu:"}},
    {"--no-device= 9 -9 8", 1, {"launcher stdout: GPIO OPEN FAIL", "console:   launcher still polling; stopped"},
     {"menu:"}},
    {"--sdl-fails= --panel", 2, {"simconsole: the panel needs a terminal; give a script such as 9 -9 8 instead"},
     {"launcher started"}},
    {"9 18", 2, {"a step is a button 0 to 17 to press, or -button to release, not \"18\""}, {"launcher started"}},
    {"-- 9 ''", 2, {"or -button to release, not \"\""}, {"launcher started"}},
    {"--speed=-1", 2, {"simconsole: The following argument was not expected: --speed=-1"}, {"takes no value", "launcher started"}},
    {"-x 9", 2, {"simconsole: The following argument was not expected: -x"}, {"launcher started"}},
    {"--panel 9", 2, {"simconsole: --panel takes no script"}, {"launcher started"}},
    {"--panel", 2, {"simconsole: the panel needs a terminal"}, {"launcher started"}},
    {"--help", 0,
     {"Exit status: 0 the menu was reached", "1 it was not", "2 the console could not be set up",
      "the arguments are wrong", "or the panel has no terminal it can use (no terminal, or a TERM that curses does not know)"},
     {"launcher started"}},
    {"-h", 0, {"The buttons: 0 Up, 1 Up-Left, 2 Left, 3 Down-Left, 4 Down, 5 Down-Right, 6 Right, 7 Up-Right, "
               "8 Start, 9 Select, 10 L, 11 R, 12 A, 13 B, 14 X, 15 Y, 16 Volume up, 17 Volume down."},
     {"launcher started"}},
};

TEST(simconsole_script, reports_what_the_console_saw_and_whether_the_menu_was_reached)
{
    for (const script_case &each : script_cases) {
        SCOPED_TRACE(each.arguments);
        command_result result = run_command(simconsole + " " + each.arguments);
        SCOPED_TRACE(result.output);
        EXPECT_EQ(result.status, each.status);
        expect_in_order(result.output, each.in_order);
        for (const std::string &piece : each.absent)
            EXPECT_EQ(result.output.find(piece), std::string::npos) << "unexpected: " << piece;
    }
}

// The pids the log shows: cpu_speed is the launcher's child, the menu is the launcher itself.
TEST(simconsole_script, logs_the_processes_as_the_standins_recorded_them)
{
    command_result result = run_command(simconsole + " 9 -9 8");
    SCOPED_TRACE(result.output);
    long launcher = number_after(result.output, "launcher started, pid ");
    ASSERT_GT(launcher, 0);
    EXPECT_NE(number_after(result.output, "cpu_speed: ran, pid "), launcher);
    EXPECT_EQ(number_after(result.output, "cpu_speed: ran, pid " +
                                              std::to_string(number_after(result.output, "cpu_speed: ran, pid ")) +
                                              ", parent "),
              launcher);
    EXPECT_EQ(number_after(result.output, "menu:      started in pid "), launcher);
}

// simconsole with its standard output on a pipe that we hold.
struct piped_tool {
    pid_t pid = -1;
    FILE *output = nullptr;
    ~piped_tool()
    {
        if (output != nullptr)
            fclose(output);
        if (pid > 0) {
            signal_process(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    int wait_status()
    {
        int status = -1;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            pid = -1;
        return status;
    }
};

// Fills the pipe, so that the tool's first log line, written once its console is up,
// waits for the reader: the console stays until the test acts.
bool fill_pipe(int write_end)
{
    int flags = fcntl(write_end, F_GETFL);
    if (flags < 0 || fcntl(write_end, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    char filler[4096] = {};
    while (write(write_end, filler, sizeof filler) > 0) {
    }
    return errno == EAGAIN && fcntl(write_end, F_SETFL, flags) == 0;
}

// stalled: the pipe is full before the tool starts (fill_pipe).
bool start_piped(const std::vector<std::string> &arguments, piped_tool &tool, bool stalled = false)
{
    std::vector<std::string> words = {simconsole};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = argument_vector(words);
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    if (stalled && !fill_pipe(ends[1])) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int failed = posix_spawn(&tool.pid, simconsole.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        tool.pid = -1;
        close(ends[0]);
        return false;
    }
    tool.output = fdopen(ends[0], "r");
    return tool.output != nullptr;
}

// The owner-marked folder of the tool's console, once there is one.
std::vector<std::string> folder_while_it_runs(pid_t pid)
{
    std::vector<std::string> owned;
    wait_until(panel_timeout_ms, poll_ms,
               [&] { return !(owned = folders_owned_by(pid, console_folder_pattern())).empty(); });
    return owned;
}

// Stopped while the launcher polls, its log held in a full pipe: by a reader that
// leaves (| head -1), or by a signal that asks it to stop. simconsole still ends the
// launcher and removes its console folder.
TEST(simconsole_folders, none_left_when_it_is_stopped)
{
    struct stop_case {
        const char *name;
        int signal;  // 0: the reader leaves
    };
    const stop_case cases[] = {
        {"the log reader leaves", 0},
        {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},
        {"SIGHUP", SIGHUP},
    };
    for (const stop_case &each : cases) {
        SCOPED_TRACE(each.name);
        piped_tool tool;
        ASSERT_TRUE(start_piped({"8", "-8", "9"}, tool, true)) << "cannot start " << simconsole;
        pid_t pid = tool.pid;
        ASSERT_GT(pid, 0);
        EXPECT_EQ(folder_while_it_runs(pid).size(), 1u) << "no owner-marked folder while it runs";
        if (each.signal != 0) {
            ASSERT_TRUE(signal_process(pid, each.signal)) << strerror(errno);
            char block[4096];
            while (fread(block, 1, sizeof block, tool.output) > 0) {
            }  // read to the end: the reader stays
        }
        fclose(tool.output);
        tool.output = nullptr;
        int status = tool.wait_status();
        EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(folders_owned_by(pid, console_folder_pattern()), std::vector<std::string>{});
    }
}

// Until the launcher in folder has run cpu_speed, and so is past its exec: from then
// on no child of the tool holds the folder's mark, which a fork shares until the exec.
bool launcher_ran(const std::string &folder)
{
    return wait_until(panel_timeout_ms, poll_ms, [&] {
        struct stat record;
        return stat((folder + "/record").c_str(), &record) == 0 && record.st_size > 0;
    });
}

// SIGKILL leaves the folder; the next start removes it.
TEST(simconsole_folders, next_start_removes_the_folder_of_a_killed_one)
{
    piped_tool killed;
    ASSERT_TRUE(start_piped({"8", "-8", "9"}, killed, true)) << "cannot start " << simconsole;
    pid_t pid = killed.pid;
    std::vector<std::string> left = folder_while_it_runs(pid);
    ASSERT_EQ(left.size(), 1u) << "no owner-marked folder while it runs";
    ASSERT_TRUE(launcher_ran(left[0])) << "the launcher never ran cpu_speed";
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(signal_process(pid, SIGKILL)) << strerror(errno);
    int status = killed.wait_status();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(access(left[0].c_str(), F_OK), 0) << "SIGKILL left nothing to clean";
    command_result next = run_command(simconsole + " 9 -9 8");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_NE(access(left[0].c_str(), F_OK), 0) << left[0] << " survived the next start";
}

// A record line that cannot be parsed is told once, however often the log is brought up to date.
TEST(simconsole_records, a_line_that_cannot_be_parsed_is_told_once)
{
    piped_tool tool;
    ASSERT_TRUE(start_piped({"9", "-9", "9", "-9"}, tool, true)) << "cannot start " << simconsole;
    ASSERT_GT(tool.pid, 0);
    std::vector<std::string> folders = folder_while_it_runs(tool.pid);
    ASSERT_EQ(folders.size(), 1u) << "no owner-marked folder while it runs";
    ASSERT_TRUE(launcher_ran(folders[0])) << "the launcher never ran cpu_speed";
    FILE *record = fopen((folders[0] + "/record").c_str(), "a");
    ASSERT_NE(record, nullptr) << strerror(errno);
    fputs("not a record\n", record);
    fclose(record);
    std::string output;
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, tool.output)) > 0;)
        output.append(block, got);
    int status = tool.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << output;
    const std::string told = "a stand-in's record cannot be parsed: not a record";
    size_t first = output.find(told);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(told, first + 1), std::string::npos) << "told more than once:\n" << output;
}

// A detached tmux server of our own, its socket in a folder of the test's own,
// both ended with the test (tmux's shared socket folder is never made).
struct tmux_session {
    test_folder folder{"panel"};
    std::string command = "tmux -S " + folder.path + "/socket -f /dev/null";
    ~tmux_session() { run_command(command + " kill-server"); }

    command_result tmux(const std::string &arguments) { return run_command(command + " " + arguments); }

    // Starts the window "panel", columns by rows, running the shell line (quoted); it stays once the line ends.
    command_result start(int columns, int rows, const std::string &line)
    {
        return tmux("new-session -d -s panel -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                    " sh -c " + line + " \\; set-option -g remain-on-exit on");
    }

    // Polls the screen until it shows text; returns the last screen seen.
    bool wait_for(const std::string &text, std::string &screen)
    {
        return wait_until(panel_timeout_ms, poll_ms, [&] {
            screen = tmux("capture-pane -p -t panel").output;
            return screen.find(text) != std::string::npos;
        });
    }
};

// The panel at each terminal size: its layout, then 9, 9 again (release) and 8
// hand back to the menu, which stays in sight, and q leaves with status 0.
struct panel_case {
    int columns;
    int rows;
    const char *layout;      // what shows which layout it chose
    const char *hand_back;   // what the panel shows of the menu's start
};

const panel_case panel_cases[] = {
    {80, 24, "     9  Select       [9]    9  -", "(the launcher's), cwd /usr/gp2x, argv \"gp2xmenu\""},
    {40, 10, "terminal too small: 80x17 shows all", "menu:      started in pid "},
};

TEST(simconsole_panel, keys_nine_release_eight_hand_back_to_the_menu)
{
    for (const panel_case &each : panel_cases) {
        std::string size = std::to_string(each.columns) + "x" + std::to_string(each.rows);
        SCOPED_TRACE(size);
        tmux_session session;
        ASSERT_FALSE(session.folder.path.empty()) << "cannot create a folder for tmux's socket";
        std::string program = "'" + simconsole + " --panel; echo simconsole exit status $?'";
        command_result started = session.start(each.columns, each.rows, program);
        ASSERT_EQ(started.status, 0) << started.output;
        struct step {
            const char *key;
            const char *shows;
        } steps[] = {
            {nullptr, each.layout},
            {nullptr, "the launcher is polling"},
            {"9", "press 9 (Select)   state word 0x00000200"},
            {"9", "release 9 (Select) state word 0x00000000"},
            {"8", "handed back to the menu"},
            {nullptr, each.hand_back},
            {"q", "simconsole exit status 0"},
        };
        std::string screen;
        for (const step &one : steps) {
            if (one.key != nullptr) {
                ASSERT_EQ(session.tmux(std::string("send-keys -t panel ") + one.key).status, 0);
            }
            ASSERT_TRUE(session.wait_for(one.shows, screen)) << "never showed: " << one.shows << "\n" << screen;
        }
    }
}

// The whole panel names each button beside its number, its key and its bit; the crossed
// pair, X and Y, by both.
TEST(simconsole_panel, names_each_button_by_its_label)
{
    tmux_session session;
    ASSERT_FALSE(session.folder.path.empty()) << "cannot create a folder for tmux's socket";
    std::string program = "'" + simconsole + " --panel; echo simconsole exit status $?'";
    command_result started = session.start(80, 24, program);
    ASSERT_EQ(started.status, 0) << started.output;
    std::string screen;
    ASSERT_TRUE(session.wait_for("the launcher is polling", screen)) << screen;
    const char *shown[] = {
        "crossed bits: button 14 (X) is bit 15, button 15 (Y) is bit 14",
        "button  label        key  bit  state    button  label        key  bit  state",
        "     0  Up           [0]    0  -             9  Select       [9]    9  -",
        "     8  Start        [8]    8  -            17  Volume down  [h]   17  -",
        "    14  X            [e]   15  -",
    };
    for (const char *line : shown)
        EXPECT_NE(screen.find(line), std::string::npos) << "missing: " << line << "\n" << screen;
    ASSERT_EQ(session.tmux("send-keys -t panel q").status, 0);
    ASSERT_TRUE(session.wait_for("simconsole exit status 1", screen)) << screen;
}

// On a terminal as small as 20x5, a line that does not fit is cut with a mark, and the
// state word fits whole: no cut text looks like a whole one.
TEST(simconsole_panel, a_tiny_terminal_cuts_nothing_to_look_whole)
{
    tmux_session session;
    ASSERT_FALSE(session.folder.path.empty()) << "cannot create a folder for tmux's socket";
    std::string program = "'" + simconsole + " --panel; echo exit $?'";
    command_result started = session.start(20, 5, program);
    ASSERT_EQ(started.status, 0) << started.output;
    struct step {
        const char *key;
        const char *shows;
    } steps[] = {
        {nullptr, "the launcher is"},
        {"a", "word 0x00000400"},            // button 10 (L), bit 10
        {nullptr, "the launcher is pol>"},  // "the launcher is polling", cut
        {"q", "exit 1"},
    };
    std::string screen;
    for (const step &one : steps) {
        if (one.key != nullptr) {
            ASSERT_EQ(session.tmux(std::string("send-keys -t panel ") + one.key).status, 0);
        }
        ASSERT_TRUE(session.wait_for(one.shows, screen)) << "never showed: " << one.shows << "\n" << screen;
    }
}

// On a terminal whose type curses does not know, the panel says so in one line and
// exits with 2, its console gone with it. Started in the background so that $! is its pid.
TEST(simconsole_panel, an_unknown_terminal_type_is_refused_and_leaves_nothing)
{
    tmux_session session;
    ASSERT_FALSE(session.folder.path.empty()) << "cannot create a folder for tmux's socket";
    std::string program = "'TERM=no-such-terminal " + simconsole +
                          " --panel </dev/tty & wait $!; echo simconsole exit status $?, pid $!'";
    command_result started = session.start(200, 24, program);
    ASSERT_EQ(started.status, 0) << started.output;
    std::string screen;
    ASSERT_TRUE(session.wait_for("simconsole exit status 2, pid ", screen)) << screen;
    screen = session.tmux("capture-pane -p -S - -t panel").output;  // with what scrolled off
    EXPECT_NE(screen.find("simconsole: this terminal cannot show the panel: its type (TERM=no-such-terminal) "
                          "is not known here"),
              std::string::npos)
        << screen;
    long pid = number_after(screen, "simconsole exit status 2, pid ");
    ASSERT_GT(pid, 0) << screen;
    EXPECT_EQ(folders_owned_by(pid, console_folder_pattern()), std::vector<std::string>{})
        << "the console's folder was left";
}

// At a terminal too, simconsole without --panel runs its script: the panel opens
// only when asked for.
TEST(simconsole_panel, only_with_the_option_at_a_terminal)
{
    tmux_session session;
    ASSERT_FALSE(session.folder.path.empty()) << "cannot create a folder for tmux's socket";
    std::string program = "'" + simconsole + "; echo simconsole exit status $?'";
    command_result started = session.start(80, 24, program);
    ASSERT_EQ(started.status, 0) << started.output;
    std::string screen;
    ASSERT_TRUE(session.wait_for("simconsole exit status 0", screen)) << screen;
    expect_in_order(screen, {"press 9 (Select)   state word 0x00000200", "press 8 (Start)    state word 0x00000100",
                             "menu:      started in pid "});
    EXPECT_EQ(screen.find("button  label"), std::string::npos) << "the panel opened:\n" << screen;
}

}  // namespace
