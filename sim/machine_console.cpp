// The console as a machine: qemu-system-arm boots an ARMv4T board (machine_qemu.h)
// whose /init is the agent (machine/agent.c), and each of the console's operations
// crosses the board's second serial port as one request and one reply
// (machine_agent_client.h): the backend of console_backend.h in the machine,
// one machine a console, booted in backend_start, ended in backend_stop; and what only
// the machine offers its rows and the benchmark (machine_console.h).
#include "machine_console.h"

#include "machine_agent_client.h"
#include "machine_qemu.h"

#include "agent_protocol.h"
#include "gpio_buttons.h"
#include "handoff.h"

#include <errno.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace {

// Where the initramfs holds the launcher and the stand-in.
const char machine_launcher[] = MACHINE_LAUNCHER;
const char machine_standin[] = MACHINE_STANDIN;
// A boot takes about a second alone; more on a busy host.
const int boot_timeout_ms = 60000;
// What a request that waits gets beyond its own wait, and what one that does not gets.
const int reply_margin_ms = 10000;

}  // namespace

// The machine's own: its qemu, the serial line to its agent, its console output,
// and whether it stopped answering once, so that the waits that ask again tell no more.
struct backend_state {
    qemu_machine machine;
    bool lost = false;
    bool launcher_runs = false;  // started, and not yet found ended
};

const console_backend_constants console_backend = {
    "/tmp/machine.XXXXXX", false, {machine_launcher}, machine_standin, {}, true,
};

namespace {

std::string machine_failure(backend_state &state, const std::string &operation, const std::string &why)
{
    return "the machine (" + std::string(machine_kernel_name) + ") failed at " + operation + ": " + why +
           machine_log_report(state.machine);
}

const char lost_earlier[] = "the machine stopped answering earlier";

// The one way to ask the agent: a request of an operation, whose reply must carry count
// values. False with why in error; a machine that stops answering is noted lost, and once
// it is, a request says only lost_earlier, so that the waits that ask again tell it once.
bool request(backend_state &state, const std::string &operation, const std::string &line, size_t count,
             std::vector<std::string> &values, std::string &error, int timeout_ms = reply_margin_ms)
{
    std::string why;
    bool lost;
    if (state.lost) {
        error = lost_earlier;
        return false;
    }
    if (!agent_ask(state.machine.port.get(), line, values, timeout_ms, why, lost)) {
        state.lost = lost;
        error = machine_failure(state, operation, why);
        return false;
    }
    if (values.size() != count) {
        error = machine_failure(state, operation,
                                "a reply of " + std::to_string(values.size()) + " values, not " + std::to_string(count));
        return false;
    }
    return true;
}

// A failure of an operation that keeps its failures in the console's reports, once.
void report(std::vector<std::string> &reports, const std::string &error)
{
    if (error != lost_earlier)
        reports.push_back(error);
}

// Boots the machine and waits for its agent.
bool boot(backend_state &state, const std::string &folder, std::string &error)
{
    std::string why;
    if (!machine_boot(state.machine, folder, error))
        return false;
    if (agent_wait_ready(state.machine.port.get(), boot_timeout_ms, why))
        return true;
    error = machine_failure(state, "its boot", why);
    return false;
}

// The console's files in the machine, as the start asks.
bool lay_out(backend_state &state, const launcher_start &start, std::string &error)
{
    std::vector<std::string> requests;
    if (start.options.device)
        requests.push_back(std::string(agent_device) + " " + agent_hex(gpio_device_path));
    for (const layout_step &step : start.layout) {
        if (step.kind == layout_step::folder)
            requests.push_back(std::string(agent_mkdir) + " " + agent_hex(step.path));
        else if (step.kind == layout_step::standin)
            requests.push_back(std::string(agent_copy) + " " + agent_hex(machine_standin) + " " + agent_hex(step.path));
        else
            requests.push_back(std::string(agent_file) + " " + agent_hex(step.path));
    }
    for (const std::string &line : requests) {
        std::vector<std::string> values;
        if (!request(state, "laying out the console (" + agent_words(line, ' ')[0] + ")", line, 0, values, error))
            return false;
    }
    return true;
}

bool start_launcher(backend_state &state, const launcher_start &start, long long &exec_us, pid_t &launcher,
                    std::string &error)
{
    const console_options &options = start.options;
    std::string line = std::string(agent_start) + " " + agent_hex(start.work_directory) + " " +
                       (options.output_reader ? "1" : "0") + " " + agent_numbers(options.closed_streams) + " " +
                       agent_numbers(options.ignored_signals) + " " + agent_list(start.command, true) + " " +
                       agent_list(start.environment, true);
    std::vector<std::string> values;
    const std::string operation = "starting the launcher";
    if (!request(state, operation, line, 2, values, error))
        return false;
    pid_t started = atoi(values[0].c_str());
    if (started <= 0) {
        error = machine_failure(state, operation, "the agent gave no pid: " + values[0]);
        return false;
    }
    launcher = started;
    state.launcher_runs = true;
    exec_us = atoll(values[1].c_str());
    return true;
}

// The launcher's state after waiting up to wait_ms for its end: runs, ended (its status then in status), or unknown.
launcher_poll launcher_state(backend_state &state, int wait_ms, int &status, std::string &error)
{
    std::vector<std::string> values;
    if (!request(state, "asking whether the launcher runs", std::string(agent_state) + " " + std::to_string(wait_ms), 2,
                 values, error, wait_ms + reply_margin_ms))
        return launcher_unknown;
    if (values[0] == "1")
        return launcher_runs;
    status = atoi(values[1].c_str());
    state.launcher_runs = false;
    return launcher_ended;
}

// The machine's console output (ttyS0) from offset on, which then moves past it.
std::string console_since(const backend_state &state, std::streamoff &offset)
{
    std::ifstream in(state.machine.log, std::ios::binary);
    in.seekg(offset);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset += static_cast<std::streamoff>(text.size());
    return text;
}

}  // namespace

bool backend_start(const launcher_start &start, backend_state *&state, pid_t &launcher, std::string &error)
{
    state = new backend_state;
    long long exec_us;
    return boot(*state, start.host_folder, error) && lay_out(*state, start, error) &&
           start_launcher(*state, start, exec_us, launcher, error);
}

launcher_poll backend_poll(backend_state &state, int &status, std::vector<std::string> &reports)
{
    std::string error;
    launcher_poll polled = launcher_state(state, 0, status, error);
    if (polled == launcher_unknown)
        report(reports, error);
    return polled;
}

bool backend_signal(backend_state &state, int signal, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    std::string error;
    if (request(state, "signalling the launcher", std::string(agent_signal) + " " + std::to_string(signal), 0, values,
                error))
        return true;
    report(reports, error);
    errno = EIO;
    return false;
}

bool backend_write(backend_state &state, const void *bytes, size_t count, std::vector<std::string> &reports)
{
    long long written_us;
    std::string error;
    if (machine_write(state, std::string(static_cast<const char *>(bytes), count), written_us, error))
        return true;
    report(reports, error);
    return false;
}

bool backend_wait_drained(backend_state &state, int timeout_ms, std::vector<std::string> &reports)
{
    std::string error;
    if (machine_wait_drained(state, timeout_ms, error))
        return true;
    if (!error.empty())
        report(reports, error);
    return false;
}

void backend_collect(backend_state &state, std::string &out, std::string &err, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    std::string error, out_part, err_part;
    const std::string operation = "collecting the output";
    if (!request(state, operation, agent_collect, 2, values, error)) {
        report(reports, error);
        return;
    }
    if (!agent_unhex(values[0], out_part) || !agent_unhex(values[1], err_part)) {
        reports.push_back(machine_failure(state, operation, "a reply that is not two hex texts"));
        return;
    }
    out += out_part;
    err += err_part;
}

bool backend_read_record(backend_state &state, std::string &text, std::string &error)
{
    return machine_read_file(state, console_record_file, text, error);
}

console_child_list backend_children(backend_state &state)
{
    std::vector<std::string> values;
    console_child_list listed;
    if (!request(state, "listing the launcher's children", agent_children, 1, values, listed.error))
        return listed;
    for (const std::string &word : agent_words(values[0] == agent_empty ? "" : values[0], ','))
        listed.pids.push_back(atoi(word.c_str()));
    return listed;
}

std::string backend_failure_details(backend_state *state)
{
    return "(on " + std::string(machine_kernel_name) + ")" + (state != nullptr ? machine_log_report(state->machine) : "");
}

void backend_stop(backend_state *state, int &, std::string &out, std::string &err, std::vector<std::string> &reports)
{
    if (state != nullptr && state->launcher_runs)
        backend_collect(*state, out, err, reports);  // the launcher ends with its machine
    delete state;  // kills and reaps its qemu
}

bool machine_open(const std::string &folder, backend_state *&state, std::string &error)
{
    state = new backend_state;
    return boot(*state, folder, error);
}

void machine_close(backend_state *state)
{
    delete state;  // kills and reaps its qemu
}

bool machine_run(backend_state &state, const std::string &directory, const std::vector<std::string> &command,
                 int timeout_ms, machine_run_result &result, std::string &error)
{
    std::vector<std::string> values;
    std::streamoff offset = 0;
    console_since(state, offset);  // what it printed before the run
    const std::string operation = "running " + (command.empty() ? std::string("nothing") : command[0]);
    if (!request(state, operation, std::string(agent_mkdir) + " " + agent_hex(directory), 0, values, error) ||
        !request(state, operation,
                 std::string(agent_run) + " " + agent_hex(directory) + " " + std::to_string(timeout_ms) + " " +
                     agent_list(command, true),
                 6, values, error, timeout_ms + reply_margin_ms))
        return false;
    if (!agent_unhex(values[5], result.output)) {
        error = machine_failure(state, operation, "its output is not hex text");
        return false;
    }
    result.status = atoi(values[1].c_str());
    result.exec_us = atoll(values[2].c_str());
    result.end_us = atoll(values[3].c_str());
    result.output_dropped = atoll(values[4].c_str());
    result.console = console_since(state, offset);
    if (values[0] == "1") {
        error = machine_failure(state, operation,
                                command[0] + " did not end within " + std::to_string(timeout_ms) + " ms, and was killed");
        return false;
    }
    return true;
}

bool machine_start(backend_state &state, const launcher_start &start, long long &exec_us, pid_t &launcher,
                   std::string &error)
{
    return lay_out(state, start, error) && start_launcher(state, start, exec_us, launcher, error);
}

bool machine_write(backend_state &state, const std::string &bytes, long long &written_us, std::string &error)
{
    std::vector<std::string> values;
    if (!request(state, "writing to the device", std::string(agent_write) + " " + agent_hex(bytes), 1, values, error))
        return false;
    written_us = atoll(values[0].c_str());
    return true;
}

bool machine_wait_drained(backend_state &state, int timeout_ms, std::string &error)
{
    std::vector<std::string> values;
    error.clear();
    return request(state, "waiting for the device to be read", std::string(agent_drain) + " " + std::to_string(timeout_ms),
                   1, values, error, timeout_ms + reply_margin_ms) &&
           values[0] == "1";
}

bool machine_wait_end(backend_state &state, int timeout_ms, int &status, std::string &error)
{
    error.clear();
    return launcher_state(state, timeout_ms, status, error) == launcher_ended;
}

bool machine_read_file(backend_state &state, const std::string &path, std::string &text, std::string &error)
{
    std::vector<std::string> values;
    const std::string operation = "reading " + path;
    if (!request(state, operation, std::string(agent_read) + " " + agent_hex(path), 1, values, error))
        return false;
    if (agent_unhex(values[0], text))
        return true;
    error = machine_failure(state, operation, "a reply that is not hex text");
    return false;
}
