// The console as a machine: qemu-system-arm boots an ARMv4T board (machine_qemu.h)
// whose /init is the agent (machine/agent.c), and each of the console's operations
// crosses the board's second serial port as one request and one reply
// (machine_agent_client.h): the backend of console_backend.h in the machine,
// one machine a console, booted in backend_start, ended in backend_stop.
#include "console_backend.h"
#include "machine_agent_client.h"
#include "machine_qemu.h"

#include "agent_protocol.h"
#include "gpio_buttons.h"
#include "handoff.h"

#include <errno.h>
#include <stdlib.h>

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

bool ask(backend_state &state, const std::string &request, std::vector<std::string> &values, int timeout_ms,
         std::string &why)
{
    bool lost;
    return agent_ask(state.machine.port.get(), request, values, timeout_ms, why, lost);
}

// A request of an operation; false, with what it met in told, which stays empty once
// the machine was found lost: the waits that follow ask again and again.
bool ask_for(backend_state &state, const std::string &operation, const std::string &request,
             std::vector<std::string> &values, std::string &told, int timeout_ms = reply_margin_ms)
{
    std::string why;
    bool lost;
    told.clear();
    if (agent_ask(state.machine.port.get(), request, values, timeout_ms, why, lost))
        return true;
    if (!lost || !state.lost)
        told = machine_failure(state, operation, why);
    if (lost)
        state.lost = true;
    return false;
}

// A request whose failure the operation keeps in the console's reports, for its caller
// to tell beside the failure that follows.
bool ask_or_report(backend_state &state, const std::string &operation, const std::string &request,
                   std::vector<std::string> &values, std::vector<std::string> &reports,
                   int timeout_ms = reply_margin_ms)
{
    std::string told;
    if (ask_for(state, operation, request, values, told, timeout_ms))
        return true;
    if (!told.empty())
        reports.push_back(told);
    return false;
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
    for (const std::string &request : requests) {
        std::vector<std::string> values;
        std::string why;
        if (!ask(state, request, values, reply_margin_ms, why)) {
            error = machine_failure(state, "laying out the console (" + agent_words(request, ' ')[0] + ")", why);
            return false;
        }
    }
    return true;
}

bool start_launcher(backend_state &state, const launcher_start &start, pid_t &launcher, std::string &error)
{
    const console_options &options = start.options;
    std::string request = std::string(agent_start) + " " + agent_hex(start.work_directory) + " " +
                          (options.output_reader ? "1" : "0") + " " + agent_numbers(options.closed_streams) + " " +
                          agent_numbers(options.ignored_signals) + " " + agent_list(start.command, true) + " " +
                          agent_list(start.environment, true);
    std::vector<std::string> values;
    std::string why;
    if (!ask(state, request, values, reply_margin_ms, why)) {
        error = machine_failure(state, "starting the launcher", why);
        return false;
    }
    if (values.size() != 1) {
        error = machine_failure(state, "starting the launcher", "a reply that is not one pid");
        return false;
    }
    pid_t started = atoi(values[0].c_str());
    if (started > 0) {
        launcher = started;
        state.launcher_runs = true;
        return true;
    }
    error = machine_failure(state, "starting the launcher", "the agent gave no pid: " + values[0]);
    return false;
}

}  // namespace

bool backend_start(const launcher_start &start, backend_state *&state, pid_t &launcher, std::string &error)
{
    state = new backend_state;
    return boot(*state, start.host_folder, error) && lay_out(*state, start, error) &&
           start_launcher(*state, start, launcher, error);
}

launcher_poll backend_poll(backend_state &state, int &status, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    const std::string operation = "asking whether the launcher runs";
    if (!ask_or_report(state, operation, std::string(agent_state) + " 0", values, reports))
        return launcher_unknown;
    if (values.size() != 2) {
        reports.push_back(machine_failure(state, operation, "a reply that is not its state and status"));
        return launcher_unknown;
    }
    if (values[0] == "1")
        return launcher_runs;
    status = atoi(values[1].c_str());
    state.launcher_runs = false;
    return launcher_ended;
}

bool backend_signal(backend_state &state, int signal, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    if (ask_or_report(state, "signalling the launcher", std::string(agent_signal) + " " + std::to_string(signal),
                      values, reports))
        return true;
    errno = EIO;
    return false;
}

bool backend_write(backend_state &state, const void *bytes, size_t count, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    return ask_or_report(state, "writing to the device",
                         std::string(agent_write) + " " + agent_hex(std::string(static_cast<const char *>(bytes), count)),
                         values, reports);
}

bool backend_wait_drained(backend_state &state, int timeout_ms, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    const std::string operation = "waiting for the device to be read";
    if (!ask_or_report(state, operation, std::string(agent_drain) + " " + std::to_string(timeout_ms), values, reports,
                       timeout_ms + reply_margin_ms))
        return false;
    if (values.size() != 1) {
        reports.push_back(machine_failure(state, operation, "a reply that is not one answer"));
        return false;
    }
    return values[0] == "1";
}

void backend_collect(backend_state &state, std::string &out, std::string &err, std::vector<std::string> &reports)
{
    std::vector<std::string> values;
    std::string out_part, err_part;
    if (!ask_or_report(state, "collecting the output", agent_collect, values, reports))
        return;
    if (values.size() != 2 || !agent_unhex(values[0], out_part) || !agent_unhex(values[1], err_part)) {
        reports.push_back(machine_failure(state, "collecting the output", "a reply that is not two hex texts"));
        return;
    }
    out += out_part;
    err += err_part;
}

bool backend_read_record(backend_state &state, std::string &text, std::string &error)
{
    const std::string operation = "reading the records";
    std::vector<std::string> values;
    if (!ask_for(state, operation, std::string(agent_read) + " " + agent_hex(console_record_file), values, error)) {
        if (error.empty())
            error = "the machine stopped answering earlier";
        return false;
    }
    if (values.size() != 1 || !agent_unhex(values[0], text)) {
        error = machine_failure(state, operation, "a reply that is not hex text");
        return false;
    }
    return true;
}

console_child_list backend_children(backend_state &state)
{
    const std::string operation = "listing the launcher's children";
    std::vector<std::string> values;
    console_child_list listed;
    if (!ask_for(state, operation, agent_children, values, listed.error)) {
        if (listed.error.empty())
            listed.error = "the machine stopped answering earlier";
        return listed;
    }
    if (values.size() != 1) {
        listed.error = machine_failure(state, operation, "a reply that is not one list");
        return listed;
    }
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
