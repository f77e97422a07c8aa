// Starting and owning the launcher on this PC: its folder, its process in the
// console's mounts, its streams, and its ends of the device FIFO and of the
// stand-ins' record file: the backend of console_backend.h on this PC.
#include "argument_vector.h"
#include "console_internal.h"
#include "fifo_read.h"

#include "handoff.h"
#include "monotonic_clock.h"
#include "pc_staging.h"
#include "proc_stat.h"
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

// This PC's own: our end of the device FIFO, the launcher's streams, its exec's time.
struct backend_state {
    unique_fd device;  // our end of the FIFO behind /dev/GPIO
    unique_fd out;     // the launcher's standard output
    unique_fd err;     // the launcher's standard error
    long long exec_ns = 0;
};

void release_backend(backend_state *state)
{
    delete state;
}

const char console_folder_pattern[] = "/tmp/console.XXXXXX";

std::string backend_files_root(const std::string &folder)
{
    return folder;
}

std::vector<std::string> backend_launcher_command()
{
    std::vector<std::string> command = launcher_emulator;
    command.push_back(CONSOLE_LAUNCHER_PATH);
    return command;
}

long long simulated_console::exec_ns() const
{
    return backend_of(*this) != nullptr ? backend_of(*this)->exec_ns : 0;
}

int simulated_console::device() const
{
    return backend_of(*this) != nullptr ? backend_of(*this)->device.get() : -1;
}

bool backend_prepare(simulated_console &console, std::string &error)
{
    backend_state &state = *(console.state->backend = std::unique_ptr<backend_state, backend_release>(new backend_state));
    if (!make_directory(console.root() + staged_devices, error) ||
        !make_directory(console.root() + staged_overlay_work, error))
        return false;
    std::string standin = console_standin();
    for (const layout_step &step : console_layout(console.options)) {
        std::string path = console.root() + step.path;
        bool made = step.kind == layout_step::folder    ? make_directory(path, error)
                    : step.kind == layout_step::standin ? copy_executable(standin, path, error)
                                                        : create_file(path, error);
        if (!made)
            return false;
    }
    std::string fifo = console.root() + staged_device_fifo;
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        error = failure("cannot create the device FIFO");
        return false;
    }
    state.device.reset(fifo_open_writer_end(fifo.c_str()));
    if (state.device.get() < 0) {
        error = failure("cannot open the device FIFO");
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

// Everything a failed start made is gone when it returns false: its descriptors
// first, since removing the folder takes descriptors of its own.
bool start_failed(simulated_console &console, start_descriptors &fds)
{
    fds = start_descriptors();
    console_stop(console);
    return false;
}

// The child's side of the start: it ends in the launcher's exec or in _exit, having
// written why on the report pipe. It allocates after fork (strings, the mounts' options),
// which is safe only while the callers are single-threaded, as the tools and tests are.
[[noreturn]] void run_launcher(simulated_console &console, const start_descriptors &fds, pid_t owner,
                               long long *exec_time)
{
    int report = fds.report[1].get();
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a tool that dies must not leave the launcher polling
    if (getppid() != owner)
        _exit(127);  // the owner died before that took hold: nobody would ever end the launcher
    std::string error;
    if (dup2(fds.no_input.get(), 0) < 0 || dup2(fds.out[1].get(), 1) < 0 || dup2(fds.err[1].get(), 2) < 0)
        fail_in_child(report, failure("cannot redirect the launcher's streams"));
    if (!console_enter(console, error))
        fail_in_child(report, error);
    if (chdir(console.work_directory.c_str()) != 0)
        fail_in_child(report, failure("cannot enter " + console.work_directory));
    for (int stream : console.options.closed_streams)
        close(stream);
    set_start_signals(console.options);
    std::vector<char *> argv = argument_vector(console.command), envp = argument_vector(console.environment);
    *exec_time = monotonic_ns();
    execve(argv[0], argv.data(), envp.data());
    fail_in_child(report, failure("cannot start " + console.command[0]));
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

bool console_start(simulated_console &console, const console_options &options, std::string &error)
{
    start_descriptors fds;
    exec_stamp stamp;  // shared with the child, so that start-up can be timed from the command's own exec
    if (!console_prepare(console, options, error) || !open_start_descriptors(fds, error) || !stamp.map(error))
        return start_failed(console, fds);
    pid_t owner = getpid();
    pid_t child = fork();
    if (child == 0)
        run_launcher(console, fds, owner, stamp.time);
    if (child < 0) {
        error = failure("cannot fork");
        return start_failed(console, fds);
    }
    console.state->launcher = child;
    backend_state &state = *backend_of(console);
    std::string reported = take_started_launcher(state, console.options, fds);
    state.exec_ns = *stamp.time;
    if (!reported.empty()) {
        error = reported;
        return start_failed(console, fds);
    }
    return true;
}

bool console_write_bytes(simulated_console &console, const void *bytes, size_t count)
{
    ssize_t written = write(console.device(), bytes, count);
    if (written == static_cast<ssize_t>(count))
        return true;
    console_report(console, written < 0 ? failure("cannot write to the device FIFO")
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
    sleep_ms(wait_poll_ms);
}

int launcher_runs(void *console)
{
    return console_poll_launcher(*static_cast<simulated_console *>(console));
}

}  // namespace

// Until the FIFO is empty; false when the launcher ended with words left, or in time.
bool wait_drained(simulated_console &console, int timeout_ms)
{
    fifo_wait wait = {console.device(), ask_ioctl, FIONREAD, now_ms, pause_poll, launcher_runs, &console};
    return fifo_wait_read(&wait, timeout_ms) == fifo_all_read;
}

std::string console_standin()
{
    return CONSOLE_STANDIN_PATH;
}

// Complete lines of the record file; each is one start, parseable or not.
bool record_lines(simulated_console &console, std::vector<std::string> &lines, std::string &error)
{
    lines.clear();
    if (console.root().empty())
        return true;  // a released console: its record went with its folder
    std::string path = console.root() + console_record_file;
    std::ifstream in(path);
    if (!in) {
        error = failure("cannot read the stand-ins' record " + path);
        return false;
    }
    lines = complete_lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return true;
}

std::string console_failure_details(const simulated_console &)
{
    return "";  // the test's own words say all this PC's console knows
}

bool console_poll_launcher(simulated_console &console)
{
    if (console.launcher() < 0)
        return false;
    int status;
    pid_t ended = waitpid(console.launcher(), &status, WNOHANG);
    if (ended == 0)
        return true;
    console_launcher_ended(console, ended == console.launcher() ? status : -1);
    return false;
}

bool console_signal_launcher(simulated_console &console, int signal)
{
    return console_signal(console.launcher(), signal);
}

// The pids whose parent is the launcher, as /proc shows them, or why /proc could not be listed.
console_child_list console_children(simulated_console &console)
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
        char state;
        long parent;
        if (proc_stat_state(text, &state, &parent) && parent == console.launcher())
            listed.pids.push_back(candidate);
    }
    closedir(proc);
    return listed;
}

void console_collect(simulated_console &console)
{
    backend_state *state = backend_of(console);
    if (state == nullptr)
        return;
    read_available(state->out.get(), console.out_text);
    read_available(state->err.get(), console.err_text);
}

void backend_stop_launcher(simulated_console &console)
{
    pid_t launcher = console.launcher();
    console_signal(launcher, SIGKILL);
    int status;
    pid_t reaped;
    while ((reaped = waitpid(launcher, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped == launcher)
        console.status = status;
    console.state->launcher = -1;
}
