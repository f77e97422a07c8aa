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
#elif defined(ALLOWED_large_listing)
// So many functions that readelf's listing of the program is far longer than the 128 KiB
// Linux lets one argument or one environment string hold.
void first_of_many(void);
__asm__(".text\n\t.macro one_of_many\n\t.global one_of_many_\\@\n\t.type one_of_many_\\@, %function\n"
        "one_of_many_\\@:\n\tmov pc, lr\n\t.size one_of_many_\\@, . - one_of_many_\\@\n\t.endm\n\t"
        ".global first_of_many\n\t.type first_of_many, %function\nfirst_of_many:\n\tmov pc, lr\n\t"
        ".size first_of_many, . - first_of_many\n\t.rept 4000\n\tone_of_many\n\t.endr");
#elif defined(ALLOWED_setjmp) || defined(ALLOWED_longjmp_pool)
// A save and a restore as newlib's setjmp and longjmp end (register_jump.h). Buffers are
// on the stack, so that no literal after a call holds an address.
#include "register_jump.h"
#if defined(ALLOWED_longjmp_pool)
// A literal pool right after a call of the restore, which leaves through the lr it loads,
// not the one the bl set; its word decodes as clz (ARMv5).
__attribute__((noreturn)) void jump_back(int registers[11]);
__asm__(".text\n\t.global jump_back\n\t.type jump_back, %function\njump_back:\n\t"
        "ldr r1, =0xe16f0f10\n\tbl restore_registers\n\t.ltorg\n\t.size jump_back, . - jump_back");
#endif
#elif defined(ALLOWED_c_longjmp)
// A restore that ends as newlib's longjmp (register_jump.h), called from C as a program
// calls longjmp: gcc puts the pool of the noreturn function right after its last call,
// and the pool holds the value given to the restore, which decodes as clz (ARMv5). The
// buffer is on the stack, so that the pool holds no address.
#include "register_jump.h"
static const int value_given = (int)0xe16f0f10;
__attribute__((noreturn, noinline)) static void jump_back(int there[11]) { restore_registers(there, value_given); }
#elif defined(ALLOWED_save_restore)
// A save and a restore of the registers written by hand for ARMv4T, each leaving by
// mov pc, lr, and a literal pool right after a call of the restore, which leaves through
// the lr it loads; its word decodes as clz (ARMv5). The buffer is on the stack, as for setjmp.
__attribute__((returns_twice)) int save(int registers[10]);
__attribute__((noreturn)) void restore_with(int registers[10]);
__asm__(".text\n\t.type save, %function\nsave:\n\tstmia r0, {r4-r11, sp, lr}\n\tmov r0, #0\n\tmov pc, lr\n\t"
        ".size save, . - save\n\t.type restore, %function\nrestore:\n\tldmia r0, {r4-r11, sp, lr}\n\t"
        "mov r0, r1\n\tmov pc, lr\n\t.size restore, . - restore\n\t"
        ".type restore_with, %function\nrestore_with:\n\tldr r1, =0xe16f0f10\n\tbl restore\n\t.ltorg\n\t"
        ".size restore_with, . - restore_with");
#elif defined(ALLOWED_noreturn_pointer)
// A function that never returns, whose last word calls through a pointer to a function
// that never returns; gcc puts the literal pool right after it, as here, and this pool
// starts with clz (ARMv5), which no code reaches.
__attribute__((noreturn)) void leave(void);
__asm__(".text\n\t.type leave, %function\nleave:\n\tmov r0, #0\n\tswi 0x900001\n\t.size leave, . - leave");
void (*volatile leave_pointer)(void) = leave;
__attribute__((noreturn)) void leave_through_pointer(void);
__asm__(".text\n\t.global leave_through_pointer\n\t.type leave_through_pointer, %function\n"
        "leave_through_pointer:\n\tldr r3, =leave_pointer\n\tldr r3, [r3]\n\tmov lr, pc\n\tbx r3\n\t"
        ".word 0xe16f0f10\n\t.ltorg\n\t.size leave_through_pointer, . - leave_through_pointer");
#elif defined(ALLOWED_call_then_legal_data)
// A function whose call returns into pop {pc} written as a word, which ends it.
__attribute__((used, noinline)) int returns(void) { return 0; }
int call_then_data(void);
__asm__(".text\n\t.global call_then_data\n\t.type call_then_data, %function\ncall_then_data:\n\t"
        "push {lr}\n\tbl returns\n\t.word 0xe8bd8000\n\t.size call_then_data, . - call_then_data");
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
#elif defined(ALLOWED_large_listing)
    first_of_many();
#elif defined(ALLOWED_setjmp)
    int saved_registers[11];
    if (save_registers(saved_registers) == 0) restore_registers(saved_registers, 1);
#elif defined(ALLOWED_longjmp_pool)
    int saved_registers[11];
    if (save_registers(saved_registers) == 0) jump_back(saved_registers);
#elif defined(ALLOWED_c_longjmp)
    int there[11];
    int value = save_registers(there);
    if (value == 0) jump_back(there);
    return value != value_given;
#elif defined(ALLOWED_save_restore)
    int saved_registers[10];
    if (save(saved_registers) == 0) restore_with(saved_registers);
#elif defined(ALLOWED_noreturn_pointer)
    leave_through_pointer();
#elif defined(ALLOWED_call_then_legal_data)
    return call_then_data();
#elif defined(ALLOWED_call_into_legal_data)
    // mov pc, lr written as data, past an unconditional branch, and called
    __asm__ volatile("bl 1f\n\tb 2f\n1:\t.word 0xe1a0f00e\n2:" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
#elif defined(ALLOWED_helper_mask)
    unsigned int mask;
    __asm__("ldr %0, =0xffff0fe0" : "=r"(mask));  // a literal in the helpers' page, used as a mask alone
    return (word & mask) != mask;
#endif
    (void)argc;
    return 0;
}
