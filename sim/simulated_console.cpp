// The console as one owner, its shared preparation, and what waits on its launcher,
// whichever way it runs.
#include "console_internal.h"

#include "monotonic_clock.h"

#include <errno.h>

#include <ostream>
#include <utility>

// Carries one console from preparation to removal; steps that depend on how the launcher runs go
// to the backend_ functions. console_start makes the state with its host folder, fills in a
// launcher_start and hands it to backend_start. Polling, signals, device writes, output and the
// record then go through backend_of(console), and a null there means the console holds nothing.
// Once a poll finds the launcher ended, its status is kept and its pid forgotten. console_stop
// ends the backend and then drops the state; a failed start, a move assignment and the destructor
// rely on it.
void console_state_release::operator()(console_state *state) const
{
    delete state;  // console_stop ended its backend's state first
}

const char *console_folder_pattern()
{
    return console_backend.folder_pattern;
}

const std::string &console_standin()
{
    return console_backend.standin;
}

bool console_launcher_emulated(const simulated_console &console)
{
    const std::vector<std::string> &emulator = console_backend.emulator;
    // Both empty checks come before front(), which is undefined on an empty vector.
    return !emulator.empty() && !console.command.empty() && console.command.front() == emulator.front();
}

int console_loop_ms(const simulated_console &console)
{
    // || binds tighter than ?:, so an emulated system or an emulated launcher is enough to select
    // emulated_loop_ms.
    return console_backend.system_emulated || console_launcher_emulated(console) ? emulated_loop_ms : native_loop_ms;
}

backend_state *console_backend_state(const simulated_console &console)
{
    return console.state ? console.state->backend : nullptr;
}

std::vector<layout_step> console_layout(const console_options &options)
{
    const std::string work = console_work_folder;
    std::vector<layout_step> steps = {{layout_step::folder, "/usr"}, {layout_step::folder, work}};
    if (options.cpu_speed)
        steps.push_back({layout_step::standin, work + "/" + (cpu_speed_path + 2)});  // past the "./"
    if (options.menu_directory)
        steps.push_back({layout_step::folder, menu_directory});
    if (options.menu_directory && options.menu)
        steps.push_back({layout_step::standin, menu_path});
    if (options.menu_in_work_directory)
        steps.push_back({layout_step::standin, work + "/" + menu_name});
    steps.push_back({layout_step::empty_file, console_record_file});
    return steps;
}

std::string console_failure_details(const simulated_console &console)
{
    return backend_failure_details(console_backend_state(console));
}

namespace {

// Makes the console's host folder and fills its command, environment and working
// directory where the caller left them empty: what a start asks of the backend.
bool console_prepare(simulated_console &console, const console_options &options, launcher_start &start,
                     std::string &error)
{
    console.options = options;
    if (!console_setup_allowed(error))
        return false;
    // Made only once set-up is allowed: after a refusal console_stop finds no state, and after a
    // failed folder it has one to release.
    console.state.reset(new console_state);
    if (!console.state->folder.create(console_backend.folder_pattern, error))
        return false;
    // Put in front of the working directory and the record file. It stays empty when the backend
    // keeps its files elsewhere, and both are then named without the host folder.
    std::string files = console_backend.files_in_host_folder ? console.root() : "";
    console.work_directory = files + console_work_folder;
    // A command or environment already filled is kept, whereas work_directory above is set anew on
    // each start.
    if (console.command.empty())
        console.command = console_backend.launcher_command;
    if (console.environment.empty())
        console.environment = console_start_environment(options.library_starts, files + console_record_file);
    start = {console.root(), console_layout(options), options, console.command, console.environment,
             console.work_directory};
    return true;
}

// The launcher has ended (status -1 when its status is not known): it is no longer
// the console's, and what it wrote last is collected.
void console_launcher_ended(simulated_console &console, int status)
{
    if (status != -1)
        console.status = status;
    // Forgotten at once, so that later polls and signals stop at their own checks and never use a
    // pid that the system may have given to another process.
    console.state->launcher = -1;
    console_collect(console);
}

}  // namespace

bool console_start(simulated_console &console, const console_options &options, std::string &error)
{
    launcher_start start;
    // The order matters: backend_start is reached only after a successful preparation, when
    // console.state is there to be dereferenced.
    if (!console_prepare(console, options, start, error) ||
        !backend_start(start, console.state->backend, console.state->launcher, error)) {
        // error is not passed on, so the reason for the failed start survives the clean-up.
        console_stop(console);
        return false;
    }
    return true;
}

bool console_poll_launcher(simulated_console &console)
{
    if (console.launcher() < 0)
        return false;
    int status = -1;
    launcher_poll polled = backend_poll(*console_backend_state(console), status, console.reports);
    if (polled == launcher_ended)
        console_launcher_ended(console, status);
    return polled == launcher_runs;
}

bool console_signal_launcher(simulated_console &console, int signal)
{
    if (console.launcher() <= 0) {
        errno = EINVAL;
        return false;
    }
    return backend_signal(*console_backend_state(console), signal, console.reports);
}

bool console_write_bytes(simulated_console &console, const void *bytes, size_t count)
{
    if (console_backend_state(console) == nullptr) {
        console.reports.push_back("the console holds no device: it is not started");
        return false;
    }
    return backend_write(*console_backend_state(console), bytes, count, console.reports);
}

bool console_wait_drained(simulated_console &console, int timeout_ms)
{
    if (console_backend_state(console) == nullptr)
        return false;
    if (backend_wait_drained(*console_backend_state(console), timeout_ms, console.reports))
        return true;
    console_poll_launcher(console);  // a launcher that ended with bytes left is reaped, its end recorded
    return false;
}

void console_collect(simulated_console &console)
{
    if (console_backend_state(console) != nullptr)
        backend_collect(*console_backend_state(console), console.out_text, console.err_text, console.reports);
}

bool record_lines(simulated_console &console, std::vector<std::string> &lines, std::string &error)
{
    lines.clear();
    std::string text;
    if (console_backend_state(console) == nullptr)
        return true;  // a released console: its record went with it
    if (!backend_read_record(*console_backend_state(console), text, error))
        return false;
    lines = complete_lines(text);
    return true;
}

console_child_list console_children(simulated_console &console)
{
    if (console_backend_state(console) == nullptr)
        return {};
    return backend_children(*console_backend_state(console));
}

void console_stop(simulated_console &console)
{
    if (!console.state)
        return;
    backend_stop(console.state->backend, console.status, console.out_text, console.err_text, console.reports);
    console.state->backend = nullptr;
    console.state->launcher = -1;
    console.state.reset();  // the folder last
}

bool console_wait_exit(simulated_console &console, int timeout_ms)
{
    // The poll that finds the end also records the status and collects the output. A console
    // without a launcher meets the condition at the first check.
    return wait_until(timeout_ms, wait_poll_ms, [&] { return !console_poll_launcher(console); });
}

bool operator==(const console_child_list &listed, const std::vector<pid_t> &pids)
{
    // Order counts: pids 12, 15 do not equal 15, 12.
    return listed.error.empty() && listed.pids == pids;
}

std::ostream &operator<<(std::ostream &out, const console_child_list &listed)
{
    if (!listed.error.empty())
        return out << "no list: " << listed.error;
    out << "{";
    // Pids 12 and 15 print as "{ 12, 15 }", an empty list as "{ }".
    for (size_t i = 0; i < listed.pids.size(); ++i)
        out << (i == 0 ? " " : ", ") << listed.pids[i];
    return out << " }";
}

namespace {

const std::string no_folder;  // the root of a console that holds none

}  // namespace

const std::string &simulated_console::root() const
{
    // Returned by reference, hence no_folder instead of a temporary. The path belongs to the
    // state, so copy it if it is needed after a stop.
    return state ? state->folder.path() : no_folder;
}

pid_t simulated_console::launcher() const
{
    return state ? state->launcher : -1;
}

// The default member values apply first, so the assignment's console_stop finds no state to
// release.
simulated_console::simulated_console(simulated_console &&other) noexcept
{
    *this = std::move(other);
}

// What this console held is released first; other is left holding nothing.
simulated_console &simulated_console::operator=(simulated_console &&other) noexcept
{
    if (this != &other) {
        console_stop(*this);
        static_cast<console_parts &>(*this) = std::exchange(static_cast<console_parts &>(other), console_parts());
    }
    return *this;
}

simulated_console::~simulated_console()
{
    console_stop(*this);
}
