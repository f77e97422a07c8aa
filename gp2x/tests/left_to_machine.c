// What the console's check passes and leaves to the console machine: control that
// reaches words the check never reads as code, or an address in a register it cannot
// follow. Each case, named by the one argument, takes its path twice: first to words
// or an address that ARMv4T and Linux 2.4 take (the control, which returns 42), then
// to what they refuse (ARMv5's clz, an EABI call, a user helper), where the machine
// must kill it. A read of the helpers' page is the one such path that runs on there.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef long code(void);

// ARM words in .rodata, which the check never reads as code.
static const unsigned long armv4t_words[] = {0xe3a0002a, 0xe12fff1e};  // mov r0, #42; bx lr
static const unsigned long armv5_words[] = {0xe16f0f10, 0xe12fff1e};   // clz r0, r0; bx lr
// getpid in the old form or the EABI form, then 42: push {r7, lr}; mov r7, #20; swi; mov r0, #42; pop {r7, pc}
static const unsigned long old_call_words[] = {0xe92d4080, 0xe3a07014, 0xef900014, 0xe3a0002a, 0xe8bd8080};
static const unsigned long eabi_call_words[] = {0xe92d4080, 0xe3a07014, 0xef000000, 0xe3a0002a, 0xe8bd8080};
// Returned into from a callee that gave 41; they return to the address on the stack.
static const unsigned long armv4t_return_words[] = {0xe2800001, 0xe49df004};  // add r0, r0, #1; ldr pc, [sp], #4
static const unsigned long armv5_return_words[] = {0xe16f0f10, 0xe49df004};   // clz r0, r0; ldr pc, [sp], #4
static const void *const jump_table[] = {armv4t_words, armv5_words};
static const long forty_two = 42;
static const unsigned long barrier_helper = 0xffff0fa0, helper_version_word = 0xffff0ffc;

// The target as an argument: the check forgets every register where a function starts.
__attribute__((noipa)) static long call(const void *target)
{
    return ((code *)target)();
}

__attribute__((noipa)) static long read_word(const void *address)
{
    return *(const volatile long *)address;
}

__attribute__((noipa)) static long returns_42(void)
{
    return 42;
}

__attribute__((noipa)) static long returns_41(void)
{
    return 41;
}

// Entry N of the table, through ldr pc as a switch's table is read; lr stays the
// caller's, so the words there return to it.
long jump_through_table(const void *const *table, long entry);
__asm__(".text\n\t.p2align 2\n\t.global jump_through_table\n\t.type jump_through_table, %function\n"
        "jump_through_table:\n\tldr pc, [r0, r1, lsl #2]\n\t.size jump_through_table, . - jump_through_table");

// Calls the function with the return address made by hand, the words: they return to the caller.
long return_into(const unsigned long *return_words, code *function);
__asm__(".text\n\t.p2align 2\n\t.global return_into\n\t.type return_into, %function\n"
        "return_into:\n\tstr lr, [sp, #-4]!\n\tmov lr, r0\n\tbx r1\n\t.size return_into, . - return_into");

// Calls the function through a register; it returns into the word after the call, written as
// data, which the check does not count as reached: an indirect call's callee is not known.
#define CALL_THEN_WORD(name, word)                                                                     \
    long name(code *function);                                                                         \
    __asm__(".text\n\t.p2align 2\n\t.global " #name "\n\t.type " #name ", %function\n" #name ":\n\t" \
            "str lr, [sp, #-4]!\n\tmov lr, pc\n\tbx r0\n\t.word " #word "\n\tldr pc, [sp], #4\n\t"    \
            ".size " #name ", . - " #name)
CALL_THEN_WORD(call_then_armv4t_word, 0xe2800001);  // add r0, r0, #1
CALL_THEN_WORD(call_then_armv5_word, 0xe16f0f10);   // clz r0, r0

// Each case's path, to the control's target (tried 0) or the refused one (tried 1).
static long call_into_rodata(int tried)
{
    return call(tried ? armv5_words : armv4t_words);
}

static long jump_into_data_through_table(int tried)
{
    return jump_through_table(jump_table, tried);
}

// qemu keeps no caches; the console's ARM920T would need its caches cleaned first.
static long call_code_on_heap(int tried)
{
    const unsigned long *words = tried ? armv5_words : armv4t_words;
    unsigned long *heap = malloc(sizeof armv4t_words);
    if (heap == NULL) {
        puts("no memory for the code");
        exit(1);
    }
    memcpy(heap, words, sizeof armv4t_words);
    long result = call(heap);
    free(heap);
    return result;
}

static long call_helper_in_register(int tried)
{
    return call(tried ? (const void *)barrier_helper : (const void *)returns_42);
}

static long read_helper_in_register(int tried)
{
    return read_word(tried ? (const void *)helper_version_word : (const void *)&forty_two);
}

static long eabi_call_through_pointer(int tried)
{
    return call(tried ? eabi_call_words : old_call_words);
}

static long return_address_made_by_hand(int tried)
{
    return return_into(tried ? armv5_return_words : armv4t_return_words, returns_41);
}

static long return_after_indirect_call(int tried)
{
    return tried ? call_then_armv5_word(returns_41) : call_then_armv4t_word(returns_41);
}

static const struct {
    const char *name;
    long (*take)(int tried);
} cases[] = {
    {"call_into_rodata", call_into_rodata},
    {"jump_into_data_through_table", jump_into_data_through_table},
    {"call_code_on_heap", call_code_on_heap},
    {"call_helper_in_register", call_helper_in_register},
    {"read_helper_in_register", read_helper_in_register},
    {"eabi_call_through_pointer", eabi_call_through_pointer},
    {"return_address_made_by_hand", return_address_made_by_hand},
    {"return_after_indirect_call", return_after_indirect_call},
};

int main(int argc, char **argv)
{
    for (unsigned i = 0; argc == 2 && i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(argv[1], cases[i].name) != 0)
            continue;
        long control = cases[i].take(0);
        // Flushed: a case that dies on its second path must have shown this line.
        if (printf("%s: the control returned %ld\n", cases[i].name, control) < 0 || fflush(stdout) != 0)
            return 1;
        unsigned long tried = (unsigned long)cases[i].take(1);
        printf("%s: then the tried path returned 0x%08lx\n", cases[i].name, tried);
        return 0;
    }
    printf("usage: %s CASE, one of:", argv[0]);
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        printf(" %s", cases[i].name);
    printf("\n");
    return 2;
}
