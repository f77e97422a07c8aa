// Signals: sigaction, signal and raise. The kernel calls deliver with Linux's
// number, which calls the program's handler with newlib's.
#include "runtime.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

// The old sigaction, its mask one word (struct sigaction, arch/arm/include/uapi/asm/signal.h).
struct linux_sigaction {
    void (*handler)(int);
    unsigned long mask;
    unsigned long flags;
    void (*restorer)(void);
};

static const unsigned long known_action_flags = SA_NOCLDSTOP | SA_RESTART;  // Linux's values too
static const unsigned long linux_sa_restorer = 0x04000000;  // arch/arm/include/uapi/asm/signal.h
// Indexed by newlib's signal number. The kernel is only ever given deliver, so the program's own
// handler is kept here alone; an entry never set is zero, which is SIG_DFL.
static _sig_func_ptr handlers[NSIG];

// Where every handler returns: the kernel's sigreturn, which puts back what the signal
// interrupted. Given, Linux 2.4 writes no call onto the stack to run there, so every
// kernel returns through this same code and the stack need not be executable.
__attribute__((naked)) static void return_from_handler(void)
{
    __asm__ volatile("swi %0" : : "i"(LINUX_CALL_BASE + linux_sigreturn));
}

// Does not check the range: the caller must pass a signal from 0 to NSIG - 1.
int runtime_signal_caught(int signal)
{
    return handlers[signal] != SIG_DFL && handlers[signal] != SIG_IGN;
}

static void deliver(int linux_number)
{
    int signal = newlib_signal(linux_number);
    // Without the last test, an entry just put back to SIG_DFL or SIG_IGN would be called as a
    // function.
    if (signal > 0 && signal < NSIG && runtime_signal_caught(signal))
        handlers[signal](signal);
}

int sigaction(int signal, const struct sigaction *action, struct sigaction *old)
{
    int linux_number = signal > 0 && signal < NSIG ? linux_signal(signal) : 0;
    if (linux_number == 0 || (action != NULL && (action->sa_flags & ~known_action_flags) != 0))
        return refused(EINVAL);
    struct linux_sigaction linux_action, linux_old;
    if (action != NULL) {
        int handled = action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN;
        linux_action.handler = handled ? deliver : action->sa_handler;
        linux_action.mask = linux_signal_set(&action->sa_mask);
        linux_action.flags = action->sa_flags | linux_sa_restorer;
        linux_action.restorer = return_from_handler;
    }
    _sig_func_ptr previous = handlers[signal];
    if (action != NULL)
        handlers[signal] = action->sa_handler;
    if (checked(linux_call3(linux_sigaction, linux_number, action != NULL ? (long)&linux_action : 0,
                            (long)&linux_old)) < 0) {
        handlers[signal] = previous;
        return -1;
    }
    if (old != NULL) {
        old->sa_handler = linux_old.handler == deliver ? previous : linux_old.handler;
        old->sa_mask = newlib_signal_set(linux_old.mask);
        old->sa_flags = linux_old.flags & known_action_flags;
    }
    return 0;
}

_sig_func_ptr signal(int signal, _sig_func_ptr handler)
{
    struct sigaction action, old;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, &old) < 0)
        return SIG_ERR;
    return old.sa_handler;
}

int raise(int signal)
{
    return kill(getpid(), signal);
}
