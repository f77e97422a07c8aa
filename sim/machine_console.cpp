// The console as a machine: qemu-system-arm boots an ARMv4T board with a Linux
// kernel whose /init is the agent (machine/agent.c), and each of the
// console's operations crosses the board's second serial port as one request and
// one reply (agent_protocol.h): the backend of console_backend.h in the machine,
// one machine a console, booted in console_start, ended in console_stop.
#include "argument_vector.h"
#include "console_internal.h"

#include "agent_protocol.h"
#include "gpio_buttons.h"
#include "handoff.h"
#include "hex_text.h"
#include "monotonic_clock.h"
#include "unique_fd.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// The machine: qemu's words, then the kernel, its command line and the programs' initramfs.
const std::vector<std::string> machine_command = {MACHINE_QEMU};
const char machine_kernel[] = MACHINE_KERNEL;
const char machine_initramfs[] = MACHINE_INITRAMFS;
const char machine_kernel_arguments[] = MACHINE_KERNEL_ARGUMENTS;
// Where the initramfs holds the launcher and the stand-in.
const char machine_launcher[] = MACHINE_LAUNCHER;
const char machine_standin[] = MACHINE_STANDIN;
// In the console's host folder: the board's first serial port (the kernel's console) and qemu's own output.
const char console_log_name[] = "/ttyS0.log";
const char qemu_output_name[] = "/qemu.log";
// The kernel and the board the launcher runs on, in a failure's words.
const char machine_kernel_name[] = MACHINE_KERNEL_NAME;
// A boot takes about a second alone; more on a busy host.
const int boot_timeout_ms = 60000;
// What a request that waits gets beyond its own wait, and what one that does not gets.
const int reply_margin_ms = 10000;
// The lines of the machine's console output a failure shows.
const size_t log_tail_lines = 25;

}  // namespace

// The machine's own: its qemu, the serial line to its agent, its console output, and
// what it has told of itself. It kills and reaps its qemu when it ends.
struct backend_state {
    pid_t machine = -1;      // the qemu that runs it
    unique_fd port;          // the serial line to its agent
    std::string log;         // its console output (ttyS0) in the host folder
    bool log_shown = false;  // a failure showed the log's end; later ones name its path
    bool lost = false;       // it stopped answering once; the waits that ask again tell no more

    backend_state() = default;
    backend_state(const backend_state &) = delete;
    backend_state &operator=(const backend_state &) = delete;
    ~backend_state();
};

namespace {

std::string hex(const std::string &text)
{
    std::string coded(2 * text.size() + 2, '\0');
    hex_encode(&coded[0], text.data(), text.size());
    coded.resize(strlen(coded.c_str()));
    return coded;
}

bool unhex(const std::string &coded, std::string &text)
{
    text.assign(coded.size() + 1, '\0');
    long length = hex_decode(&text[0], coded.c_str());
    text.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return length >= 0;
}

std::string joined(const std::vector<std::string> &words, bool coded)
{
    if (words.empty())
        return agent_empty;
    std::string list;
    for (const std::string &word : words)
        list += (list.empty() ? "" : ",") + (coded ? hex(word) : word);
    return list;
}

std::string numbers(const std::vector<int> &values)
{
    std::vector<std::string> words;
    for (int value : values)
        words.push_back(std::to_string(value));
    return joined(words, false);
}

std::vector<std::string> words_of(const std::string &line, char separator)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; std::getline(in, word, separator);)
        words.push_back(word);
    return words;
}

std::string file_tail(const std::string &path, size_t count)
{
    std::ifstream in(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > count)
            lines.pop_front();
    }
    std::string tail;
    for (const std::string &line : lines)
        tail += "  | " + line + "\n";
    return tail;
}

// The machine's console output beside a failure: its end the first time, its path after.
std::string log_report(backend_state &state)
{
    if (state.log.empty())
        return "";
    if (state.log_shown)
        return "\nthe machine's console output (ttyS0): " + state.log + ", its end shown above";
    state.log_shown = true;
    std::string output = state.log.substr(0, state.log.size() - std::string(console_log_name).size()) + qemu_output_name;
    return "\nthe machine's console output (ttyS0), " + state.log + ", ends with:\n" +
           file_tail(state.log, log_tail_lines) + "qemu's own output:\n" + file_tail(output, log_tail_lines);
}

std::string machine_failure(const simulated_console &console, const std::string &operation, const std::string &why)
{
    backend_state *state = backend_of(console);
    return "the machine (" + std::string(machine_kernel_name) + ") failed at " + operation + ": " + why +
           (state != nullptr ? log_report(*state) : "");
}

// Keeps what an operation that returns no error met in the console's reports, for its
// caller to tell beside the failure that follows; the machine's console output is shown in full once.
void report(simulated_console &console, const std::string &operation, const std::string &why)
{
    console_report(console, machine_failure(console, operation, why));
}

int port_of(const simulated_console &console)
{
    return backend_of(console) != nullptr ? backend_of(console)->port.get() : -1;
}

bool send_line(int port, const std::string &line)
{
    std::string text = line + "\n";
    for (size_t sent = 0; sent < text.size();) {
        ssize_t count = send(port, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno != EINTR)
            return false;
        sent += count > 0 ? count : 0;
    }
    return true;
}

// One line from the machine, without its newline; false at its end or in time.
bool receive_line(int port, std::string &line, int timeout_ms, std::string &why)
{
    line.clear();
    long long deadline = deadline_after_ms(timeout_ms);
    for (;;) {
        int left_ms = ms_until(deadline);
        pollfd ready = {port, POLLIN, 0};
        int polled = left_ms > 0 ? poll(&ready, 1, left_ms) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            why = polled == 0 ? "no answer in " + std::to_string(timeout_ms) + " ms" : failure("cannot wait for it");
            return false;
        }
        char c;
        ssize_t count = recv(port, &c, 1, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            why = count == 0 ? "the machine is gone" : failure("cannot read from it");
            return false;
        }
        if (c == '\n')
            return true;
        line += c;
    }
}

// One request, its reply's values after "ok"; false with why otherwise, and lost when
// the machine did not answer at all. One that failed to answer in time is cut off, so
// that a late reply is never read as the next one.
bool ask(const simulated_console &console, const std::string &request, std::vector<std::string> &values,
         int timeout_ms, std::string &why, bool &lost)
{
    std::string line;
    lost = true;
    int port = port_of(console);
    if (port < 0) {
        why = "no machine runs";
        return false;
    }
    if (!send_line(port, request)) {
        why = failure("cannot send to it");
        return false;
    }
    if (!receive_line(port, line, timeout_ms, why)) {
        shutdown(port, SHUT_RDWR);
        return false;
    }
    lost = false;
    values = words_of(line, ' ');
    if (values.empty() || values[0] != agent_ok) {
        why = "the agent answered: " + line;
        return false;
    }
    values.erase(values.begin());
    return true;
}

bool ask(const simulated_console &console, const std::string &request, std::vector<std::string> &values,
         int timeout_ms, std::string &why)
{
    bool lost;
    return ask(console, request, values, timeout_ms, why, lost);
}

// A request of an operation; false, with what it met in told, which stays empty once
// the machine was found lost: the waits that follow ask again and again.
bool ask_for(const simulated_console &console, const std::string &operation, const std::string &request,
             std::vector<std::string> &values, std::string &told, int timeout_ms = reply_margin_ms)
{
    std::string why;
    bool lost;
    told.clear();
    if (ask(console, request, values, timeout_ms, why, lost))
        return true;
    backend_state *state = backend_of(console);
    if (state == nullptr)
        return false;  // a console that holds no machine has none to tell of
    if (!lost || !state->lost)
        told = machine_failure(console, operation, why);
    if (lost)
        state->lost = true;
    return false;
}

// A request whose failure the operation keeps for its caller (report).
bool ask_or_report(simulated_console &console, const std::string &operation, const std::string &request,
                   std::vector<std::string> &values, int timeout_ms = reply_margin_ms)
{
    std::string told;
    if (ask_for(console, operation, request, values, told, timeout_ms))
        return true;
    if (!told.empty())
        console_report(console, told);
    return false;
}

// qemu's side of the agent's line, as its child sees it: the one descriptor it inherits.
const int machine_line_descriptor = 3;

// Until the agent's first line: what the kernel's console or the serial port may carry
// before the agent made the port raw is not a reply.
bool wait_ready(const simulated_console &console, std::string &error)
{
    long long deadline = deadline_after_ms(boot_timeout_ms);
    std::string line, why;
    do {
        int left_ms = ms_until(deadline);
        if (left_ms <= 0 || !receive_line(port_of(console), line, left_ms, why)) {
            error = machine_failure(console, "its boot", why.empty() ? "no agent in time" : why);
            return false;
        }
    } while (line != agent_ready);
    return true;
}

// In the child: qemu with its output in the folder and the line as its only other descriptor.
[[noreturn]] void run_qemu(std::vector<char *> &argv, const std::string &output, int line, pid_t owner)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies must not leave its machine running
    int nothing = open("/dev/null", O_RDONLY);
    int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (getppid() != owner || nothing < 0 || log < 0 || dup2(nothing, 0) < 0 || dup2(log, 1) < 0 ||
        dup2(log, 2) < 0)
        _exit(127);
    if (nothing > 2)
        close(nothing);
    if (log > 2)
        close(log);
    if (line == machine_line_descriptor ? fcntl(line, F_SETFD, 0) < 0 : dup2(line, machine_line_descriptor) < 0)
        _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
}

// Starts qemu with the agent's serial port on one end of a socket pair, and waits for the agent.
bool boot(simulated_console &console, backend_state &state, std::string &error)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = failure("cannot make the machine's serial line");
        return false;
    }
    unique_fd ours(ends[0]), theirs(ends[1]);
    std::vector<std::string> words = machine_command;
    for (const char *word : {"-kernel", machine_kernel, "-initrd", machine_initramfs, "-append", machine_kernel_arguments})
        words.push_back(word);
    words.insert(words.end(), {"-chardev", "socket,id=agent,fd=" + std::to_string(machine_line_descriptor), "-serial",
                               "file:" + state.log, "-serial", "chardev:agent"});
    std::vector<char *> argv = argument_vector(words);
    std::string output = console.root() + qemu_output_name;
    pid_t owner = getpid();
    pid_t child = fork();
    if (child == 0)
        run_qemu(argv, output, theirs.get(), owner);
    theirs.reset();
    if (child < 0) {
        error = failure("cannot fork for qemu");
        return false;
    }
    state.machine = child;
    state.port = std::move(ours);
    return wait_ready(console, error);
}

// The console's files in the machine, as the options ask.
bool lay_out(simulated_console &console, std::string &error)
{
    const console_options &options = console.options;
    std::vector<std::string> requests;
    if (options.device)
        requests.push_back(std::string(agent_device) + " " + hex(gpio_device_path));
    for (const layout_step &step : console_layout(options)) {
        if (step.kind == layout_step::folder)
            requests.push_back(std::string(agent_mkdir) + " " + hex(step.path));
        else if (step.kind == layout_step::standin)
            requests.push_back(std::string(agent_copy) + " " + hex(machine_standin) + " " + hex(step.path));
        else
            requests.push_back(std::string(agent_file) + " " + hex(step.path));
    }
    for (const std::string &request : requests) {
        std::vector<std::string> values;
        std::string why;
        if (!ask(console, request, values, reply_margin_ms, why)) {
            error = machine_failure(console, "laying out the console (" + words_of(request, ' ')[0] + ")", why);
            return false;
        }
    }
    return true;
}

bool start_launcher(simulated_console &console, pid_t &launcher, std::string &error)
{
    const console_options &options = console.options;
    std::string request = std::string(agent_start) + " " + hex(console.work_directory) + " " +
                          (options.output_reader ? "1" : "0") + " " + numbers(options.closed_streams) + " " +
                          numbers(options.ignored_signals) + " " + joined(console.command, true) + " " +
                          joined(console.environment, true);
    std::vector<std::string> values;
    std::string why;
    if (!ask(console, request, values, reply_margin_ms, why) || values.size() != 1) {
        error = machine_failure(console, "starting the launcher", why);
        return false;
    }
    launcher = atoi(values[0].c_str());
    if (launcher > 0)
        return true;
    error = machine_failure(console, "starting the launcher", "the agent gave no pid: " + values[0]);
    return false;
}

}  // namespace

backend_state::~backend_state()
{
    if (machine > 0) {
        kill(machine, SIGKILL);
        while (waitpid(machine, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void release_backend(backend_state *state)
{
    delete state;
}

std::string console_failure_details(const simulated_console &console)
{
    backend_state *state = backend_of(console);
    return "(on " + std::string(machine_kernel_name) + ")" + (state != nullptr ? log_report(*state) : "");
}

bool console_launcher_emulated(const simulated_console &)
{
    return false;  // the machine's own kernel hands the environment over as it was given
}

int console_loop_ms(const simulated_console &)
{
    return emulated_loop_ms;  // the whole machine is emulated
}

long long simulated_console::exec_ns() const
{
    return 0;  // the agent starts the launcher there
}

int simulated_console::device() const
{
    return -1;  // the agent holds the device there
}

const char console_folder_pattern[] = "/tmp/machine.XXXXXX";

std::string backend_files_root(const std::string &)
{
    return "";  // the machine's own root
}

std::vector<std::string> backend_launcher_command()
{
    return {machine_launcher};
}

bool backend_prepare(simulated_console &console, std::string &)
{
    console.state->backend.reset(new backend_state);
    console.state->backend->log = console.root() + console_log_name;
    return true;
}

bool console_start(simulated_console &console, const console_options &options, std::string &error)
{
    if (!console_prepare(console, options, error) || !boot(console, *backend_of(console), error) ||
        !lay_out(console, error) || !start_launcher(console, console.state->launcher, error)) {
        console_stop(console);
        return false;
    }
    return true;
}

bool console_write_bytes(simulated_console &console, const void *bytes, size_t count)
{
    std::vector<std::string> values;
    return ask_or_report(console, "writing to the device", std::string(agent_write) + " " +
                                                       hex(std::string(static_cast<const char *>(bytes), count)),
                  values);
}

bool wait_drained(simulated_console &console, int timeout_ms)
{
    std::vector<std::string> values;
    return ask_or_report(console, "waiting for the device to be read",
                         std::string(agent_drain) + " " + std::to_string(timeout_ms), values,
                         timeout_ms + reply_margin_ms) &&
           values.size() == 1 && values[0] == "1";
}

std::string console_standin()
{
    return machine_standin;
}

bool record_lines(simulated_console &console, std::vector<std::string> &lines, std::string &error)
{
    const std::string operation = "reading the records";
    std::vector<std::string> values;
    std::string text;
    lines.clear();
    if (backend_of(console) == nullptr)
        return true;  // a released console: its record went with its machine
    if (!ask_for(console, operation, std::string(agent_read) + " " + hex(console_record_file), values, error)) {
        if (error.empty())
            error = "the machine stopped answering earlier";
        return false;
    }
    if (values.size() != 1 || !unhex(values[0], text)) {
        error = machine_failure(console, operation, "a reply that is not hex text");
        return false;
    }
    lines = complete_lines(text);
    return true;
}

bool console_running(simulated_console &console)
{
    if (console.launcher() < 0)
        return false;
    std::vector<std::string> values;
    if (!ask_or_report(console, "asking whether the launcher runs", std::string(agent_state) + " 0", values) ||
        values.size() != 2)
        return false;
    if (values[0] == "1")
        return true;
    console_launcher_ended(console, atoi(values[1].c_str()));
    return false;
}

void console_collect(simulated_console &console)
{
    std::vector<std::string> values;
    std::string out, err;
    if (port_of(console) < 0 || !ask_or_report(console, "collecting the output", agent_collect, values))
        return;
    if (values.size() != 2 || !unhex(values[0], out) || !unhex(values[1], err)) {
        report(console, "collecting the output", "a reply that is not two hex texts");
        return;
    }
    console.out_text += out;
    console.err_text += err;
}

bool console_signal_launcher(simulated_console &console, int signal)
{
    if (console.launcher() <= 0) {
        errno = EINVAL;
        return false;
    }
    std::vector<std::string> values;
    if (ask_or_report(console, "signalling the launcher", std::string(agent_signal) + " " + std::to_string(signal),
                      values))
        return true;
    errno = EIO;
    return false;
}

console_child_list console_children(simulated_console &console)
{
    const std::string operation = "listing the launcher's children";
    std::vector<std::string> values;
    console_child_list listed;
    if (!ask_for(console, operation, agent_children, values, listed.error)) {
        if (listed.error.empty())
            listed.error = backend_of(console) != nullptr ? "the machine stopped answering earlier" : "no machine runs";
        return listed;
    }
    if (values.size() != 1) {
        listed.error = machine_failure(console, operation, "a reply that is not one list");
        return listed;
    }
    for (const std::string &word : words_of(values[0] == agent_empty ? "" : values[0], ','))
        listed.pids.push_back(atoi(word.c_str()));
    return listed;
}

void backend_stop_launcher(simulated_console &)
{
    // The launcher ends with its machine, which release_backend kills.
}
