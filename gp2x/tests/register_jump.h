// A save and a restore of the registers that end as newlib's setjmp and longjmp end in
// Debian 12: a conditional mov pc, lr, then a bx lr written as data, which code runs into.
// Written here, as Debian 13's newlib adds VFP and iWMMXt saves behind a run-time test,
// whose coprocessor words the check refuses.
#ifndef REGISTER_JUMP_H
#define REGISTER_JUMP_H

__attribute__((returns_twice)) int save_registers(int registers[11]);
__attribute__((noreturn)) void restore_registers(int registers[11], int value);
__asm__(".text\n\t.type save_registers, %function\nsave_registers:\n\t"
        "stmia r0!, {r4-r12, sp, lr}\n\tmov r0, #0\n\ttst lr, #1\n\tmoveq pc, lr\n\t.word 0xe12fff1e\n\t"
        ".size save_registers, . - save_registers\n\t"
        ".type restore_registers, %function\nrestore_registers:\n\tldmia r0!, {r4-r12, sp, lr}\n\t"
        "movs r0, r1\n\tmoveq r0, #1\n\ttst lr, #1\n\tmoveq pc, lr\n\t.word 0xe12fff1e\n\t"
        ".size restore_registers, . - restore_registers");

#endif
