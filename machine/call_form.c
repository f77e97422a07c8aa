// One line written and an exit, each by a system call in one form: the old ARM
// form (swi 0x900000+N), which the console's Linux 2.4 and the machine's kernel
// take, or with CALL_FORM_EABI the EABI form (swi 0, the number in r7), which
// they refuse. No runtime: the calls are the whole program.
static const char line[] = "the call went through\n";
enum { call_exit = 1, call_write = 4, call_base = 0x900000 };

#ifdef CALL_FORM_EABI
#define CALL3(number, a, b, c)                                                                       \
    do {                                                                                             \
        register long r0 __asm__("r0") = (long)(a);                                                  \
        register long r1 __asm__("r1") = (long)(b);                                                  \
        register long r2 __asm__("r2") = (long)(c);                                                  \
        register long r7 __asm__("r7") = (number);                                                   \
        __asm__ volatile("swi 0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");                 \
    } while (0)
#else
#define CALL3(number, a, b, c)                                                                       \
    do {                                                                                             \
        register long r0 __asm__("r0") = (long)(a);                                                  \
        register long r1 __asm__("r1") = (long)(b);                                                  \
        register long r2 __asm__("r2") = (long)(c);                                                  \
        __asm__ volatile("swi %3" : "+r"(r0) : "r"(r1), "r"(r2), "i"(call_base + (number)) : "memory"); \
    } while (0)
#endif

__attribute__((noreturn)) void _start(void)
{
    CALL3(call_write, 1, line, sizeof line - 1);
    CALL3(call_exit, 0, 0, 0);
    for (;;)
        ;
}
