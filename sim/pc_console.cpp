// Starting and owning the launcher on this PC: its files in the console's folder,
// its process in the console's mounts, its streams, and its ends of the device FIFO
// and of the stand-ins' record file: the backend of console_backend.h on this PC.
#include "pc_console.h"

#include "argument_vector.h"
#include "console_backend.h"
#include "fifo_read.h"

#include "monotonic_clock.h"
#include "pc_staging.h"
#include "proc_stat.h"
#include "process_signal.h"
#include "system_failure.h"
#include "unique_fd.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

// The build's emulator (e.g. qemu-arm -L sysroot), run ahead of a launcher built
// for another processor; empty in a native build.
const std::vector<std::string> launcher_emulator = {CONSOLE_LAUNCHER_EMULATOR};
// How often a wait for the device to be read asks again.
const int drain_poll_ms = 1;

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

// What the launcher's command is when the caller gives none: this build's launcher, behind the emulator.
std::vector<std::string> pc_launcher_command()
{
    std::vector<std::string> command = launcher_emulator;
    command.push_back(CONSOLE_LAUNCHER_PATH);
    return command;
}

}  // namespace

const console_backend_constants console_backend = {
    "/tmp/console.XXXXXX", true, pc_launcher_command(), CONSOLE_STANDIN_PATH, launcher_emulator, false,
};

// This PC's own: the console's folder, its launcher, our end of the device FIFO, the
// launcher's streams, its exec's time.
struct backend_state {
    std::string root;    // the console's host folder, which holds its files
    pid_t launcher = -1;  // until it is reaped
    unique_fd device;    // our end of the FIFO behind /dev/GPIO
    unique_fd out;       // the launcher's standard output
    unique_fd err;       // the launcher's standard error
    long long exec_ns = 0;
};

long long pc_exec_ns(const backend_state *state)
{
    return state != nullptr ? state->exec_ns : 0;
}

bool console_lay_out(const std::string &root, const std::vector<layout_step> &layout, std::string &error)
{
    if (!make_directory(root + staged_devices, error) || !make_directory(root + staged_overlay_work, error))
        return false;
    for (const layout_step &step : layout) {
        std::string path = root + step.path;
        bool made = step.kind == layout_step::folder    ? make_directory(path, error)
                    : step.kind == layout_step::standin ? copy_executable(console_backend.standin, path, error)
                                                        : create_file(path, error);
        if (!made)
            return false;
    }
    std::string fifo = root + staged_device_fifo;
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        error = failure("cannot create the device FIFO");
        return false;
    }
    return true;
}

namespace {

// The launcher's ends of its streams and the pipe its child reports a failed start on.
struct start_descriptors {
    unique_fd no_input;
    unique_fd out[2];
    unique_fd err[2];
    unique_fd report[2];
};

bool open_pipe(unique_fd (&ends)[2])
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    ends[0].reset(fds[0]);
    ends[1].reset(fds[1]);
    return true;
}

bool open_start_descriptors(start_descriptors &fds, std::string &error)
{
    fds.no_input.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (fds.no_input.get() >= 0 && open_pipe(fds.out) && open_pipe(fds.err) && open_pipe(fds.report))
        return true;
    error = failure("cannot open the launcher's streams");
    return false;
}

// The child's exec time, on a page it shares with us; unmapped when its owner ends.
struct exec_stamp {
    long long *time = nullptr;

    exec_stamp() = default;
    exec_stamp(const exec_stamp &) = delete;
    exec_stamp &operator=(const exec_stamp &) = delete;
    ~exec_stamp()
    {
        if (time != nullptr)
            munmap(time, sizeof *time);
    }
    bool map(std::string &error)
    {
        void *page = mmap(nullptr, sizeof *time, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) {
            error = failure("cannot map the exec time stamp");
            return false;
        }
        time = static_cast<long long *>(page);
        return true;
    }
};

// The child's side of the start: it ends in the launcher's exec or in _exit, having
// written why on the report pipe. It allocates after fork (strings, the mounts' options),
// which is safe only while the callers are single-threaded, as the tools and tests are.
[[noreturn]] void run_launcher(const launcher_start &start, const start_descriptors &fds, pid_t owner,
                               long long *exec_time)
{
    int report = fds.report[1].get();
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a tool that dies must not leave the launcher polling
    if (getppid() != owner)
        _exit(127);  // the owner died before that took hold: nobody would ever end the launcher
    std::string error;
    if (dup2(fds.no_input.get(), 0) < 0 || dup2(fds.out[1].get(), 1) < 0 || dup2(fds.err[1].get(), 2) < 0)
        fail_in_child(report, failure("cannot redirect the launcher's streams"));
    if (!console_enter(start.host_folder, start.options, error))
        fail_in_child(report, error);
    if (chdir(start.work_directory.c_str()) != 0)
        fail_in_child(report, failure("cannot enter " + start.work_directory));
    for (int stream : start.options.closed_streams)
        close(stream);
    set_start_signals(start.options);
    std::vector<std::string> command = start.command, environment = start.environment;
    std::vector<char *> argv = argument_vector(command), envp = argument_vector(environment);
    *exec_time = monotonic_ns();
    execve(argv[0], argv.data(), envp.data());
    fail_in_child(report, failure("cannot start " + start.command[0]));
}

// Takes the read ends of the launcher's streams, and what its child reported, from fds.
std::string take_started_launcher(backend_state &state, const console_options &options, start_descriptors &fds)
{
    state.out = std::move(fds.out[0]);
    state.err = std::move(fds.err[0]);
    if (!options.output_reader)
        state.out.reset();  // the launcher's stdout is now a pipe without a reader
    unique_fd report = std::move(fds.report[0]);
    fds = start_descriptors();  // the child's ends: the report pipe closes at its exec or end
    fcntl(state.out.get(), F_SETFL, O_NONBLOCK);
    fcntl(state.err.get(), F_SETFL, O_NONBLOCK);
    std::string reported;
    read_available(report.get(), reported);  // blocks until exec or failure closes it
    return reported;
}

}  // namespace


bool backend_start(const launcher_start &start, backend_state *&state, pid_t &launcher, std::string &error)
{
    state = new backend_state;
    state->root = start.host_folder;
    if (!console_lay_out(state->root, start.layout, error))
        return false;
    state->device.reset(fifo_open_writer_end((state->root + staged_device_fifo).c_str()));
    if (state->device.get() < 0) {
        error = failure("cannot open the device FIFO");
        return false;
    }
    start_descriptors fds;
    exec_stamp stamp;  // shared with the child, so that start-up can be timed from the command's own exec
    if (!open_start_descriptors(fds, error) || !stamp.map(error))
        return false;
    pid_t owner = getpid();
    pid_t child = fork();
    if (child == 0)
        run_launcher(start, fds, owner, stamp.time);
    if (child < 0) {
        error = failure("cannot fork");
        return false;
    }
    launcher = state->launcher = child;
    std::string reported = take_started_launcher(*state, start.options, fds);
    state->exec_ns = *stamp.time;
    error = reported;
    return reported.empty();
}

launcher_poll backend_poll(backend_state &state, int &status, std::vector<std::string> &)
{
    pid_t ended = waitpid(state.launcher, &status, WNOHANG);
    if (ended == 0)
        return launcher_runs;
    if (ended != state.launcher)
        status = -1;
    state.launcher = -1;
    return launcher_ended;
}

bool backend_signal(backend_state &state, int signal, std::vector<std::string> &)
{
    return signal_process(state.launcher, signal);
}

bool backend_write(backend_state &state, const void *bytes, size_t count, std::vector<std::string> &reports)
{
    ssize_t written = write(state.device.get(), bytes, count);
    if (written == static_cast<ssize_t>(count))
        return true;
    reports.push_back(written < 0 ? failure("cannot write to the device FIFO")
                                  : "the device FIFO took " + std::to_string(written) + " of " +
                                        std::to_string(count) + " bytes");
    return false;
}

namespace {

// This PC's ioctl, clock, pause and launcher, in the shapes fifo_wait_read asks with.
long ask_ioctl(long fd, long request, void *argument)
{
    return ioctl(static_cast<int>(fd), static_cast<unsigned long>(request), argument);
}

long long now_ms()
{
    return monotonic_ns() / 1000000;
}

void pause_poll()
{
    sleep_ms(drain_poll_ms);
}

// Whether the launcher runs, leaving an ended one unreaped for backend_poll to reap.
int launcher_still_runs(void *launcher)
{
    siginfo_t ended = {};
    pid_t pid = *static_cast<pid_t *>(launcher);
    int asked;
    while ((asked = waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
    }
    return pid > 0 && asked == 0 && ended.si_pid == 0;
}

}  // namespace

bool backend_wait_drained(backend_state &state, int timeout_ms, std::vector<std::string> &)
{
    fifo_wait wait = {state.device.get(), ask_ioctl, FIONREAD, now_ms, pause_poll, launcher_still_runs, &state.launcher};
    return fifo_wait_read(&wait, timeout_ms) == fifo_all_read;
}

void backend_collect(backend_state &state, std::string &out, std::string &err, std::vector<std::string> &)
{
    read_available(state.out.get(), out);
    read_available(state.err.get(), err);
}

bool backend_read_record(backend_state &state, std::string &text, std::string &error)
{
    std::string path = state.root + console_record_file;
    std::ifstream in(path);
    if (!in) {
        error = failure("cannot read the stand-ins' record " + path);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The pids whose parent is the launcher, as /proc shows them, or why /proc could not be listed.
console_child_list backend_children(backend_state &state)
{
    console_child_list listed;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        listed.error = failure("cannot list /proc");
        return listed;
    }
    for (;;) {
        errno = 0;  // readdir's end and its failure both return null; only a failure sets errno
        dirent *entry = readdir(proc);
        if (entry == nullptr) {
            if (errno != 0)
                listed.error = failure("cannot list /proc");
            break;
        }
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
        char process_state;
        long parent;
        if (proc_stat_state(text, &process_state, &parent) && parent == state.launcher)
            listed.pids.push_back(candidate);
    }
    closedir(proc);
    return listed;
}

std::string backend_failure_details(backend_state *)
{
    return "";  // the test's own words say all this PC's console knows
}

void backend_stop(backend_state *state, int &status, std::string &out, std::string &err,
                  std::vector<std::string> &reports)
{
    if (state != nullptr && state->launcher > 0) {
        signal_process(state->launcher, SIGKILL);
        int ended;
        pid_t reaped;
        while ((reaped = waitpid(state->launcher, &ended, 0)) < 0 && errno == EINTR) {
        }
        if (reaped == state->launcher)
            status = ended;
        backend_collect(*state, out, err, reports);  // what the launcher wrote, before its pipes close
    }
    delete state;  // its descriptors, before the shared code removes the folder
}
