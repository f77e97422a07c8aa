// The console as a machine: qemu-system-arm boots an ARMv4T board (machine_qemu.h)
// whose /init is the agent (machine/agent.c), and each of the console's operations
// crosses the board's second serial port as one request and one reply
// (machine_agent_client.h): the backend of console_backend.h in the machine,
// one machine a console, booted in console_start, ended in console_stop.
#include "console_internal.h"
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
};

namespace {

std::string machine_failure(const simulated_console &console, const std::string &operation, const std::string &why)
{
    backend_state *state = backend_of(console);
    return "the machine (" + std::string(machine_kernel_name) + ") failed at " + operation + ": " + why +
           (state != nullptr ? machine_log_report(state->machine) : "");
}

// Keeps what an operation that returns no error met in the console's reports, for its
// caller to tell beside the failure that follows; the machine's console output is shown in full once.
void report(simulated_console &console, const std::string &operation, const std::string &why)
{
    console_report(console, machine_failure(console, operation, why));
}

int port_of(const simulated_console &console)
{
    return backend_of(console) != nullptr ? backend_of(console)->machine.port.get() : -1;
}

bool ask(const simulated_console &console, const std::string &request, std::vector<std::string> &values,
         int timeout_ms, std::string &why)
{
    bool lost;
    return agent_ask(port_of(console), request, values, timeout_ms, why, lost);
}

// A request of an operation; false, with what it met in told, which stays empty once
// the machine was found lost: the waits that follow ask again and again.
bool ask_for(const simulated_console &console, const std::string &operation, const std::string &request,
             std::vector<std::string> &values, std::string &told, int timeout_ms = reply_margin_ms)
{
    std::string why;
    bool lost;
    told.clear();
    if (agent_ask(port_of(console), request, values, timeout_ms, why, lost))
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

// Boots the machine and waits for its agent.
bool boot(simulated_console &console, backend_state &state, std::string &error)
{
    std::string why;
    if (!machine_boot(state.machine, console.root(), error))
        return false;
    if (agent_wait_ready(state.machine.port.get(), boot_timeout_ms, why))
        return true;
    error = machine_failure(console, "its boot", why);
    return false;
}

// The console's files in the machine, as the options ask.
bool lay_out(simulated_console &console, std::string &error)
{
    const console_options &options = console.options;
    std::vector<std::string> requests;
    if (options.device)
        requests.push_back(std::string(agent_device) + " " + agent_hex(gpio_device_path));
    for (const layout_step &step : console_layout(options)) {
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
        if (!ask(console, request, values, reply_margin_ms, why)) {
            error = machine_failure(console, "laying out the console (" + agent_words(request, ' ')[0] + ")", why);
            return false;
        }
    }
    return true;
}

bool start_launcher(simulated_console &console, pid_t &launcher, std::string &error)
{
    const console_options &options = console.options;
    std::string request = std::string(agent_start) + " " + agent_hex(console.work_directory) + " " +
                          (options.output_reader ? "1" : "0") + " " + agent_numbers(options.closed_streams) + " " +
                          agent_numbers(options.ignored_signals) + " " + agent_list(console.command, true) + " " +
                          agent_list(console.environment, true);
    std::vector<std::string> values;
    std::string why;
    if (!ask(console, request, values, reply_margin_ms, why)) {
        error = machine_failure(console, "starting the launcher", why);
        return false;
    }
    if (values.size() != 1) {
        error = machine_failure(console, "starting the launcher", "a reply that is not one pid");
        return false;
    }
    launcher = atoi(values[0].c_str());
    if (launcher > 0)
        return true;
    error = machine_failure(console, "starting the launcher", "the agent gave no pid: " + values[0]);
    return false;
}

}  // namespace

void release_backend(backend_state *state)
{
    delete state;
}

std::string console_failure_details(const simulated_console &console)
{
    backend_state *state = backend_of(console);
    return "(on " + std::string(machine_kernel_name) + ")" + (state != nullptr ? machine_log_report(state->machine) : "");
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
                                                       agent_hex(std::string(static_cast<const char *>(bytes), count)),
                  values);
}

bool wait_drained(simulated_console &console, int timeout_ms)
{
    std::vector<std::string> values;
    const std::string operation = "waiting for the device to be read";
    if (!ask_or_report(console, operation, std::string(agent_drain) + " " + std::to_string(timeout_ms), values,
                       timeout_ms + reply_margin_ms))
        return false;
    if (values.size() != 1) {
        report(console, operation, "a reply that is not one answer");
        return false;
    }
    return values[0] == "1";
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
    if (!ask_for(console, operation, std::string(agent_read) + " " + agent_hex(console_record_file), values, error)) {
        if (error.empty())
            error = "the machine stopped answering earlier";
        return false;
    }
    if (values.size() != 1 || !agent_unhex(values[0], text)) {
        error = machine_failure(console, operation, "a reply that is not hex text");
        return false;
    }
    lines = complete_lines(text);
    return true;
}

bool console_poll_launcher(simulated_console &console)
{
    if (console.launcher() < 0)
        return false;
    std::vector<std::string> values;
    const std::string operation = "asking whether the launcher runs";
    if (!ask_or_report(console, operation, std::string(agent_state) + " 0", values))
        return false;
    if (values.size() != 2) {
        report(console, operation, "a reply that is not its state and status");
        return false;
    }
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
    if (values.size() != 2 || !agent_unhex(values[0], out) || !agent_unhex(values[1], err)) {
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
    for (const std::string &word : agent_words(values[0] == agent_empty ? "" : values[0], ','))
        listed.pids.push_back(atoi(word.c_str()));
    return listed;
}

void backend_stop_launcher(simulated_console &)
{
    // The launcher ends with its machine, which release_backend kills.
}
