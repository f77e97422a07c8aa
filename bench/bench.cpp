// Measures the launcher of each build folder against the floor program on the
// simulated console and prints a table: start-up, exit latency, polling cost
// per idle pass (callgrind) and footprint. Runs alternate launcher and floor;
// times are medians. Never judges a figure: exits non-zero only when a run broke.
//   bench [--quick] [--runs N] [--build FOLDER]...
#include "bench_folder.h"
#include "bench_runs.h"
#include "callgrind_profile.h"
#include "exit_sequence.h"
#include "gpio_buttons.h"
#include "hand_back_trace.h"
#include "handoff.h"
#include "monotonic_clock.h"
#include "owned_folder.h"
#include "pc_console.h"
#include "process_signal.h"
#include "process_footprint.h"
#include "simulated_console.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Parses the command line into one build_result per folder, fills each in two stages and prints
// it. In the first stage run_trial takes timed runs of the launcher and the floor in turn. In the
// second, profile_idle counts instructions per idle pass and trace_hand_back reads the system
// calls on the way to the menu. Each run has its own simulated_console, and a failing step returns
// false with its reason in error, which main prints before it ends the whole program.
const char floor_path[] = BENCH_FLOOR_PATH;
const char valgrind_path[] = "/usr/bin/valgrind";
const char strace_path[] = "/usr/bin/strace";
const int most_runs = BENCH_MOST_RUNS;  // the bound of --runs, bench/bench.sh's own
// A longer idle time gives more passes, so code that runs only once weighs less in the per-pass
// averages.
const int full_profile_ms = 3000;   // idle polling under callgrind
const int quick_profile_ms = 300;
const int profile_timeout_ms = 120000;  // start-up under valgrind is slow
const int polling_ms = 30;          // polling before the footprint is read
const uint32_t first_exit_word = button_word_bit(exit_first_button);
const uint32_t second_exit_word = button_word_bit(exit_second_button);
// Applied to a function's own cost divided by the passes: 4000 instructions over 10000 passes is
// 0.4 and is left out. The listed parts can therefore add up to less than the whole pass.
const double sdl_breakdown_threshold = 0.5;  // instructions per pass worth listing

// What one run of one program yields. The three numbers are doubles so that figure can pick any of
// them by member pointer.
struct trial {
    double startup_ms = 0;
    double exit_ms = 0;
    double peak_rss_kb = 0;
    std::vector<std::string> libraries;
};

// For the launcher, own and sdl are disjoint and add up to the whole pass. For the floor, sdl
// stays 0 and own is already the whole.
struct polling_cost {
    long long passes = 0;
    double own = 0;        // our code per pass (launcher) or the whole floor pass
    double sdl = 0;        // SDL's share per pass (launcher only)
    long long layer_calls = 0;  // calls from the driver into the joystick layer (launcher only)
    std::vector<std::pair<std::string, double>> parts;  // where a pass goes
};

// Everything measured for one --build folder. The floor is measured anew for each folder, so each
// table compares figures taken close together.
struct build_result {
    // As typed on the command line, and used as the table's heading; launcher holds the resolved
    // path that is run.
    std::string folder;
    std::string launcher;
    std::vector<trial> launcher_trials, floor_trials;
    polling_cost launcher_polling, floor_polling;
    hand_back launcher_hand_back, floor_hand_back;
};

// What the command line asks for.
struct bench_settings {
    bool quick = false;
    int runs = 0;  // 0: as many as the mode gives
    std::vector<build_result> results;
};

// Takes its values by copy because bench_quantile sorts in place. With 21 runs the 0.25 quartile
// falls on position 0.25 * 20 = 5, the sixth smallest value; with 3 runs it falls on 0.5, halfway
// between the two smallest.
double quantile(std::vector<double> values, double fraction)
{
    return bench_quantile(values.data(), values.size(), fraction);
}

double median(std::vector<double> values)
{
    return bench_median(values.data(), values.size());
}

// A failure, with what the console met on the way (its reports), which it then forgets.
std::string failure_with_reports(simulated_console &console, const std::string &failure)
{
    std::string met;
    // The exchange empties console.reports, so a later failure does not repeat these. With reports
    // "a" and "b" the result reads "failure (a; b)"; with none, the failure is returned unchanged.
    for (const std::string &report : std::exchange(console.reports, {}))
        met += (met.empty() ? " (" : "; ") + report;
    return met.empty() ? failure : failure + met + ")";
}

// Sends one button state and needs the program to take it within bench_timeout_ms. A word of 0 is
// the release of all buttons.
bool press(simulated_console &console, uint32_t word, std::string &error)
{
    if (console_write_sampled(console, {word}, bench_timeout_ms))
        return true;
    error = failure_with_reports(console, "the program stopped reading the device");
    return false;
}

// Waits for count starts and reads them; a start that cannot be parsed is an error.
bool wait_starts(simulated_console &console, size_t count, const std::string &what,
                 std::vector<console_record> &records, std::string &error)
{
    // count is the total since the console started, not a number of further starts: run_trial asks
    // for 1 and later for 2, then uses records[0] and records[1].
    if (!console_wait_records(console, count, bench_timeout_ms)) {
        error = failure_with_reports(console, what + " never started");
        return false;
    }
    if (!console_read_records(console, records, error))
        return false;
    // The wait and the parsed list are checked separately, because callers index records up to
    // count - 1 without looking at its size.
    if (records.size() >= count)
        return true;
    error = failure_with_reports(console, what + " never started");
    return false;
}

// One run: start-up, footprint while polling, then 9, release, 8 and the exit latency.
// The console goes with the run, whichever way it ends.
bool run_trial(const std::string &program, trial &result, std::string &error)
{
    simulated_console console;
    console.command = {program};
    std::vector<console_record> records;
    // The first start on record is cpu_speed, which the program runs before it begins to poll.
    if (!console_start(console, console_options(), error) ||
        !wait_starts(console, 1, program + ": cpu_speed", records, error))
        return false;
    // Both times are in nanoseconds, so dividing by 1e6 gives milliseconds: 2500000 ns becomes
    // 2.5.
    result.startup_ms = (records[0].started_ns - console_exec_ns(console)) / 1e6;
    sleep_ms(polling_ms);
    // Memory and libraries must be read before the exit sequence: the floor replaces itself with
    // the menu by execl, after which the same process would no longer show the measured program.
    result.peak_rss_kb = peak_rss_kb(console.launcher());
    result.libraries = shared_libraries(console.launcher());
    // The release between the two buttons is a step of its own, so button 9 is no longer held when
    // 8 arrives.
    if (!press(console, first_exit_word, error) || !press(console, 0, error))
        return false;
    // The clock is read before the write, so the latency covers delivering the word as well as the
    // program's reaction and the start of the menu.
    long long before_8 = monotonic_ns();
    console_write_word(console, second_exit_word);
    if (!wait_starts(console, 2, program + ": the menu", records, error))
        return false;
    result.exit_ms = (records[1].started_ns - before_8) / 1e6;
    // Compares the whole argument list: the menu must have been started with its name alone, and
    // an extra argument fails the run too.
    if (records[1].argv == std::vector<std::string>{menu_name})
        return true;
    error = program + ": the second start was not the menu";
    return false;
}

// Runs program under strace on the simulated console along the whole road and reads its hand-back.
bool trace_hand_back(const std::string &program, hand_back &result, std::string &error)
{
    owned_folder folder;
    if (!folder.create(bench_folder_pattern, error))
        return false;
    std::string log = folder.path() + "/strace.log";
    simulated_console console;
    console.command = {strace_path, "-o", log, program};
    std::vector<console_record> records;
    bool ok = console_start(console, console_options(), error) &&
              wait_starts(console, 1, program + ": cpu_speed under strace", records, error) &&
              press(console, first_exit_word, error) && press(console, 0, error);
    if (ok) {
        console_write_word(console, second_exit_word);
        ok = wait_starts(console, 2, program + ": the menu under strace", records, error);
    }
    // strace has to end by itself here, after the menu has ended, so that the log holds the road
    // up to the exec.
    if (ok && !console_wait_exit(console, bench_timeout_ms)) {
        error = program + ": strace never ended after the menu";
        ok = false;
    }
    console_stop(console);  // the log is complete once strace has been reaped
    ok = ok && read_hand_back(log, gpio_device_path, menu_path, result, error);
    folder.remove();
    return ok;
}

// Runs program under callgrind, idle, on the simulated console, and reads its profile.
bool profile_idle(const std::string &program, int idle_ms, profile &result, std::string &error)
{
    owned_folder folder;
    if (!folder.create(bench_folder_pattern, error))
        return false;
    std::string output = folder.path() + "/callgrind.out";
    simulated_console console;
    // The two compress options make callgrind write names and positions in full, the only form
    // read_profile is made for.
    console.command = {valgrind_path, "--tool=callgrind", "--callgrind-out-file=" + output,
                       "--compress-strings=no", "--compress-pos=no", program};
    bool ok = console_start(console, console_options(), error);
    // Waiting for cpu_speed's start keeps slow start-up under valgrind out of idle_ms, which then
    // begins close to the polling itself.
    if (ok && !console_wait_records(console, 1, profile_timeout_ms)) {
        error = program + ": cpu_speed never started under callgrind";
        ok = false;
    }
    if (ok) {
        sleep_ms(idle_ms);
        // A fatal signal: valgrind writes the profile as the program dies.
        signal_process(console.launcher(), SIGUSR1);
        console_wait_exit(console, profile_timeout_ms);
    }
    console_stop(console);  // the profile is complete once valgrind has been reaped
    ok = ok && read_profile(output, result, error);
    folder.remove();
    return ok;
}

// Splits an idle pass into the launcher's own code and SDL's, using the call edges of the profile.
// It depends on function names: renaming check_exit_sequence, or letting the compiler inline it,
// leaves no edge to count.
bool measure_launcher_polling(const std::string &program, int idle_ms, polling_cost &cost, std::string &error)
{
    profile data;
    if (!profile_idle(program, idle_ms, data, error))
        return false;
    // main calls check_exit_sequence once per pass, so the count of these calls is the number of
    // passes. Zero is refused here because everything below divides by it.
    cost.passes = edge(data, "main", "check_exit_sequence").calls;
    if (cost.passes == 0) {
        error = program + ": no pass of the polling loop in the profile";
        return false;
    }
    double passes = cost.passes;
    // The self cost of main includes its one-time code before the loop, spread over all passes; it
    // shrinks as the idle time grows.
    double loop = data.self["main"] / passes;
    double watch = edge(data, "main", "check_exit_sequence").inclusive / passes;
    double update = edge(data, "SDL_JoystickUpdate", "SDL_SYS_JoystickUpdate").inclusive / passes;
    double poll = edge(data, "main", "SDL_PollEvent").inclusive / passes;
    cost.own = loop + watch + update;
    cost.layer_calls = edge(data, "SDL_SYS_JoystickUpdate", "SDL_PrivateJoystickButton").calls;
    // SDL_PollEvent's inclusive cost contains the driver update, which already counts as our own
    // code, so it is taken out here. With loop 40, watch 20, poll 900 and update 300, own is 360
    // and sdl 600, together the 960 of loop, watch and poll.
    cost.sdl = poll - update;
    cost.parts = {{"our loop and drain (main)", loop},
                  {"our watch (check_exit_sequence)", watch},
                  {"our driver update with its read (SDL_SYS_JoystickUpdate)", update}};
    // Functions reached from the driver update are left out of the SDL lines, since their cost
    // already sits in the driver's line.
    std::set<std::string> driver = reached_from(data, "SDL_SYS_JoystickUpdate");
    for (const std::string &function : reached_from(data, "SDL_PollEvent")) {
        // Self cost is used, not inclusive, so that a caller and its callee do not both count the
        // same instructions. It covers the function's calls from anywhere in the program.
        double share = data.self[function] / passes;
        if (driver.count(function) == 0 && share >= sdl_breakdown_threshold)
            cost.parts.push_back({"SDL: " + function, share});
    }
    return true;
}

// The floor has no SDL, so loop and read make up its whole pass. Passes are counted by calls to
// floor_read_word, which is kept out of line for this purpose.
bool measure_floor_polling(int idle_ms, polling_cost &cost, std::string &error)
{
    profile data;
    if (!profile_idle(floor_path, idle_ms, data, error))
        return false;
    cost.passes = edge(data, "main", "floor_read_word").calls;
    if (cost.passes == 0) {
        error = "floor: no pass of the polling loop in the profile";
        return false;
    }
    double loop = data.self["main"] / static_cast<double>(cost.passes);
    double read = edge(data, "main", "floor_read_word").inclusive / static_cast<double>(cost.passes);
    cost.own = loop + read;
    cost.parts = {{"floor loop (main)", loop}, {"floor read (floor_read_word)", read}};
    return true;
}

// Collects one number from each trial, chosen by member pointer, for example &trial::exit_ms, as
// input for median and quantile.
std::vector<double> figure(const std::vector<trial> &trials, double trial::*field)
{
    std::vector<double> values;
    for (const trial &one : trials)
        values.push_back(one.*field);
    return values;
}

// The words, each after a space.
std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += " " + word;
    return text;
}

// Prints launcher, floor, their ratio and their difference: 3 against 2 gives 1.50 and 1. decimals
// applies to the figures but not to the ratio, which shows as 0.00 when the floor is 0.
void print_row(const char *name, double launcher, double floor, const char *unit, int decimals)
{
    printf("  %-34s %12.*f %12.*f %8.2f %12.*f  %s\n", name, decimals, launcher, decimals, floor,
           floor > 0 ? launcher / floor : 0.0, decimals, launcher - floor, unit);
}

// A figure the floor has no counterpart for.
void print_launcher_row(const char *name, double launcher, const char *unit, int decimals)
{
    printf("  %-34s %12.*f %12s %8s %12s  %s\n", name, decimals, launcher, "-", "-", "-", unit);
}

// Needs at least one trial of each program, because front() on an empty vector is undefined. main
// ensures it: parse_runs refuses anything below 1 and the defaults are positive.
void print_result(const build_result &result)
{
    // Only the library lists are read from the first trial; times and memory come from all of
    // them.
    const trial &launcher = result.launcher_trials.front();
    const trial &floor = result.floor_trials.front();
    printf("\n%s  (%s/launcher, %zu runs each)\n", result.folder.c_str(), result.folder.c_str(),
           result.launcher_trials.size());
    printf("  %-34s %12s %12s %8s %12s\n", "figure", "launcher", "floor", "ratio", "difference");
    print_row("start-up, median", median(figure(result.launcher_trials, &trial::startup_ms)),
              median(figure(result.floor_trials, &trial::startup_ms)), "ms", 3);
    print_row("exit latency, median", median(figure(result.launcher_trials, &trial::exit_ms)),
              median(figure(result.floor_trials, &trial::exit_ms)), "ms", 3);
    print_row("system calls in the hand-back", result.launcher_hand_back.calls, result.floor_hand_back.calls, "calls", 0);
    print_row("idle pass, our own code", result.launcher_polling.own, result.floor_polling.own, "instructions", 1);
    print_launcher_row("idle pass, SDL's share", result.launcher_polling.sdl, "instructions", 1);
    // The floor's own cost is its whole pass, so it is the yardstick both in this row and in the
    // one for our own code.
    print_row("idle pass, whole", result.launcher_polling.own + result.launcher_polling.sdl,
              result.floor_polling.own, "instructions", 1);
    print_row("peak resident memory, median", median(figure(result.launcher_trials, &trial::peak_rss_kb)),
              median(figure(result.floor_trials, &trial::peak_rss_kb)), "KiB", 0);
    print_row("binary file size", file_size(result.launcher), file_size(floor_path), "bytes", 0);
    print_row("binary loaded segments", loaded_size(result.launcher), loaded_size(floor_path), "bytes", 0);
    print_row("shared libraries loaded", launcher.libraries.size(), floor.libraries.size(), "", 0);
    printf("  quartiles (ms): start-up launcher %.3f-%.3f, floor %.3f-%.3f; exit latency launcher %.3f-%.3f, floor %.3f-%.3f\n",
           quantile(figure(result.launcher_trials, &trial::startup_ms), 0.25),
           quantile(figure(result.launcher_trials, &trial::startup_ms), 0.75),
           quantile(figure(result.floor_trials, &trial::startup_ms), 0.25),
           quantile(figure(result.floor_trials, &trial::startup_ms), 0.75),
           quantile(figure(result.launcher_trials, &trial::exit_ms), 0.25),
           quantile(figure(result.launcher_trials, &trial::exit_ms), 0.75),
           quantile(figure(result.floor_trials, &trial::exit_ms), 0.25),
           quantile(figure(result.floor_trials, &trial::exit_ms), 0.75));
    // joined puts a space before each word, which is why the format has none after "launcher" and
    // "floor".
    printf("  system calls after the read of button 8, to the exec: launcher%s; floor%s\n",
           joined(result.launcher_hand_back.after_button_8).c_str(), joined(result.floor_hand_back.after_button_8).c_str());
    printf("  idle passes profiled: launcher %lld, floor %lld\n", result.launcher_polling.passes,
           result.floor_polling.passes);
    printf("  calls from the driver into the joystick layer while idle: %lld\n", result.launcher_polling.layer_calls);
    printf("  where an idle pass goes (instructions per pass):\n");
    for (const auto &part : result.launcher_polling.parts)
        printf("    %8.1f  launcher %s\n", part.second, part.first.c_str());
    for (const auto &part : result.floor_polling.parts)
        printf("    %8.1f  %s\n", part.second, part.first.c_str());
    printf("  launcher's shared libraries:%s\n", joined(launcher.libraries).c_str());
    printf("  floor's shared libraries:%s\n", joined(floor.libraries).c_str());
}

// A whole number from 1 to most_runs, nothing else in the text.
bool parse_runs(const char *text, int &runs)
{
    char *end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so an old value
    // would look like a failure.
    errno = 0;
    long value = strtol(text, &end, 10);
    // end == text means no digits were found, as in an empty word; a remaining character refuses
    // "12x". The range is checked on the long, before the cast to int could cut it. On failure
    // runs keeps its value.
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > most_runs)
        return false;
    runs = static_cast<int>(value);
    return true;
}

// realpath fails when the path does not exist, so this also serves as the check that a folder
// holds a launcher. It allocates the result when given a null buffer, hence the free.
bool absolute_path(const std::string &path, std::string &absolute)
{
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    absolute = resolved;
    free(resolved);
    return true;
}

// Reads the command line; on a wrong one says why on standard error and returns false.
bool parse_arguments(int argc, char **argv, bench_settings &settings)
{
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--quick") {
            // The options only record what is asked, so their order does not matter. An option
            // that needs a value but comes last misses its branch and ends in the usage message.
            settings.quick = true;
        } else if (word == "--runs" && i + 1 < argc) {
            if (!parse_runs(argv[++i], settings.runs)) {
                fprintf(stderr, "bench: --runs needs a whole number from 1 to %d: %s\n", most_runs, argv[i]);
                return false;
            }
        } else if (word == "--build" && i + 1 < argc) {
            build_result result;
            result.folder = argv[++i];
            // An empty folder name is refused first, because it would turn into "/launcher" at the
            // root of the file system.
            if (result.folder.empty() || !absolute_path(result.folder + "/launcher", result.launcher)) {
                fprintf(stderr, "bench: no launcher in the folder '%s'\n", result.folder.c_str());
                return false;
            }
            settings.results.push_back(result);
        } else {
            fprintf(stderr, "usage: bench [--quick] [--runs N] [--build FOLDER]...\n");
            return false;
        }
    }
    if (settings.results.empty()) {
        fprintf(stderr, "bench: name at least one build folder with --build\n");
        return false;
    }
    return true;
}

}  // namespace

// Exits with 2 for a wrong command line, 1 when a measurement failed and 0 otherwise.
int main(int argc, char **argv)
{
    bench_settings settings;
    if (!parse_arguments(argc, argv, settings))
        return 2;
    bool quick = settings.quick;
    std::vector<build_result> &results = settings.results;
    // --runs overrides the count of either mode, while --quick still shortens the profile: with
    // both, --runs 5 gives 5 runs and 300 ms of idling.
    int repetitions = settings.runs > 0 ? settings.runs : quick ? bench_quick_runs : bench_runs;
    std::string error;
    // Rounds are the outer loop so that builds take turns too. Folders A and B run as A, floor, B,
    // floor, then again, which spreads a slow change in the PC's load over all of them.
    for (int round = 0; round < repetitions; ++round) {
        for (build_result &result : results) {
            trial launcher, floor;
            if (!run_trial(result.launcher, launcher, error) || !run_trial(floor_path, floor, error)) {
                fprintf(stderr, "bench: %s\n", error.c_str());
                return 1;
            }
            // Both trials are stored only after both have succeeded, so the two lists stay equally
            // long and the single run count in the table's heading holds for both.
            result.launcher_trials.push_back(launcher);
            result.floor_trials.push_back(floor);
        }
    }
    int idle_ms = quick ? quick_profile_ms : full_profile_ms;
    // Profiling and tracing begin after all timed runs are over. Each table is printed as soon as
    // its build is complete, so tables already printed remain when a later build fails.
    for (build_result &result : results) {
        if (!measure_launcher_polling(result.launcher, idle_ms, result.launcher_polling, error) ||
            !measure_floor_polling(idle_ms, result.floor_polling, error) ||
            !trace_hand_back(result.launcher, result.launcher_hand_back, error) ||
            !trace_hand_back(floor_path, result.floor_hand_back, error)) {
            fprintf(stderr, "bench: %s\n", error.c_str());
            return 1;
        }
        print_result(result);
    }
    return 0;
}
