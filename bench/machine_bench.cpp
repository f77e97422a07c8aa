// The benchmark's console figures, taken in the console machine: runs the launcher
// and the floor in turn, each from /bench (where ./cpu_speed is), and prints per
// run the start-up to cpu_speed, the resident memory while polling (VmRSS from
// /proc) and the exit latency (9, release, then 8 written to the menu's start).
// One line a run: "bench: run PROGRAM startup_us=N rss_kb=N exit_us=N"; then
// "bench: runs N" and per program "bench: median PROGRAM startup_us=N rss_kb=N
// exit_us=N" (bench_runs.h's runs and median). A run that breaks prints
// "bench: failed ..." and ends the benchmark with status 1.
//   machine_bench [--quick]   (its /init is machine_init; bench/console.sh boots it)
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_record.h"
#include "bench_runs.h"
#include "die.h"
#include "exit_sequence.h"
#include "fifo_read.h"
#include "gpio_buttons.h"
#include "handoff.h"
#include "machine_call.h"
#include "sampled_word.h"

extern char **environ;

namespace {

const char bench_folder[] = "/bench";
enum { program_count = 2 };
const char *const programs[program_count] = {"/bench/launcher", "/bench/floor"};
const char null_device[] = "/dev/null";
const int polling_ms = 300;    // from cpu_speed's start to the memory reading: the loop is running
const int timeout_ms = 10000;  // for a start or a drain; the machine is slow, not that slow
const int wait_step_ms = 5;
const uint32_t first_exit_word = button_word_bit(exit_first_button);
const uint32_t second_exit_word = button_word_bit(exit_second_button);

long long now_us()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return (long long)now.tv_sec * 1000000 + now.tv_usec;
}

void sleep_ms(int ms)
{
    struct timeval wait = {ms / 1000, (ms % 1000) * 1000};
    select(0, nullptr, nullptr, nullptr, &wait);
}

// The clock and the pause in the shapes fifo_wait_read asks with.
long long now_ms()
{
    return now_us() / 1000;
}

void pause_step()
{
    sleep_ms(wait_step_ms);
}

// A small file's text, ended by a zero, in one read; false when there is none.
bool read_text(const char *path, char *text, size_t size)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    ssize_t length = read(fd, text, size - 1);
    close(fd);
    if (length <= 0)
        return false;
    text[length] = '\0';
    return true;
}

// The time of the count-th start named name in the record, or -1 before it is there.
long long recorded_start(const char *name, int count)
{
    char text[512];
    if (!read_text(bench_record_path, text, sizeof text))
        return -1;
    char *rest = text;
    for (char *line = strsep(&rest, "\n"); line != nullptr; line = strsep(&rest, "\n")) {
        char *space = strchr(line, ' ');
        if (rest == nullptr || space == nullptr)
            break;  // an incomplete last line is not there yet
        *space = '\0';
        if (strcmp(line, name) == 0 && --count == 0)
            return atoll(space + 1);
    }
    return -1;
}

// A hand-off's name in the record, as the stand-in notes it: its argv[0] past the last '/'.
const char *recorded_name(const char *argv0)
{
    const char *slash = strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

long long wait_start(const char *name, int count)
{
    for (long long deadline = now_us() + timeout_ms * 1000LL; now_us() < deadline;) {
        long long start = recorded_start(name, count);
        if (start >= 0)
            return start;
        sleep_ms(wait_step_ms);
    }
    return -1;
}

// The word, then the copies that make the program sample it, which it has read once the FIFO is empty.
bool press(int device, uint32_t from, uint32_t word)
{
    uint32_t words[1 + button_count + 2];
    int count = 1 + sampling_copies(from, &word, 1, button_bits);
    for (int i = 0; i < count; ++i)
        words[i] = state_word_for_device(word);
    if (write(device, words, count * state_word_size) != (ssize_t)(count * state_word_size))
        return false;
    fifo_wait wait = {device, sys_ioctl, machine_fionread, now_ms, pause_step, nullptr, nullptr};
    return fifo_wait_read(&wait, timeout_ms) == fifo_all_read;
}

long resident_kb(pid_t pid)
{
    char path[32], text[1024];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    if (!read_text(path, text, sizeof text))
        return -1;
    const char *field = strstr(text, "VmRSS:");
    return field != nullptr ? atol(field + strlen("VmRSS:")) : -1;
}

// The child's record, open and closed on exec, with its output quieted and in /bench:
// the record's descriptor, or -1.
int prepare_child()
{
    int record = open(bench_record_path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    close(1);
    close(2);
    if (record < 0)
        return -1;
    if (fcntl(record, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    if (open(null_device, O_WRONLY) != 1)
        return -1;
    if (open(null_device, O_WRONLY) != 2)
        return -1;
    if (chdir(bench_folder) != 0)
        return -1;
    return record;
}

// The child: quiets its output, enters /bench, then notes the time and becomes the program;
// only the note's write lies between the time and the exec.
void start_program(const char *program)
{
    int record = prepare_child();
    if (record < 0)
        _exit(127);
    const char *name = strrchr(program, '/') + 1;
    char *const argv[] = {const_cast<char *>(name), nullptr};
    char line[48];
    int length = snprintf(line, sizeof line, "exec %lld\n", now_us());
    if (write(record, line, (size_t)length) != length)
        _exit(127);
    execve(program, argv, environ);
    _exit(127);
}

// Says what broke and how the program stands: still running (then killed), or how it ended.
bool failed(const char *program, const char *what, pid_t pid)
{
    int status = 0;
    if (pid <= 0)
        printf("bench: failed %s: %s\n", program, what);
    else if (waitpid(pid, &status, WNOHANG) == pid)
        printf("bench: failed %s: %s (it had ended: %s %d)\n", program, what,
               WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    else {
        printf("bench: failed %s: %s (it was still running)\n", program, what);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

// One run's figures, in the units they are printed in.
struct figures {
    double startup_us, rss_kb, exit_us;
};
static_assert(bench_quick_runs <= bench_machine_runs, "the quick runs fit the figures' room");

bool run(const char *program, figures &result)
{
    int truncated = open(bench_record_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (truncated < 0)
        return failed(program, "cannot empty the record", 0);
    close(truncated);
    int device = fifo_open_writer_end(gpio_device_path);
    if (device < 0)
        return failed(program, "cannot open the device", 0);
    pid_t pid = fork();
    if (pid < 0)
        return failed(program, "cannot fork", 0);
    if (pid == 0)
        start_program(program);  // the program opens the device itself: ours is closed on exec
    long long exec_us = wait_start("exec", 1), cpu_speed_us = wait_start(recorded_name(cpu_speed_argv[0]), 1);
    if (exec_us < 0 || cpu_speed_us < 0)
        return failed(program, "cpu_speed never started", pid);
    sleep_ms(polling_ms);
    long rss_kb = resident_kb(pid);
    if (rss_kb < 0)
        return failed(program, "no VmRSS in its /proc status", pid);
    if (!press(device, 0, first_exit_word) || !press(device, first_exit_word, 0))
        return failed(program, "it stopped reading the device", pid);
    long long before_8 = now_us();
    uint32_t word = state_word_for_device(second_exit_word);
    if (write(device, &word, state_word_size) != state_word_size)
        return failed(program, "cannot write the exit sequence's second button", pid);
    long long menu_us = wait_start(recorded_name(menu_name), 1);
    if (menu_us < 0)
        return failed(program, "the menu never started", pid);
    int status = -1;
    waitpid(pid, &status, 0);
    close(device);
    result = {double(cpu_speed_us - exec_us), double(rss_kb), double(menu_us - before_8)};
    printf("bench: run %s startup_us=%lld rss_kb=%ld exit_us=%lld\n", program, cpu_speed_us - exec_us, rss_kb,
           menu_us - before_8);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failed(program, "the menu did not end well", 0);
    return true;
}


// The median of one figure over the runs of one program.
double median_of(const figures *runs, int count, double figures::*field)
{
    double values[bench_machine_runs];
    for (int i = 0; i < count; ++i)
        values[i] = runs[i].*field;
    return bench_median(values, (size_t)count);
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    bool quick = argc == 2 && strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick))
        die(2, "usage: machine_bench [--quick]\n");
    int runs = quick ? bench_quick_runs : bench_machine_runs;
    static figures taken[program_count][bench_machine_runs];
    for (int run_index = 0; run_index < runs; ++run_index)
        for (int program = 0; program < program_count; ++program)
            if (!run(programs[program], taken[program][run_index]))
                return 1;
    printf("bench: runs %d\n", runs);
    for (int program = 0; program < program_count; ++program)
        printf("bench: median %s startup_us=%.1f rss_kb=%.1f exit_us=%.1f\n", programs[program],
               median_of(taken[program], runs, &figures::startup_us), median_of(taken[program], runs, &figures::rss_kb),
               median_of(taken[program], runs, &figures::exit_us));
    return 0;
}
