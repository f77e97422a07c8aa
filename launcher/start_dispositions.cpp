#include "start_dispositions.h"

sigset_t ignored_at_start;
sigset_t signals_to_reset;

namespace {

bool ignored_now(int signal)
{
    struct sigaction action;
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

// Asking again for what is already ignored costs nothing here, but an emulator
// (qemu-user) hands an ignored signal on through exec only once the program asks.
void record_ignored_at_start()
{
    sigemptyset(&ignored_at_start);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!ignored_now(signal))
            continue;
        sigaddset(&ignored_at_start, signal);
        ::signal(signal, SIG_IGN);
    }
}

void record_signals_to_reset()
{
    sigemptyset(&signals_to_reset);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (ignored_now(signal) && !sigismember(&ignored_at_start, signal))
            sigaddset(&signals_to_reset, signal);
    }
}

void reset_recorded_signals()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&signals_to_reset, signal))
            ::signal(signal, SIG_DFL);
    }
}
