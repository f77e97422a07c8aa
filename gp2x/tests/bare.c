// The least program of the console's build: its start, and nothing of the runtime or of
// newlib. It ends with the exit call, or, built with NO_CALL, loops without a call.
#ifdef NO_CALL
__asm__(".text\n\t.global _start\n\t.type _start, %function\n_start:\n\tb _start\n\t.size _start, . - _start");
#else
__asm__(".text\n\t.global _start\n\t.type _start, %function\n_start:\n\tmov r0, #0\n\tswi 0x900001\n\t"
        ".size _start, . - _start");
#endif
