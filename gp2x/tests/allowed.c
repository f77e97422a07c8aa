// Programs the console's check must pass, each legal on ARMv4T though it looks like a
// refused one: the build makes one program per case (ALLOWED_<case>), each run too.
#if defined(ALLOWED_exit_pool)
// The exit call ends the code, so the literal pool right after it is never run into.
__attribute__((noreturn)) void leave(void);
__asm__(".text\n\t.global leave\n\t.type leave, %function\nleave:\n\t"
        "ldr r1, =0x12345678\n\tmov r0, #0\n\tswi 0x900001\n\t.ltorg\n\t.size leave, . - leave");
#elif defined(ALLOWED_helper_mask)
volatile unsigned int word = 0xffffffffu;
#endif

int main(int argc, char **argv)
{
    (void)argv;
#if defined(ALLOWED_exit_pool)
    leave();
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
