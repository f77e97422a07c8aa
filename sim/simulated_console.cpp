// The console as one owner, its shared preparation, and what waits on its launcher,
// whichever way it runs.
#include "console_internal.h"

#include "monotonic_clock.h"

#include <errno.h>
#include <signal.h>

#include <ostream>
#include <utility>

void console_state_release::operator()(console_state *state) const
{
    delete state;
}

bool console_prepare(simulated_console &console, const console_options &options, std::string &error)
{
    console.options = options;
    if (!console_setup_allowed(error))
        return false;
    console.state.reset(new console_state);
    if (!console.state->folder.create(console_folder_pattern, error))
        return false;
    std::string files = backend_files_root(console.root());
    console.work_directory = files + console_work_folder;
    if (console.command.empty())
        console.command = backend_launcher_command();
    if (console.environment.empty())
        console.environment = console_start_environment(options.library_starts, files + console_record_file);
    return backend_prepare(console, error);
}

void console_launcher_ended(simulated_console &console, int status)
{
    if (status != -1)
        console.status = status;
    console.state->launcher = -1;
    console_collect(console);
}

void console_report(simulated_console &console, const std::string &failure)
{
    console.reports.push_back(failure);
}

void console_stop(simulated_console &console)
{
    if (!console.state)
        return;
    if (console.launcher() > 0) {
        backend_stop_launcher(console);
        console_collect(console);  // what the launcher wrote, before its backend ends
    }
    console.state.reset();  // the backend's state first (its machine, its descriptors), then the folder
}

bool console_wait_exit(simulated_console &console, int timeout_ms)
{
    return wait_until(timeout_ms, wait_poll_ms, [&] { return !console_poll_launcher(console); });
}

bool console_signal(pid_t pid, int signal)
{
    if (pid <= 0) {
        errno = EINVAL;
        return false;
    }
    return kill(pid, signal) == 0;
}

bool operator==(const console_child_list &listed, const std::vector<pid_t> &pids)
{
    return listed.error.empty() && listed.pids == pids;
}

std::ostream &operator<<(std::ostream &out, const console_child_list &listed)
{
    if (!listed.error.empty())
        return out << "no list: " << listed.error;
    out << "{";
    for (size_t i = 0; i < listed.pids.size(); ++i)
        out << (i == 0 ? " " : ", ") << listed.pids[i];
    return out << " }";
}

namespace {

const std::string no_folder;  // the root of a console that holds none

}  // namespace

const std::string &simulated_console::root() const
{
    return state ? state->folder.path() : no_folder;
}

pid_t simulated_console::launcher() const
{
    return state ? state->launcher : -1;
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
    work_directory = std::move(other.work_directory);
    device_word = other.device_word;
    out_text = std::move(other.out_text);
    err_text = std::move(other.err_text);
    reports = std::move(other.reports);
    status = other.status;
    state = std::move(other.state);
    return *this;
}

simulated_console::~simulated_console()
{
    console_stop(*this);
}
