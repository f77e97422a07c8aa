// One word loaded from a buffer at an offset (UNALIGNED_OFFSET, 0 by default) and
// printed. In the machine, whose /init makes unaligned accesses fatal, an offset
// of 1 dies of SIGBUS; the console's ARM920T would load a rotated word instead.
#include <stdio.h>

#ifndef UNALIGNED_OFFSET
#define UNALIGNED_OFFSET 0
#endif

static const unsigned char bytes[8] __attribute__((aligned(4))) = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

int main(void)
{
    unsigned long word;
    // One ldr, written out: the compiler would load an unaligned word byte by byte.
    __asm__ volatile("ldr %0, [%1]" : "=r"(word) : "r"(bytes + UNALIGNED_OFFSET) : "memory");
    printf("loaded 0x%08lx\n", word);
    return 0;
}
