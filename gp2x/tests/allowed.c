// Programs the console's check must pass, each legal on ARMv4T though it looks like a
// refused one: the build makes one program per case (ALLOWED_<case>), each run too.
#if defined(ALLOWED_exit_pool)
// The exit call ends the code, so the literal pool right after it is never run into.
__attribute__((noreturn)) void leave(void);
__asm__(".text\n\t.global leave\n\t.type leave, %function\nleave:\n\t"
        "ldr r1, =0x12345678\n\tmov r0, #0\n\tswi 0x900001\n\t.ltorg\n\t.size leave, . - leave");
#elif defined(ALLOWED_never_returning_call_pool)
// A call of a function whose every path ends in the exit call ends the code too, so the
// literal pool right after the call is never run into.
__attribute__((noreturn)) void stop(void);
__asm__(".text\n\t.type leave, %function\nleave:\n\tmov r0, #0\n\tswi 0x900001\n\t.size leave, . - leave\n\t"
        ".global stop\n\t.type stop, %function\nstop:\n\tldr r1, =0x12345678\n\tbl leave\n\t.ltorg\n\t"
        ".size stop, . - stop");
#elif defined(ALLOWED_helper_mask)
volatile unsigned int word = 0xffffffffu;
#endif

int main(int argc, char **argv)
{
    (void)argv;
#if defined(ALLOWED_exit_pool)
    leave();
#elif defined(ALLOWED_never_returning_call_pool)
    stop();
#elif defined(ALLOWED_trap)
    if (argc > 1000) __builtin_trap();  // the permanently undefined word, on a path not taken
#elif defined(ALLOWED_helper_mask)
    unsigned int mask;
    __asm__("ldr %0, =0xffff0fe0" : "=r"(mask));  // a literal in the helpers' page, used as a mask alone
    return (word & mask) != mask;
#endif
    (void)argc;
    return 0;
}
