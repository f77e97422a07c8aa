// Starting and owning the launcher on this PC: its folder, its process in the
// console's mounts, its streams, and its ends of the device FIFO and of the
// stand-ins' record file. Another way of running the launcher replaces this file
// (machine_console.cpp does), and provides what console_internal.h declares.
#include "console_internal.h"

#include "handoff.h"
#include "monotonic_clock.h"
#include "owned_folder.h"
#include "proc_stat.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace {

// The build's emulator (e.g. qemu-arm -L sysroot), run ahead of a launcher built
// for another processor; empty in a native build.
const std::vector<std::string> launcher_emulator = {CONSOLE_LAUNCHER_EMULATOR};

bool make_directory(const std::string &path, std::string &error)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    error = failure("cannot create " + path);
    return false;
}

bool copy_executable(const std::string &from, const std::string &to, std::string &error)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !(out << in.rdbuf()) || (out.close(), !out) || chmod(to.c_str(), 0755) != 0) {
        error = failure("cannot copy " + from + " to " + to);
        return false;
    }
    return true;
}

// Up to the end or, on a non-blocking descriptor, to what has arrived; a signal does not end it.
void read_available(int fd, std::string &text)
{
    char buffer[4096];
    while (fd >= 0) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, count);
        else if (count == 0 || errno != EINTR)
            return;
    }
}

}  // namespace

bool console_launcher_emulated(const simulated_console &console)
{
    return !launcher_emulator.empty() && !console.command.empty() &&
           console.command.front() == launcher_emulator.front();
}

int console_loop_ms(const simulated_console &console)
{
    return console_launcher_emulated(console) ? emulated_loop_ms : native_loop_ms;
}

namespace {

// The launcher's start dispositions: the ones asked for ignored, every other at its
// default whatever the test runner inherited, and nothing blocked.
void set_start_signals(const console_options &options)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        bool ignored = std::find(options.ignored_signals.begin(), options.ignored_signals.end(), signal) !=
                       options.ignored_signals.end();
        ::signal(signal, ignored ? SIG_IGN : SIG_DFL);  // fails harmlessly for KILL, STOP and libc's own
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void fail_in_child(int report, const std::string &error)
{
    ssize_t ignored = write(report, error.data(), error.size());
    (void)ignored;
    _exit(127);
}

}  // namespace

bool console_prepare(simulated_console &console, const console_options &options, std::string &error)
{
    console.options = options;
    if (!console_setup_allowed(error))
        return false;
    if (!owned_folder_create("/tmp/console.XXXXXX", console.root_folder, error))
        return false;
    console.work_directory = console.root() + console_work_folder;
    if (!make_directory(console.root() + "/dev", error) || !make_directory(console.root() + "/usr-work", error))
        return false;
    std::string standin = console_standin();
    for (const layout_step &step : console_layout(options)) {
        std::string path = console.root() + step.path;
        bool made = step.kind == layout_step::folder    ? make_directory(path, error)
                    : step.kind == layout_step::standin ? copy_executable(standin, path, error)
                                                        : create_file(path, error);
        if (!made)
            return false;
    }
    std::string fifo = console.root() + "/gpio";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        error = failure("cannot create the device FIFO");
        return false;
    }
    // Read-write: never blocks on open, and the FIFO keeps its words while we hold it.
    console.device = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (console.device < 0) {
        error = failure("cannot open the device FIFO");
        return false;
    }
    if (console.command.empty()) {
        console.command = launcher_emulator;
        console.command.push_back(CONSOLE_LAUNCHER_PATH);
    }
    if (console.environment.empty())
        console.environment = console_start_environment(options.library_starts, console.root() + console_record_file);
    return true;
}

namespace {

void close_descriptors(std::initializer_list<int *> descriptors)
{
    for (int *fd : descriptors) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// The launcher's ends of its streams and the pipe its child reports a failed start on.
struct start_descriptors {
    int no_input = -1;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int report[2] = {-1, -1};
};

bool open_start_descriptors(start_descriptors &fds, std::string &error)
{
    fds.no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds.no_input >= 0 && pipe2(fds.out, O_CLOEXEC) == 0 && pipe2(fds.err, O_CLOEXEC) == 0 &&
        pipe2(fds.report, O_CLOEXEC) == 0)
        return true;
    error = failure("cannot open the launcher's streams");
    return false;
}

void close_start_descriptors(start_descriptors &fds)
{
    close_descriptors({&fds.no_input, &fds.out[0], &fds.out[1], &fds.err[0], &fds.err[1], &fds.report[0],
                       &fds.report[1]});
}

// Everything a failed start made is gone when it returns false.
bool start_failed(simulated_console &console, start_descriptors &fds)
{
    close_start_descriptors(fds);
    console_stop(console);
    return false;
}

std::vector<char *> pointers_to(std::vector<std::string> &words)
{
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// The child's side of the start: it ends in the launcher's exec or in _exit, having
// written why on the report pipe. It allocates after fork (strings, the mounts' options),
// which is safe only while the callers are single-threaded, as the tools and tests are.
[[noreturn]] void run_launcher(simulated_console &console, const start_descriptors &fds, pid_t owner,
                               long long *exec_stamp)
{
    int report = fds.report[1];
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a tool that dies must not leave the launcher polling
    if (getppid() != owner)
        _exit(127);  // the owner died before that took hold: nobody would ever end the launcher
    std::string error;
    if (dup2(fds.no_input, 0) < 0 || dup2(fds.out[1], 1) < 0 || dup2(fds.err[1], 2) < 0)
        fail_in_child(report, failure("cannot redirect the launcher's streams"));
    if (!console_enter(console, error))
        fail_in_child(report, error);
    if (chdir(console.work_directory.c_str()) != 0)
        fail_in_child(report, failure("cannot enter " + console.work_directory));
    for (int stream : console.options.closed_streams)
        close(stream);
    set_start_signals(console.options);
    std::vector<char *> argv = pointers_to(console.command), envp = pointers_to(console.environment);
    *exec_stamp = monotonic_ns();
    execve(argv[0], argv.data(), envp.data());
    fail_in_child(report, failure("cannot start " + console.command[0]));
}

// Takes the read ends of the launcher's streams, and what its child reported, from fds.
std::string take_started_launcher(simulated_console &console, start_descriptors &fds)
{
    console.out = std::exchange(fds.out[0], -1);
    console.err = std::exchange(fds.err[0], -1);
    if (!console.options.output_reader)
        close_descriptors({&console.out});  // the launcher's stdout is now a pipe without a reader
    int report = std::exchange(fds.report[0], -1);
    close_start_descriptors(fds);  // the child's ends: the report pipe closes at its exec or end
    fcntl(console.out, F_SETFL, O_NONBLOCK);
    fcntl(console.err, F_SETFL, O_NONBLOCK);
    std::string reported;
    read_available(report, reported);  // blocks until exec or failure closes it
    close(report);
    return reported;
}

}  // namespace

bool console_start(simulated_console &console, const console_options &options, std::string &error)
{
    start_descriptors fds;
    if (!console_prepare(console, options, error) || !open_start_descriptors(fds, error))
        return start_failed(console, fds);
    // Shared with the child, so that start-up can be timed from the command's own exec.
    void *stamp_page = mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (stamp_page == MAP_FAILED) {
        error = failure("cannot map the exec time stamp");
        return start_failed(console, fds);
    }
    long long *exec_stamp = static_cast<long long *>(stamp_page);
    pid_t owner = getpid();
    pid_t child = fork();
    if (child == 0)
        run_launcher(console, fds, owner, exec_stamp);
    if (child < 0) {
        error = failure("cannot fork");
        munmap(stamp_page, sizeof(long long));
        return start_failed(console, fds);
    }
    console.launcher_pid = child;
    std::string reported = take_started_launcher(console, fds);
    console.exec_ns = *exec_stamp;
    munmap(stamp_page, sizeof(long long));
    if (!reported.empty()) {
        error = reported;
        console_stop(console);
        return false;
    }
    return true;
}

void console_write_bytes(simulated_console &console, const void *bytes, size_t count)
{
    ssize_t written = write(console.device, bytes, count);
    (void)written;  // a FIFO of 64 KiB never fills with a test's few words
}

// Until the FIFO is empty; false when the launcher ended with words left, or in time.
bool wait_drained(simulated_console &console, int timeout_ms)
{
    bool drained = false;
    wait_until(timeout_ms, wait_poll_ms, [&] {
        bool running = console_running(console);  // first: an ended launcher reads no more
        int pending = 0;
        drained = ioctl(console.device, FIONREAD, &pending) == 0 && pending == 0;
        return drained || !running;
    });
    return drained;
}

std::string console_standin()
{
    return CONSOLE_STANDIN_PATH;
}

// Complete lines of the record file; each is one start, parseable or not.
std::vector<std::string> record_lines(const simulated_console &console)
{
    if (console.root().empty())
        return {};  // a released console: its record went with its folder
    std::ifstream in(console.root() + console_record_file);
    return complete_lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

bool console_running(simulated_console &console)
{
    if (console.launcher_pid < 0)
        return false;
    int status;
    pid_t ended = waitpid(console.launcher_pid, &status, WNOHANG);
    if (ended == 0)
        return true;
    if (ended == console.launcher_pid)
        console.status = status;
    console.launcher_pid = -1;
    console_collect(console);
    return false;
}

bool console_signal_launcher(simulated_console &console, int signal)
{
    return console_signal(console.launcher(), signal);
}

std::vector<pid_t> console_children(simulated_console &console)
{
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    for (dirent *entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        pid_t candidate = atoi(entry->d_name);
        if (candidate <= 0)
            continue;
        // One read: a process that ends meanwhile fails it (ESRCH), where a stream would throw.
        char text[512];
        int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0)
            close(fd);
        if (length <= 0)
            continue;
        text[length] = '\0';
        char state;
        long parent;
        if (proc_stat_state(text, &state, &parent) && parent == console.launcher())
            children.push_back(candidate);
    }
    if (proc != nullptr)
        closedir(proc);
    return children;
}

void console_collect(simulated_console &console)
{
    read_available(console.out, console.out_text);
    read_available(console.err, console.err_text);
}

void console_stop(simulated_console &console)
{
    if (console.launcher_pid > 0) {
        console_signal(console.launcher_pid, SIGKILL);
        int status;
        pid_t reaped;
        while ((reaped = waitpid(console.launcher_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped == console.launcher_pid)
            console.status = status;
        console.launcher_pid = -1;
    }
    console_collect(console);
    close_descriptors({&console.device, &console.out, &console.err});
    owned_folder_remove(console.root_folder);
    console.root_folder.clear();  // removed once; a later stop finds nothing to remove
}
