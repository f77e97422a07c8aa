#include "stop_signals.h"

#include "system_failure.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>

namespace {

// SIGPIPE too: a reader of our log that leaves (| head -1) must not kill us before the clean-up.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

}  // namespace

bool catch_stop_signals(unique_fd &stops, std::string &error)
{
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal_number : stop_signals)
        sigaddset(&caught, signal_number);
    // Blocked first, so that none arrives between the two calls and ends us; the launcher's start unblocks all.
    if (sigprocmask(SIG_BLOCK, &caught, nullptr) != 0) {
        error = failure("cannot block the stop signals");
        return false;
    }
    stops.reset(signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC));
    if (stops.get() < 0) {
        error = failure("cannot make a descriptor for the stop signals");
        return false;
    }
    return true;
}

bool stop_requested(int stops)
{
    pollfd pending = {stops, POLLIN, 0};
    return poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0;
}
