// The process start: Linux leaves argc, argv and the environment on the stack.
#include <stdlib.h>

extern char **environ;
extern int main(int argc, char **argv, char **envp);
extern void __libc_init_array(void);

void _init(void) {}  // the init arrays run through __libc_init_array; nothing else to do
void _fini(void) {}

__attribute__((used, noreturn)) static void start_with_stack(long *stack)
{
    int argc = (int)stack[0];
    char **argv = (char **)(stack + 1);
    environ = argv + argc + 1;
    __libc_init_array();
    exit(main(argc, argv, environ));
}

// The stack pointer as the kernel left it, 8-byte aligned for the calls that follow.
__attribute__((naked, noreturn)) void _start(void)
{
    __asm__("mov r0, sp\n\t"
            "bic sp, sp, #7\n\t"
            "b start_with_stack");
}
