// Measures the launcher of each build folder against the floor program on the
// simulated console and prints a table: start-up, exit latency, polling cost
// per idle pass (callgrind) and footprint. Runs alternate launcher and floor;
// times are medians. Never judges a figure: exits non-zero only when a run broke.
//   bench [--quick] [--runs N] [--build FOLDER]...
#include "simulated_console.h"

#include <ctype.h>
#include <elf.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Set by the build through BENCH_FLOOR_PATH. The same program is the second half of each trial
// pair, the floor profile and the floor's size figures.
const char floor_path[] = BENCH_FLOOR_PATH;
const char valgrind_path[] = "/usr/bin/valgrind";
// With an odd number of runs the median is a measured run, not a blend of two: 21 sorted values
// give position 0.5 * 20 = 10, the eleventh value, and 3 give position 1, the second.
const int full_repetitions = 21;
const int quick_repetitions = 3;
// This is wall time, not a number of passes. The counts are divided by the passes found in the
// profile, so full and quick profiles both yield instructions per pass.
const int full_profile_ms = 3000;   // idle polling under callgrind
const int quick_profile_ms = 300;
const int timeout_ms = 10000;
const int profile_timeout_ms = 120000;  // start-up under valgrind is slow
const int settle_ms = 10;           // lets the busy loop sample what it read
const int polling_ms = 30;          // polling before the footprint is read
// State words are written whole, so button_9 alone (0x200) means 9 is down and the others are up,
// and 0 releases everything.
const uint32_t button_8 = 1u << 8, button_9 = 1u << 9;
// Over 10000 passes a function needs 5000 instructions of its own to be listed. What falls below
// is missing from the breakdown only; it still counts in the SDL total, which is taken from
// inclusive costs.
const double sdl_breakdown_threshold = 0.5;  // instructions per pass worth listing

// What run_trial measures in one run of one program. A field it did not reach stays 0 or empty,
// but main drops the trial and stops when a run fails, so such values never reach a median.
struct trial {
    double startup_ms = 0;
    double exit_ms = 0;
    // A double like the two times, because figure() selects a field through a pointer to a double
    // member.
    double peak_rss_kb = 0;
    std::vector<std::string> libraries;
};

struct call_edge {
    long long calls = 0;
    long long inclusive = 0;
};

// One callgrind profile: self cost per function, calls and inclusive cost per edge.
struct profile {
    // Keys are names without their parameter list, so overloads of one function add up in one
    // entry.
    std::map<std::string, long long> self;
    // The key is caller, then callee. Calls from different places in the same caller are summed.
    std::map<std::pair<std::string, std::string>, call_edge> edges;
};

struct polling_cost {
    long long passes = 0;
    double own = 0;        // our code per pass (launcher) or the whole floor pass
    double sdl = 0;        // SDL's share per pass (launcher only)
    // A total over the whole profile, unlike the per-pass costs above.
    long long layer_calls = 0;  // calls from the driver into the joystick layer (launcher only)
    // For the launcher the first three entries add up to own. The SDL entries after them need not
    // add up to sdl, since small functions and those the driver also reaches are left out.
    std::vector<std::pair<std::string, double>> parts;  // where a pass goes
};

// Everything measured for one --build folder. The two trial vectors grow together, one pair per
// round, so they have equal length. The floor is measured again for each folder.
struct build_result {
    std::string folder;
    std::string launcher;
    std::vector<trial> launcher_trials, floor_trials;
    polling_cost launcher_polling, floor_polling;
};

// Has to be the clock that stamps started_ns in the console records, because run_trial subtracts
// one from the other.
long long now_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleep_ms(int ms)
{
    // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
    // becomes 1 s and 500000000 ns.
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// The value below which the given fraction of the values lie, interpolated.
double quantile(std::vector<double> values, double fraction)
{
    // Without this the unsigned size() - 1 below would wrap around for an empty vector and index
    // far outside it.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The position is a fractional index into the sorted values. For 1, 2, 3, 4 and fraction 0.25
    // it is 0.75, so the result lies three quarters of the way from values[0] to values[1]: 1.75.
    double position = fraction * (values.size() - 1);
    size_t below = static_cast<size_t>(position);
    // Clamped to the last element, so that a single value or fraction 1 does not read past the
    // end.
    size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - below) * (values[above] - values[below]);
}

double median(const std::vector<double> &values)
{
    return quantile(values, 0.5);
}

// VmHWM is the kernel's high-water mark of resident memory, in kB. The process must still be
// running when this is called; 0 means that the line was not found.
long peak_rss_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::vector<std::string> shared_libraries(pid_t pid)
{
    // A library is usually mapped in several pieces, one line each. The set keeps one name per
    // library and also sorts them for the printout.
    std::set<std::string> names;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        size_t slash = line.find('/');
        // The search for .so starts at the path, so the address columns cannot match. A mapping of
        // /usr/lib/libc.so.6 is kept as libc.so.6.
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.insert(line.substr(line.rfind('/') + 1));
    }
    return std::vector<std::string>(names.begin(), names.end());
}

// Sum of the memory sizes of the loadable segments: what the program maps, without debug data.
long long loaded_size(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header;
    // Only 64-bit ELF files are measured. Anything else, or a file that cannot be read, gives 0,
    // which print_row shows as a ratio of 0.00 when it is the floor's.
    if (!in.read(reinterpret_cast<char *>(&header), sizeof header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return 0;
    long long total = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        // The table is walked by the entry size the header states, not by sizeof segment.
        in.seekg(header.e_phoff + i * header.e_phentsize);
        if (!in.read(reinterpret_cast<char *>(&segment), sizeof segment))
            return 0;
        // p_memsz also covers zero-filled data that takes no room in the file, so this total can
        // exceed the file size, while debug sections can make the file the larger one.
        if (segment.p_type == PT_LOAD)
            total += segment.p_memsz;
    }
    return total;
}

long long file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// Writes one state word and returns once the program has drained it and the settle time is over.
// Waiting after each word keeps a press and its release from being pending together, where the
// busy loop could miss the first.
bool press(simulated_console &console, uint32_t word, std::string &error)
{
    console_write_word(console, word);
    if (console_wait_drained(console, timeout_ms, settle_ms))
        return true;
    error = "the program stopped reading the device";
    return false;
}

// One run: start-up, footprint while polling, then 9, release, 8 and the exit latency.
bool run_trial(const std::string &program, trial &result, std::string &error)
{
    simulated_console console;
    console.command = {program};
    if (!console_start(console, console_options(), error))
        return false;
    bool ok = false;
    // Records are identified by their order: the first start is taken to be cpu_speed, the second
    // has to be the menu.
    if (!console_wait_records(console, 1, timeout_ms)) {
        error = program + ": cpu_speed never started";
    } else {
        result.startup_ms = (console_records(console)[0].started_ns - console.exec_ns) / 1e6;
        sleep_ms(polling_ms);
        // Both footprint reads come from /proc and need a live process, so they must precede the
        // button sequence that makes it exit.
        result.peak_rss_kb = peak_rss_kb(console.launcher);
        result.libraries = shared_libraries(console.launcher);
        if (press(console, button_9, error) && press(console, 0, error)) {
            // Taken before the write, so the latency includes delivery of the word. The 8 does not
            // go through press(), because here the awaited event is the second start, not a
            // drained device.
            long long before_8 = now_ns();
            console_write_word(console, button_8);
            if (!console_wait_records(console, 2, timeout_ms)) {
                error = program + ": the menu never started";
            } else {
                std::vector<console_record> records = console_records(console);
                result.exit_ms = (records[1].started_ns - before_8) / 1e6;
                // The whole argument vector is compared, so a menu started with extra arguments
                // also counts as a broken run.
                ok = records[1].argv == std::vector<std::string>{"gp2xmenu"};
                if (!ok)
                    error = program + ": the second start was not the menu";
            }
        }
    }
    // Every path after a successful start ends here, failed ones included, so the next trial
    // begins with a fresh console.
    console_stop(console);
    return ok;
}

// Cuts a C++ signature down to the bare name: "f(int)" becomes "f". A C name has no parenthesis,
// so find returns npos and the text is kept whole. The lookups by plain names such as "main"
// depend on this.
std::string function_name(const std::string &text)
{
    return text.substr(0, text.find('('));
}

// Reads a profile written with --compress-strings=no --compress-pos=no.
bool read_profile(const std::string &path, profile &result, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "no callgrind profile at " + path;
        return false;
    }
    std::string function, callee;
    // -1 means that no calls= line is waiting for its cost line.
    long long pending_calls = -1;
    // The format is stateful: a cost line belongs to the last fn=, unless a calls= line came just
    // before it. For example fn=main, "16 5", cfn=f(int), "calls=100 20", "16 900" adds 5 to the
    // self cost of main and 100 calls with inclusive cost 900 to the edge from main to f.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("fn=", 0) == 0) {
            function = function_name(line.substr(3));
        } else if (line.rfind("cfn=", 0) == 0) {
            callee = function_name(line.substr(4));
        } else if (line.rfind("calls=", 0) == 0) {
            // stoll stops at the first space, so only the call count is taken and the target
            // position after it is ignored.
            pending_calls = std::stoll(line.substr(6));
        } else if (!line.empty() && (isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                     line[0] == '-' || line[0] == '*')) {
            std::istringstream fields(line);
            std::string position;
            long long cost = 0;
            // Only the first cost column is read, which is the instruction count in callgrind's
            // default setup.
            fields >> position >> cost;
            if (pending_calls >= 0) {
                call_edge &edge = result.edges[{function, callee}];
                edge.calls += pending_calls;
                edge.inclusive += cost;
                // Exactly one cost line belongs to a calls= line; the next one is self cost again.
                pending_calls = -1;
            } else {
                result.self[function] += cost;
            }
        }
    }
    return true;
}

// The calls from caller to callee and their inclusive cost; zero when there are none.
call_edge edge(const profile &data, const std::string &caller, const std::string &callee)
{
    // find is used because the profile is const and a missing edge should read as zero calls, not
    // be inserted.
    auto found = data.edges.find({caller, callee});
    return found == data.edges.end() ? call_edge() : found->second;
}

// Every function reached from root, root included.
std::set<std::string> reached_from(const profile &data, const std::string &root)
{
    // A worklist over the edges. A function is queued only when it is first inserted into reached,
    // so recursion and call cycles come to an end.
    std::set<std::string> reached = {root};
    std::vector<std::string> pending = {root};
    while (!pending.empty()) {
        std::string caller = pending.back();
        pending.pop_back();
        for (const auto &edge : data.edges)
            if (edge.first.first == caller && reached.insert(edge.first.second).second)
                pending.push_back(edge.first.second);
    }
    return reached;
}

// Runs program under callgrind, idle, on the simulated console, and reads its profile.
bool profile_idle(const std::string &program, int idle_ms, profile &result, std::string &error)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error = "cannot create a folder for the profile";
        return false;
    }
    std::string output = std::string(folder) + "/callgrind.out";
    simulated_console console;
    console.command = {valgrind_path, "--tool=callgrind", "--callgrind-out-file=" + output,
                       "--compress-strings=no", "--compress-pos=no", program};
    bool ok = console_start(console, console_options(), error);
    if (ok && !console_wait_records(console, 1, profile_timeout_ms)) {
        error = program + ": cpu_speed never started under callgrind";
        ok = false;
    }
    if (ok) {
        // No button is written during this time, so the program does nothing but poll.
        sleep_ms(idle_ms);
        // A fatal signal: valgrind writes the profile as the program dies.
        console_signal(console.launcher, SIGUSR1);
        // The profile is complete only once the process has ended, so it must not be read earlier.
        console_wait_exit(console, profile_timeout_ms);
    }
    console_stop(console);
    // Reading only after success keeps the earlier error message. The folder is removed either
    // way, and rmdir needs the output file gone first.
    ok = ok && read_profile(output, result, error);
    unlink(output.c_str());
    rmdir(folder);
    return ok;
}

bool measure_launcher_polling(const std::string &program, int idle_ms, polling_cost &cost, std::string &error)
{
    profile data;
    if (!profile_idle(program, idle_ms, data, error))
        return false;
    // One call of check_exit_sequence from main counts as one pass. If that call is renamed,
    // inlined or made more than once per pass, every per-pass figure below changes or the
    // measurement fails.
    cost.passes = edge(data, "main", "check_exit_sequence").calls;
    if (cost.passes == 0) {
        error = program + ": no pass of the polling loop in the profile";
        return false;
    }
    double passes = cost.passes;
    // The self cost of main covers the whole run, so what it executes before the loop is spread
    // over the passes too; a longer profile thins that part out.
    double loop = data.self["main"] / passes;
    double watch = edge(data, "main", "check_exit_sequence").inclusive / passes;
    // The driver is our code but runs inside SDL, under SDL_PollEvent, so its cost is taken at the
    // edge where SDL enters it.
    double update = edge(data, "SDL_JoystickUpdate", "SDL_SYS_JoystickUpdate").inclusive / passes;
    double poll = edge(data, "main", "SDL_PollEvent").inclusive / passes;
    cost.own = loop + watch + update;
    cost.layer_calls = edge(data, "SDL_SYS_JoystickUpdate", "SDL_PrivateJoystickButton").calls;
    // The inclusive cost of SDL_PollEvent contains the driver update, which own already holds.
    // With loop 20, watch 30, poll 400 and update 150, own is 200 and sdl is 250; together they
    // give the whole pass, 450.
    cost.sdl = poll - update;
    cost.parts = {{"our loop and drain (main)", loop},
                  {"our watch (check_exit_sequence)", watch},
                  {"our driver update with its read (SDL_SYS_JoystickUpdate)", update}};
    // Functions the driver reaches are left out of the SDL list, even those SDL calls as well,
    // because the profile holds one self cost per function and does not split it by caller.
    std::set<std::string> driver = reached_from(data, "SDL_SYS_JoystickUpdate");
    for (const std::string &function : reached_from(data, "SDL_PollEvent")) {
        double share = data.self[function] / passes;
        if (driver.count(function) == 0 && share >= sdl_breakdown_threshold)
            cost.parts.push_back({"SDL: " + function, share});
    }
    return true;
}

// The floor counterpart: each floor_read_word call from main is one pass, and loop plus read is
// the whole pass. The SDL share and the layer calls keep their zeros.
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

// Collects one field of each trial, chosen by member pointer such as &trial::exit_ms, in the form
// median and quantile take.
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

// Each .* takes its precision from the int passed just before the value, so the argument order
// must follow the format. A positive difference means that the launcher costs more; a floor of 0
// prints ratio 0.00 instead of dividing by zero.
void print_row(const char *name, double launcher, double floor, const char *unit, int decimals)
{
    printf("  %-34s %12.*f %12.*f %8.2f %12.*f  %s\n", name, decimals, launcher, decimals, floor,
           floor > 0 ? launcher / floor : 0.0, decimals, launcher - floor, unit);
}

// A figure the floor has no counterpart for.
void print_launcher_row(const char *name, double launcher, const char *unit, int decimals)
{
    // The widths repeat those of print_row and the heading, so a change in one place has to be
    // made in all three.
    printf("  %-34s %12.*f %12s %8s %12s  %s\n", name, decimals, launcher, "-", "-", "-", unit);
}

void print_result(const build_result &result)
{
    // front() needs at least one trial, which main ensures. The library lists come from this first
    // trial alone, while times and memory are medians over all of them.
    const trial &launcher = result.launcher_trials.front();
    const trial &floor = result.floor_trials.front();
    printf("\n%s  (%s, %zu runs each)\n", result.folder.c_str(), result.launcher.c_str(),
           result.launcher_trials.size());
    printf("  %-34s %12s %12s %8s %12s\n", "figure", "launcher", "floor", "ratio", "difference");
    print_row("start-up, median", median(figure(result.launcher_trials, &trial::startup_ms)),
              median(figure(result.floor_trials, &trial::startup_ms)), "ms", 3);
    print_row("exit latency, median", median(figure(result.launcher_trials, &trial::exit_ms)),
              median(figure(result.floor_trials, &trial::exit_ms)), "ms", 3);
    print_row("idle pass, our own code", result.launcher_polling.own, result.floor_polling.own, "instructions", 1);
    print_launcher_row("idle pass, SDL's share", result.launcher_polling.sdl, "instructions", 1);
    // Compared with the same floor figure as the row for our own code, since the floor's own cost
    // is already its whole pass.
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

// Resolves links and relative parts and fails when the path does not exist, in which case absolute
// is left unchanged. realpath allocates the result here, so it has to be freed.
bool absolute_path(const std::string &path, std::string &absolute)
{
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    absolute = resolved;
    free(resolved);
    return true;
}

}  // namespace

// Parses the arguments, runs the timed trials of all builds, then profiles and prints one build
// after another. A wrong command line exits with 2, a broken run with 1; tables already printed
// for earlier builds remain.
int main(int argc, char **argv)
{
    bool quick = false;
    int runs = 0;  // 0: as many as the mode gives
    std::vector<build_result> results;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--quick") {
            quick = true;
        } else if (word == "--runs" && i + 1 < argc) {
            // atoi returns 0 for text that is not a number, and 0 or less falls back to the count
            // of the mode.
            runs = atoi(argv[++i]);
        } else if (word == "--build" && i + 1 < argc) {
            build_result result;
            result.folder = argv[++i];
            if (!absolute_path(result.folder + "/launcher", result.launcher)) {
                fprintf(stderr, "bench: no launcher in %s\n", result.folder.c_str());
                return 2;
            }
            results.push_back(result);
        } else {
            fprintf(stderr, "usage: bench [--quick] [--runs N] [--build FOLDER]...\n");
            return 2;
        }
    }
    if (results.empty()) {
        fprintf(stderr, "bench: name at least one build folder with --build\n");
        return 2;
    }
    // --runs overrides the count of either mode, but not the profile length: --quick --runs 5
    // makes 5 trials and still profiles for the quick time.
    int repetitions = runs > 0 ? runs : quick ? quick_repetitions : full_repetitions;
    std::string error;
    // Rounds are the outer loop, so builds A and B run as A, floor, B, floor, A and so on. A slow
    // drift of the machine then touches all programs alike instead of one build.
    for (int round = 0; round < repetitions; ++round) {
        for (build_result &result : results) {
            trial launcher, floor;
            // The floor runs only if the launcher's trial succeeded, and both are stored only when
            // both did, which keeps the two vectors paired.
            if (!run_trial(result.launcher, launcher, error) || !run_trial(floor_path, floor, error)) {
                fprintf(stderr, "bench: %s\n", error.c_str());
                return 1;
            }
            result.launcher_trials.push_back(launcher);
            result.floor_trials.push_back(floor);
        }
    }
    int idle_ms = quick ? quick_profile_ms : full_profile_ms;
    for (build_result &result : results) {
        if (!measure_launcher_polling(result.launcher, idle_ms, result.launcher_polling, error) ||
            !measure_floor_polling(idle_ms, result.floor_polling, error)) {
            fprintf(stderr, "bench: %s\n", error.c_str());
            return 1;
        }
        print_result(result);
    }
    return 0;
}
