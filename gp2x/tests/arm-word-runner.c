// Runs each word of a list, made into slots by gp2x/tests/arm-word-list.awk, once, and
// prints WORD<tab>undefined when the processor raised SIGILL at it, else WORD<tab>runs.
// Each word starts with every register r0-r14 at the middle of a scratch block far
// from the program, so what it loads, stores or computes stays there or faults, and
// with the flags its condition needs to pass. It ends where it branches or runs on to
// (its slot's landing), or in the handler of the signal it raises, which lands too.
#include <stdio.h>

#include "linux_call.h"

enum {
    sa_siginfo = 4, sa_nodefer = 0x40000000,  // Linux's: the fault's address; the handler may leave
    linux_sigill = 4, linux_sigtrap = 5, linux_sigbus = 7, linux_sigfpe = 8, linux_sigsegv = 11,
};
#define SCRATCH_SIZE 0x20000  // its address is the link's (gp2x/tests/CMakeLists.txt)
#define SCRATCH_MIDDLE(scratch) ((unsigned long)(scratch) + SCRATCH_SIZE / 2)

extern const unsigned long arm_word_slots[];
extern const unsigned arm_word_count, arm_word_slot_words;  // a slot: the word, then branches to the landing
void arm_word_run(const unsigned long *slot, unsigned long flags);
void arm_word_landing(void) __attribute__((noreturn));

static unsigned char scratch[SCRATCH_SIZE] __attribute__((section(".arm_word_scratch"), aligned(4096)));
unsigned long arm_word_frame[16];  // r0-r15 as the word starts: r15 its slot
unsigned long arm_word_saved_sp;
static volatile int fault_signal;
static volatile unsigned long fault_address;

// Save the caller's registers and sp, set the flags, load r0-r14 and jump to the slot;
// the landing puts them back, whichever way the word ended.
__asm__(".text\n.global arm_word_run\narm_word_run:\n"
        "\tpush {r4-r11, lr}\n\tldr r2, =arm_word_saved_sp\n\tstr sp, [r2]\n"
        "\tldr r2, =arm_word_frame\n\tstr r0, [r2, #60]\n\tmsr cpsr_f, r1\n\tldm r2, {r0-r15}\n"
        ".global arm_word_landing\narm_word_landing:\n"
        "\tldr sp, =arm_word_saved_sp\n\tldr sp, [sp]\n\tpop {r4-r11, pc}\n\t.ltorg\n");

// The flags (N Z C V, bits 31-28) under which each condition passes.
static const unsigned long passing_flags[16] = {
    0x40000000, 0, 0x20000000, 0, 0x80000000, 0, 0x10000000, 0,  // eq ne cs cc mi pl vs vc
    0x20000000, 0, 0,          0x80000000, 0, 0x40000000, 0, 0,  // hi ls ge lt gt le al (nv)
};

struct linux_siginfo {
    int signo, error, code;
    unsigned long address;  // the faulting instruction's, for SIGILL
};
struct linux_sigaction {
    void (*handler)(int, struct linux_siginfo *, void *);
    unsigned long mask, flags;
    void (*restorer)(void);
};

static void on_fault(int signal, struct linux_siginfo *info, void *context)
{
    (void)context;
    fault_signal = signal;
    fault_address = info->address;
    arm_word_landing();
}

int main(void)
{
    static const int faults[] = {linux_sigill, linux_sigtrap, linux_sigbus, linux_sigfpe, linux_sigsegv};
    struct linux_sigaction action = {on_fault, 0, sa_siginfo | sa_nodefer, 0};
    for (unsigned i = 0; i < sizeof faults / sizeof faults[0]; i++)
        if (linux_call3(linux_sigaction, faults[i], (long)&action, 0) < 0) {
            printf("arm-word-runner: cannot catch signal %d\n", faults[i]);
            return 1;
        }
    for (int r = 0; r < 15; r++)
        arm_word_frame[r] = SCRATCH_MIDDLE(scratch);
    for (unsigned w = 0; w < arm_word_count; w++) {
        const unsigned long *slot = &arm_word_slots[w * arm_word_slot_words];
        fault_signal = 0;
        arm_word_run(slot, passing_flags[*slot >> 28]);
        int undefined = fault_signal == linux_sigill && fault_address == (unsigned long)slot;
        printf("%08lx\t%s\n", *slot, undefined ? "undefined" : "runs");
    }
    return 0;
}
