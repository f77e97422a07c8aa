// The benchmark's console figures, taken in one booted console machine through the
// machine's backend (machine_console.h): runs the console's launcher and the floor
// built with the same runtime in turn, each laid out as the console is (its device,
// ./cpu_speed and the menu recording stand-ins), and prints the medians of the runs
// bench_runs.h gives: the resident memory while polling (VmRSS from the machine's
// /proc), the start-up to cpu_speed (the machine's clock before the exec to the
// stand-in's start) and the exit latency (9, release, then 8 written to the menu's
// start). Its times are the emulated machine's, whose clock runs with the host's.
//   machine_bench [--quick]   (bench/console.sh runs it)
#include "machine_console.h"
#include "machine_qemu.h"
#include "owned_folder.h"

#include "bench_runs.h"
#include "exit_sequence.h"
#include "gpio_buttons.h"
#include "handoff.h"
#include "sampled_word.h"
#include "standin_record.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The floor as the initramfs holds it (bench/CMakeLists.txt), measured after the backend's launcher.
const char floor_program[] = "/bin/console_floor";
const int program_count = 2;
const int polling_ms = 300;            // from cpu_speed's start to the memory reading: the loop is running
// Between two readings of the record: each is a request the agent serves on the machine's
// one processor, so none should fall within the start or the exit being timed.
const int wait_step_ms = 50;
const uint32_t first_exit_word = button_word_bit(exit_first_button);
const uint32_t second_exit_word = button_word_bit(exit_second_button);

// One run's figures, in the units they are printed in.
struct figures {
    double startup_us, rss_kb, exit_us;
};

void sleep_ms(int ms)
{
    timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

// The console as the launcher finds it, laid out as every console's start lays it out: the
// menu and ./cpu_speed as recording stand-ins, the record they append to, and the device.
launcher_start console_start(const std::string &host_folder, const std::string &program)
{
    launcher_start start;
    start.host_folder = host_folder;
    start.layout = console_layout(start.options);
    start.command = {program};
    start.environment = {std::string(standin_record_variable) + "=" + console_record_file};
    start.work_directory = console_work_folder;
    return start;
}

// The machine's clock at the start named name (past the last '/' of its argv[0]) in the record; false in time.
bool wait_record(backend_state &state, const char *name, long long &started_us, std::string &error)
{
    for (int waited = 0; waited < bench_timeout_ms; waited += wait_step_ms) {
        sleep_ms(wait_step_ms);
        std::string text;
        if (!machine_read_file(state, console_record_file, text, error))
            return false;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            console_record record;
            if (!lines.eof() && parse_standin_record(line, record) && !record.argv.empty()) {
                const std::string &argv0 = record.argv[0];
                if (argv0.substr(argv0.rfind('/') + 1) == name) {
                    started_us = record.started_ns / 1000;
                    return true;
                }
            }
        }
    }
    error = std::string(name) + " never started";
    return false;
}

// The word, then the copies that make the program sample it, which it has read once the device is empty.
bool press(backend_state &state, uint32_t from, uint32_t word, std::string &error)
{
    std::string bytes;
    int count = 1 + sampling_copies(from, &word, 1, button_bits);
    uint32_t coded = state_word_for_device(word);
    for (int i = 0; i < count; ++i)
        bytes.append(reinterpret_cast<const char *>(&coded), state_word_size);
    long long written_us;
    if (!machine_write(state, bytes, written_us, error))
        return false;
    if (machine_wait_drained(state, bench_timeout_ms, error))
        return true;
    if (error.empty())
        error = "it stopped reading the device";
    return false;
}

bool resident_kb(backend_state &state, pid_t pid, long &kb, std::string &error)
{
    std::string status;
    if (!machine_read_file(state, "/proc/" + std::to_string(pid) + "/status", status, error))
        return false;
    size_t field = status.find("VmRSS:");
    if (field == std::string::npos) {
        error = "no VmRSS in its /proc status";
        return false;
    }
    kb = atol(status.c_str() + field + strlen("VmRSS:"));
    return true;
}

bool run(backend_state &state, const std::string &host_folder, const std::string &program, figures &result,
         std::string &error)
{
    long long exec_us, cpu_speed_us, before_8_us, menu_us;
    pid_t pid;
    long rss_kb;
    int status;
    const char *cpu_speed = strrchr(cpu_speed_argv[0], '/') + 1;
    uint32_t coded_8 = state_word_for_device(second_exit_word);
    if (!machine_start(state, console_start(host_folder, program), exec_us, pid, error) ||
        !wait_record(state, cpu_speed, cpu_speed_us, error))
        return false;
    sleep_ms(polling_ms);
    if (!resident_kb(state, pid, rss_kb, error) || !press(state, 0, first_exit_word, error) ||
        !press(state, first_exit_word, 0, error) ||
        !machine_write(state, std::string(reinterpret_cast<const char *>(&coded_8), state_word_size), before_8_us,
                       error) ||
        !wait_record(state, menu_name, menu_us, error))
        return false;
    if (!machine_wait_end(state, bench_timeout_ms, status, error)) {
        error = error.empty() ? "the menu did not end in time" : error;
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the menu did not end well (wait status " + std::to_string(status) + ")";
        return false;
    }
    result = {double(cpu_speed_us - exec_us), double(rss_kb), double(menu_us - before_8_us)};
    return true;
}

// The median of one figure over the runs of one program.
double median_of(const std::vector<figures> &runs, double figures::*field)
{
    std::vector<double> values;
    for (const figures &taken : runs)
        values.push_back(taken.*field);
    return bench_median(values.data(), values.size());
}

void row(const char *title, const char *format, double launcher, double floor, const char *unit)
{
    printf("  %-38s ", title);
    printf(format, launcher);
    printf(" ");
    printf(format, floor);
    printf(" %8.2f  %s\n", floor != 0 ? launcher / floor : 0, unit);
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = argc == 2 && strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        fprintf(stderr, "usage: machine_bench [--quick]\n");
        return 2;
    }
    int runs = quick ? bench_quick_runs : bench_machine_runs;
    const std::string programs[program_count] = {console_backend.launcher_command[0], floor_program};
    owned_folder folder;
    backend_state *state = nullptr;
    std::string error;
    std::vector<figures> taken[program_count];
    bool measured = folder.create(console_backend.folder_pattern, error) && machine_open(folder.path(), state, error);
    for (int run_index = 0; measured && run_index < runs; ++run_index)
        for (int program = 0; measured && program < program_count; ++program) {
            figures result;
            measured = run(*state, folder.path(), programs[program], result, error);
            if (measured)
                taken[program].push_back(result);
            else
                error = programs[program] + ": " + error;
        }
    machine_close(state);
    if (!measured) {
        fprintf(stderr, "bench: failed in the console machine: %s\n", error.c_str());
        return 1;
    }
    printf("the console's build in the console machine (%s, old call form only), %d runs each\n", machine_kernel_name,
           runs);
    printf("  %-38s %12s %12s %8s\n", "figure", "launcher", "floor", "ratio");
    row("resident memory polling, median", "%12.0f", median_of(taken[0], &figures::rss_kb),
        median_of(taken[1], &figures::rss_kb), "KiB");
    row("start-up to cpu_speed, median", "%12.3f", median_of(taken[0], &figures::startup_us) / 1000,
        median_of(taken[1], &figures::startup_us) / 1000, "ms");
    row("exit latency, median", "%12.3f", median_of(taken[0], &figures::exit_us) / 1000,
        median_of(taken[1], &figures::exit_us) / 1000, "ms");
    return 0;
}
