#include "simulated_console.h"

#include "gpio_buttons.h"
#include "handoff.h"
#include "monotonic_clock.h"
#include "owned_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <utility>

namespace {

const char working_video_driver[] = "SDL_VIDEODRIVER=dummy";
const char missing_video_driver[] = "SDL_VIDEODRIVER=unavailable";
// Device nodes the launcher and its libraries may open, bound from the host.
const char *const host_nodes[] = {"null", "zero", "random", "urandom"};
// The build's emulator (e.g. qemu-arm -L sysroot), run ahead of a launcher built
// for another processor; empty in a native build.
const std::vector<std::string> launcher_emulator = {CONSOLE_LAUNCHER_EMULATOR};
const long overlayfs_magic = 0x794c7630;
// How long the launcher's loop gets to show what it does, natively; an emulated
// launcher runs many times slower, above all the first time through a piece of code.
const int loop_ms = 100;
const int emulated_loop_factor = 5;
// The stand-ins' record in the console's folder, made before any can start.
const char record_file[] = "/record";
// How often a wait looks again at what it waits for.
const int wait_poll_ms = 1;

std::string failure(const std::string &what)
{
    return what + ": " + strerror(errno);
}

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

bool create_file(const std::string &path, std::string &error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = failure("cannot create " + path);
        return false;
    }
    close(fd);
    return true;
}

bool bind(const std::string &from, const std::string &to, std::string &error)
{
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0)
        return true;
    error = failure("cannot bind " + from + " at " + to);
    return false;
}

bool write_file(const std::string &path, const std::string &text, std::string &error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error = failure("cannot write \"" + text + "\" to " + path);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

// Whether some mount sits at /, as /proc/self/mountinfo shows it (fifth field).
bool root_is_mount_point()
{
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        if (fields >> id >> parent >> device >> root >> mount_point && mount_point == "/")
            return true;
    }
    return false;
}

// The first line of a sysctl under /proc/sys, or "" where this kernel has none.
std::string sysctl_value(const char *path)
{
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    return value;
}

// Why the kernel refused a user namespace, and what to do, in one line.
std::string user_namespace_refusal(int cause)
{
    std::string head = "the simulated console needs root, or a user namespace of its own, and the kernel "
                       "refuses one (" + std::string(strerror(cause)) + "): ";
    if (sysctl_value("/proc/sys/kernel/unprivileged_userns_clone") == "0")
        return head + "allow them as root with sysctl kernel.unprivileged_userns_clone=1, or run it as root";
    if (sysctl_value("/proc/sys/user/max_user_namespaces") == "0" || cause == ENOSPC)
        return head + "allow them as root with sysctl user.max_user_namespaces=10000, or run it as root";
    if (cause == EINVAL)
        return head + "a process with threads gets none, as under an emulator (qemu-user): start it inside "
                      "one (unshare --user --map-root-user), or run it as root";
    return head + "inside a chroot the kernel never allows one, so run it as root there; elsewhere allow "
                  "them as root (sysctl kernel.unprivileged_userns_clone=1 on Debian)";
}

// True when the calling process is in a user namespace below the machine's own.
bool in_user_namespace()
{
    std::ifstream in("/proc/self/uid_map");
    std::string inside, outside, count;
    if (!(in >> inside >> outside >> count))
        return false;  // no /proc: nothing says so, and root's marks are the ones to try
    return !(inside == "0" && outside == "0" && count == "4294967295");
}

}  // namespace

std::string console_overlay_options(const std::string &lower, const std::string &upper, const std::string &work)
{
    std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    return in_user_namespace() ? options + ",userxattr" : options;
}

bool console_private_mounts(std::string &error)
{
    if (unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM) {
            error = failure("cannot make a mount namespace");
            return false;
        }
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            error = user_namespace_refusal(errno);
            return false;
        }
        if (!write_file("/proc/self/setgroups", "deny", error) ||
            !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", error) ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", error))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return true;
    if (errno == EINVAL && !root_is_mount_point())
        error = "here / is not a mount point (a chroot?), and the simulated console needs one: "
                "bind-mount the chroot's folder onto itself before entering it (mount --bind DIR DIR), "
                "or run it outside the chroot";
    else
        error = failure("cannot make the mounts private");
    return false;
}

namespace {

// A fresh tmpfs with the host's harmless nodes and the FIFO, moved onto /dev.
bool mount_devices(const simulated_console &console, std::string &error)
{
    std::string staging = console.root() + "/dev";
    if (mount("console-dev", staging.c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) {
        error = failure("cannot mount a tmpfs at " + staging);
        return false;
    }
    for (const char *node : host_nodes) {
        std::string target = staging + "/" + node;
        if (!create_file(target, error) || !bind(std::string("/dev/") + node, target, error))
            return false;
    }
    if (console.options.device) {
        std::string target = staging + "/GPIO";
        if (!create_file(target, error) || !bind(console.root() + "/gpio", target, error))
            return false;
    }
    if (mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        error = failure("cannot move the console's devices onto /dev");
        return false;
    }
    return true;
}

// The upper layer's /usr/gp2x hides the host's: an opaque folder when the
// console has one, a whiteout when it has none.
bool hide_host_menu_directory(const simulated_console &console, std::string &error)
{
    std::string path = console.root() + menu_directory;
    if (!console.options.menu_directory) {
        if (mknod(path.c_str(), S_IFCHR | 0000, makedev(0, 0)) == 0)
            return true;
        error = failure("cannot make the whiteout " + path + " that hides the host's /usr/gp2x");
        return false;
    }
    const char *opaque = in_user_namespace() ? "user.overlay.opaque" : "trusted.overlay.opaque";
    if (setxattr(path.c_str(), opaque, "y", 1, 0) == 0)
        return true;
    error = failure("cannot mark " + path + " opaque (" + opaque + "), which hides the host's /usr/gp2x");
    return false;
}

bool mount_usr(const simulated_console &console, std::string &error)
{
    if (!hide_host_menu_directory(console, error))
        return false;
    std::string upper = console.root() + "/usr";
    std::string layers = console_overlay_options("/usr", upper, console.root() + "/usr-work");
    if (mount("console-usr", "/usr", "overlay", 0, layers.c_str()) == 0)
        return true;
    int cause = errno;
    struct statfs folder;
    if (cause == ENODEV)
        error = "the simulated console needs overlayfs: load it with 'modprobe overlay'";
    else if (cause == EPERM && in_user_namespace())
        error = "this kernel refuses overlayfs inside a user namespace (it needs Linux 5.11 or later): "
                "run the simulated console as root";
    else if (statfs(upper.c_str(), &folder) == 0 && folder.f_type == overlayfs_magic)
        error = "the kernel refuses an overlay on /usr whose upper layer " + upper + " is itself on "
                "overlayfs (" + strerror(cause) + "), as in a container: mount a tmpfs on /tmp";
    else
        error = "the kernel refuses an overlay on /usr with the upper layer " + upper + ": " + strerror(cause);
    return false;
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
    if (getenv(console_break_variable) != nullptr) {
        error = std::string("the console's set-up is broken on purpose: ") + console_break_variable + " is set";
        return false;
    }
    if (!owned_folder_create("/tmp/console.XXXXXX", console.root_folder, error))
        return false;
    console.work_directory = console.root() + "/work";
    std::string standin = console_standin();
    std::string menu_folder = console.root() + menu_directory;
    if (!make_directory(console.root() + "/dev", error) || !make_directory(console.root() + "/usr", error) ||
        !make_directory(console.root() + "/usr-work", error) ||
        !make_directory(console.work_directory, error))
        return false;
    if (options.cpu_speed && !copy_executable(standin, console.work_directory + "/cpu_speed", error))
        return false;
    if (options.menu_directory && !make_directory(menu_folder, error))
        return false;
    if (options.menu_directory && options.menu &&
        !copy_executable(standin, console.root() + menu_path, error))
        return false;
    if (options.menu_in_work_directory && !copy_executable(standin, console.work_directory + "/" + menu_name, error))
        return false;
    if (!create_file(console.root() + record_file, error))
        return false;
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
        console.environment = {
            "PATH=/usr/local/bin:/usr/bin:/bin",
            options.library_starts ? working_video_driver : missing_video_driver,
            std::string(standin_record_variable) + "=" + console.root() + record_file,
        };
    return true;
}

bool console_enter(const simulated_console &console, std::string &error)
{
    return console_private_mounts(error) && mount_devices(console, error) && mount_usr(console, error);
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

}  // namespace

namespace {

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

namespace {

void append_word(std::vector<unsigned char> &bytes, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(word >> shift));
}

// The button events a word sets off in the launcher's driver: one a changed button.
int button_changes(uint32_t from, uint32_t to)
{
    return __builtin_popcount((from ^ to) & button_bits);
}

// Each SDL_PollEvent of the launcher's drain reads one word and hands out one queued
// event; the drain ends at the first poll with none, and then the watch samples. After
// the words come copies that take out what is still queued, then one whose poll ends the
// drain, then one read after the watch: two at least, since with one the FIFO is empty
// before the watch runs. A word that leaves nothing queued ends the drain itself.
int copies_to_sample(uint32_t from, const std::vector<uint32_t> &words)
{
    int queued = 0;
    bool drain_ended = true;
    for (uint32_t word : words) {
        queued += button_changes(from, word);
        from = word;
        drain_ended = queued == 0;
        if (!drain_ended)
            --queued;
    }
    return drain_ended ? 1 : queued + 2;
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

}  // namespace

void console_write_words(simulated_console &console, const std::vector<uint32_t> &words)
{
    std::vector<unsigned char> bytes;
    for (uint32_t word : words)
        append_word(bytes, word);
    console_write_bytes(console, bytes.data(), bytes.size());
    if (!words.empty())
        console.device_word = words.back();
}

void console_write_word(simulated_console &console, uint32_t word)
{
    console_write_words(console, {word});
}

bool console_write_sampled(simulated_console &console, const std::vector<uint32_t> &words, int timeout_ms)
{
    uint32_t last = words.empty() ? console.device_word : words.back();
    std::vector<uint32_t> sent = words;
    sent.insert(sent.end(), copies_to_sample(console.device_word, words), last);
    console_write_words(console, sent);
    return wait_drained(console, timeout_ms);
}

int console_loop_ms(const simulated_console &console)
{
    return console_launcher_emulated(console) ? loop_ms * emulated_loop_factor : loop_ms;
}

std::string console_standin()
{
    return CONSOLE_STANDIN_PATH;
}

namespace {

// Complete lines of the record file; each is one start, parseable or not.
std::vector<std::string> record_lines(const simulated_console &console)
{
    std::vector<std::string> lines;
    if (console.root().empty())
        return lines;  // a released console: its record went with its folder
    std::ifstream in(console.root() + record_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

bool console_wait_records(simulated_console &console, size_t count, int timeout_ms)
{
    return wait_until(timeout_ms, wait_poll_ms, [&] { return record_lines(console).size() >= count; });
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

bool console_wait_exit(simulated_console &console, int timeout_ms)
{
    return wait_until(timeout_ms, wait_poll_ms, [&] { return !console_running(console); });
}

void console_collect(simulated_console &console)
{
    read_available(console.out, console.out_text);
    read_available(console.err, console.err_text);
}

bool console_read_records(const simulated_console &console, std::vector<console_record> &records,
                          std::string &error)
{
    records.clear();
    for (const std::string &line : record_lines(console)) {
        console_record record;
        if (!parse_standin_record(line, record)) {
            error = "a stand-in's record cannot be parsed: " + line;
            return false;
        }
        records.push_back(record);
    }
    return true;
}

std::vector<console_record> console_records(const simulated_console &console)
{
    std::vector<console_record> records;
    for (const std::string &line : record_lines(console)) {
        console_record record;
        if (parse_standin_record(line, record))
            records.push_back(record);
    }
    return records;
}

bool console_signal(pid_t pid, int signal)
{
    if (pid <= 0) {
        errno = EINVAL;
        return false;
    }
    return kill(pid, signal) == 0;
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

simulated_console::simulated_console(simulated_console &&other) noexcept
{
    *this = std::move(other);
}

// What this console held is released first; other is left holding nothing.
simulated_console &simulated_console::operator=(simulated_console &&other) noexcept
{
    if (this == &other)
        return *this;
    console_stop(*this);
    options = std::move(other.options);
    command = std::move(other.command);
    environment = std::move(other.environment);
    root_folder = std::exchange(other.root_folder, std::string());
    work_directory = std::move(other.work_directory);
    launcher_pid = std::exchange(other.launcher_pid, -1);
    exec_ns = other.exec_ns;
    device = std::exchange(other.device, -1);
    device_word = other.device_word;
    out = std::exchange(other.out, -1);
    err = std::exchange(other.err, -1);
    out_text = std::move(other.out_text);
    err_text = std::move(other.err_text);
    status = other.status;
    return *this;
}

simulated_console::~simulated_console()
{
    console_stop(*this);
}
