// Programs the console's check must refuse, one for each of its rules: the
// build makes one program per case (REFUSED_<case>), each breaking that rule alone.
// Instructions go in as words (.inst), so their object stays tagged ARMv4T; the
// programs are never run (but one), so a few words of Thumb may sit among the ARM code.
#include "linux_call.h"

#define INSTRUCTION(word) __asm__ volatile(".inst " #word)

#if defined(REFUSED_thread_local)
__thread int per_thread = 1;  // not static: read from memory, not folded away
void *__aeabi_read_tp(void) { return 0; }  // never runs: the program is only checked
#endif

#if defined(REFUSED_thumb_function)
// A Thumb function, whose symbol's value has bit 0 set.
int thumb_function(void);
__asm__(".text\n\t.thumb\n\t.global thumb_function\n\t.type thumb_function, %function\n\t.thumb_func\n"
        "thumb_function:\n\tbx lr\n\t.size thumb_function, . - thumb_function\n\t.arm");
#elif defined(REFUSED_newer_object)
int from_newer_object(void);  // newer_object.c, built for ARMv7 into an object whose name holds a space
#elif defined(REFUSED_lr_kept_in_buffer)
// Each callee below loads lr or pc from memory, as longjmp does, yet returns through the
// address its caller's bl set, so the call may return into the clz written after it.
// lr stored through r0 and loaded back through it.
__asm__(".text\n\t.type callee, %function\ncallee:\n\tstmia r0, {lr}\n\tldmia r0, {r4-r11, sp, lr}\n\t"
        "mov pc, lr\n\t.size callee, . - callee");
#elif defined(REFUSED_lr_kept_in_register)
// lr kept in r12 while lr is loaded from the buffer.
__asm__(".text\n\t.type callee, %function\ncallee:\n\tmov r12, lr\n\tldmia r0, {r4-r11, sp, lr}\n\t"
        "mov pc, r12\n\t.size callee, . - callee");
#elif defined(REFUSED_lr_kept_on_stack)
// lr pushed, the rest loaded from the buffer, pc popped.
__asm__(".text\n\t.type callee, %function\ncallee:\n\tpush {lr}\n\tldmia r0, {r4-r11, lr}\n\t"
        "pop {pc}\n\t.size callee, . - callee");
#elif defined(REFUSED_lr_reloaded_from_stack)
// lr pushed and loaded back into r12, then sp and lr loaded from the buffer.
__asm__(".text\n\t.type callee, %function\ncallee:\n\tpush {lr}\n\tldr r12, [sp]\n\t"
        "ldmia r0, {r4-r11, sp, lr}\n\tmov pc, r12\n\t.size callee, . - callee");
#elif defined(REFUSED_frame_given_to_restore)
// A restore that leaves through the lr and sp it loads, given a pointer to its caller's
// frame, where the caller pushed the address that the bl calling it set.
__asm__(".text\n\t.type restore, %function\nrestore:\n\tldr lr, [r0, #4]\n\tldr sp, [r0, #8]\n\tmov pc, lr\n\t"
        ".size restore, . - restore\n\t.type callee, %function\ncallee:\n\tpush {r4, lr}\n\tmov r0, sp\n\t"
        "bl restore\n\t.size callee, . - callee");
#elif defined(REFUSED_call_before_longjmp)
// Legal, and refused all the same (the one program here that is run): a noreturn function
// that calls another before it calls a restore that ends as newlib's longjmp
// (register_jump.h). The check cannot tell what the first callee kept of the caller's
// stack pointer, so it takes the function to return, into the clz of its caller's pool.
// The buffer is on the stack, so that the pool holds no address.
#include "register_jump.h"
static const int value_given = (int)0xe16f0f10;
static volatile int calls;
__attribute__((noinline)) static void count_call(void) { ++calls; }
__attribute__((noreturn, noinline)) static void jump_back(int there[11])
{
    count_call();
    restore_registers(there, value_given);
}
#endif

int main(void)
{
#if defined(REFUSED_thread_local)
    return per_thread;
#elif defined(REFUSED_eabi_call)
    register long r7 __asm__("r7") = 1;  // exit, its number in r7
    __asm__ volatile("swi 0" : : "r"(r7));
#elif defined(REFUSED_unknown_call)
    __asm__ volatile("swi %0" : : "i"(0x900000 + 248));  // exit_group, which Linux 2.4 lacks
#elif defined(REFUSED_machine_call)
    __asm__ volatile("swi %0" : : "i"(LINUX_CALL_BASE + linux_getppid));  // in the table, for the machine alone
#elif defined(REFUSED_conditional_call)
    __asm__ volatile("swine %0" : : "i"(0x900000 + 1));  // exit, when not equal
#elif defined(REFUSED_vfp)
    __asm__ volatile(".fpu vfpv2\n\tvadd.f32 s0, s0, s0");
#elif defined(REFUSED_fpa)
    INSTRUCTION(0xed900100);  // ldfs f0, [r0]
#elif defined(REFUSED_mrc)
    __asm__ volatile("mrc p15, 0, r0, c1, c0, 0" : : : "r0");
#elif defined(REFUSED_blx)
    INSTRUCTION(0xe12fff30);  // blx r0
#elif defined(REFUSED_clz)
    INSTRUCTION(0xe16f0f10);  // clz r0, r0
#elif defined(REFUSED_ldrd)
    INSTRUCTION(0xe1c020d0);  // ldrd r2, [r0]
#elif defined(REFUSED_pld)
    INSTRUCTION(0xf5d0f000);  // pld [r0]
#elif defined(REFUSED_qadd)
    INSTRUCTION(0xe1000050);  // qadd r0, r0, r0
#elif defined(REFUSED_smulbb)
    INSTRUCTION(0xe1600080);  // smulbb r0, r0, r0
#elif defined(REFUSED_bkpt)
    INSTRUCTION(0xe1200070);  // bkpt 0
#elif defined(REFUSED_trap_neighbour)
    INSTRUCTION(0xe7f000f1);  // undefined, one bit from the trap word __builtin_trap() writes
#elif defined(REFUSED_rev)
    INSTRUCTION(0xe6bf0f30);  // rev r0, r0: ARMv6
#elif defined(REFUSED_movw)
    INSTRUCTION(0xe3000001);  // movw r0, #1: ARMv6T2
#elif defined(REFUSED_bxj)
    INSTRUCTION(0xe12fff20);  // bxj r0: ARMv5TEJ; objdump reads msr
#elif defined(REFUSED_ldrexd)
    INSTRUCTION(0xe1b00f9f);  // ldrexd r0, r1, [r0]: ARMv6K; objdump reads lsls
#elif defined(REFUSED_smc)
    INSTRUCTION(0xe1600070);  // smc #0: security extensions; objdump reads cmn
#elif defined(REFUSED_code_as_data)
    __asm__ volatile(".word 0xe16f0f10");  // clz r0, r0 (ARMv5), which the assembler marks as data
#elif defined(REFUSED_code_runs_into_data)
    __asm__ volatile("mov r1, r1\n\t.word 0xe16f0f10" : : : "r1");  // a nop, then clz as data
#elif defined(REFUSED_call_returns_into_data)
    __asm__ volatile("bl main\n\t.word 0xe16f0f10\n\tmov r1, r1" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
#elif defined(REFUSED_lr_kept_in_buffer) || defined(REFUSED_lr_kept_in_register) || defined(REFUSED_lr_kept_on_stack) || \
    defined(REFUSED_lr_reloaded_from_stack) || defined(REFUSED_frame_given_to_restore)
    __asm__ volatile("bl callee\n\t.word 0xe16f0f10\n\tmov r1, r1" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
#elif defined(REFUSED_call_before_longjmp)
    int there[11];
    int value = save_registers(there);
    if (value == 0) jump_back(there);
    return value != value_given;
#elif defined(REFUSED_call_into_data)
    // clz as data, past an unconditional branch, and called
    __asm__ volatile("bl 1f\n\tb 2f\n1:\t.word 0xe16f0f10\n2:" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
#elif defined(REFUSED_call_as_data)
    __asm__ volatile("mov r1, r1\n\t.word 0xef000000" : : : "r1");  // a nop, then swi 0 as data
#elif defined(REFUSED_half_word_as_data)
    __asm__ volatile("mov r1, r1\n\t.short 0xe1a0\n\t.align 2" : : : "r1");  // a nop, then half a word as data
#elif defined(REFUSED_branch_outside)
    INSTRUCTION(0x1a7fffff);  // bne 32 MB ahead, beyond the program's end
#elif defined(REFUSED_helper_literal)
    // __kuser_get_tls from a literal after main, called
    __asm__ volatile("ldr r3, =0xffff0fe0\n\tmov lr, pc\n\tbx r3" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
#elif defined(REFUSED_helper_cmpxchg64)
    typedef int cmpxchg64_helper(const long long *, const long long *, volatile long long *);
    static const long long old_value = 0, new_value = 1;
    static volatile long long value;
    return ((cmpxchg64_helper *)0xffff0f60)(&old_value, &new_value, &value);  // mvn, then sub: no literal
#elif defined(REFUSED_helper_same_register)
    // __kuser_cmpxchg64 formed in one register, mvn and then a sub into itself, and called
    __asm__ volatile("mvn r3, #0xf000\n\tsub r3, r3, #159\n\tmov lr, pc\n\tbx r3" : : : "r0", "r1", "r2", "r3", "r12",
                     "lr", "memory");
#elif defined(REFUSED_helper_sub_pc)
    // __kuser_get_tls called by a sub that writes pc
    __asm__ volatile("mvn r0, #0xf000\n\tmov lr, pc\n\tsub pc, r0, #31" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
#elif defined(REFUSED_helper_version)
    return *(volatile int *)0xffff0ffc;  // the helpers' version: mvn, then a load at -3
#elif defined(REFUSED_newer_object)
    return from_newer_object();
#elif defined(REFUSED_spsr)
    __asm__ volatile("mrs r0, spsr" : : : "r0");
#elif defined(REFUSED_ldm_user_registers)
    __asm__ volatile("mov r1, sp\n\tldmia r1, {r2, r3}^" : : : "r1", "r2", "r3");
#elif defined(REFUSED_movs_pc)
    __asm__ volatile("adr r1, 1f\n\tmovs pc, r1\n1:" : : : "r1", "cc");
#elif defined(REFUSED_mul_rd_rm)
    INSTRUCTION(0xe0010091);  // mul r1, r1, r0: Rd is Rm
#elif defined(REFUSED_umull_rdlo_rm)
    INSTRUCTION(0xe0810291);  // umull r0, r1, r1, r2: RdHi is Rm
#elif defined(REFUSED_WORD)
    __asm__ volatile(".inst %c0" : : "i"(REFUSED_WORD));  // the one word the build names
#elif defined(REFUSED_thumb2)
    __asm__ volatile(".thumb\n\t.inst.w 0xeb000000\n\t.arm");  // add.w r0, r0, r0
#elif defined(REFUSED_thumb_cbz)
    __asm__ volatile(".thumb\n\t.inst.n 0xb100\n\t.inst.n 0x46c0\n\t.arm");  // cbz r0; mov r8, r8
#elif defined(REFUSED_thumb_function)
    __asm__ volatile("" : : "r"(thumb_function));  // its address, so that the link keeps it
#endif
    return 0;
}
