// A caught signal's handler returns into the program's own text, onto its sigreturn
// call, and the program goes on: not through code the kernel wrote on the stack (Linux
// 2.4) or mapped for itself (newer kernels, qemu). The runtime calls the handler last,
// so the handler's return address is the one the kernel gave. Exits 0 when it holds.
#include <signal.h>
#include <stdio.h>

#include "linux_call.h"

extern const char __executable_start[], etext[];  // the program's text, as the linker bounds it
static const unsigned long sigreturn_call = 0xef000000 | (LINUX_CALL_BASE + linux_sigreturn);  // swi
static void *volatile returns_to;

static void note_return(int signal)
{
    (void)signal;
    returns_to = __builtin_return_address(0);
}

int main(void)
{
    if (signal(SIGUSR1, note_return) == SIG_ERR || raise(SIGUSR1) != 0) {
        printf("the signal could not be caught\n");
        return 1;
    }
    const char *at = returns_to;
    if (at < __executable_start || at >= etext) {
        printf("the handler returns to %p, outside the program's text (%p to %p)\n", (void *)at,
               (void *)__executable_start, (void *)etext);
        return 1;
    }
    if (*(const unsigned long *)at != sigreturn_call) {
        printf("the handler returns to %p, in the program's text, onto %08lx, not its sigreturn call\n", (void *)at,
               *(const unsigned long *)at);
        return 1;
    }
    printf("the handler returned through the program's sigreturn call at %p, and the program went on\n", (void *)at);
    return 0;
}
