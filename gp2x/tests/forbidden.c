// What the console's check must refuse: a system call in the EABI form, one
// that Linux 2.4 lacks (exit_group, 248), and code for a newer processor (built -march=armv5te).
int main(void)
{
    register long r7 __asm__("r7") = 1;
    __asm__ volatile("swi 0" : : "r"(r7));
    __asm__ volatile("swi %0" : : "i"(0x900000 + 248));
    return 0;
}
