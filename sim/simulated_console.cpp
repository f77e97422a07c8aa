// The console as one owner, and what waits on its launcher, whichever way it runs.
#include "console_internal.h"

#include "monotonic_clock.h"

#include <errno.h>
#include <signal.h>

#include <utility>

bool console_wait_exit(simulated_console &console, int timeout_ms)
{
    return wait_until(timeout_ms, wait_poll_ms, [&] { return !console_running(console); });
}

bool console_signal(pid_t pid, int signal)
{
    if (pid <= 0) {
        errno = EINVAL;
        return false;
    }
    return kill(pid, signal) == 0;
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
    machine_pid = std::exchange(other.machine_pid, -1);
    machine_port = std::exchange(other.machine_port, -1);
    return *this;
}

simulated_console::~simulated_console()
{
    console_stop(*this);
}
