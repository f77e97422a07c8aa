#include "stop_signals.h"

#include <signal.h>

namespace {

// SIGPIPE too: a reader of our log that leaves (| head -1) must not kill us before the clean-up.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile sig_atomic_t stop_signal_seen = 0;

void note_stop_signal(int)
{
    stop_signal_seen = 1;
}

}  // namespace

void catch_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : stop_signals)
        sigaction(signal_number, &action, nullptr);
}

bool stop_requested()
{
    return stop_signal_seen != 0;
}
