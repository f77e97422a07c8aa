// A memory barrier and a 64-bit compare-and-exchange, with a line before and one
// after. With USER_HELPER_BARRIER or USER_HELPER_CMPXCHG64 that step calls the
// kernel's user helper at its fixed address, which newer kernels map and the
// console's Linux 2.4 does not: there the call dies. Without either, no helper.
#include <stdio.h>

typedef void helper_barrier(void);
typedef int helper_cmpxchg64(const long long *old, const long long *new_value, volatile long long *value);

#if defined(USER_HELPER_BARRIER)
static const char what[] = "the memory barrier helper at 0xffff0fa0";
#elif defined(USER_HELPER_CMPXCHG64)
static const char what[] = "the cmpxchg64 helper at 0xffff0f60";
#else
static const char what[] = "no user helper";
#endif

// The barrier, then *value set to *new_value when it holds *old: 0 when it did.
static int exchange(const long long *old, const long long *new_value, volatile long long *value)
{
#ifdef USER_HELPER_BARRIER
    ((helper_barrier *)0xffff0fa0)();
#else
    __asm__ volatile("" : : : "memory");  // one core: keeping the compiler's order is the whole barrier
#endif
#ifdef USER_HELPER_CMPXCHG64
    return ((helper_cmpxchg64 *)0xffff0f60)(old, new_value, value);
#else
    if (*value != *old)
        return 1;
    *value = *new_value;
    return 0;
#endif
}

int main(void)
{
    const long long old = 0x1122334455667788LL, new_value = 0x0123456789abcdefLL;
    volatile long long value = old;
    // Flushed: a program that dies in the call must have shown this line.
    if (printf("before: %s\n", what) < 0 || fflush(stdout) != 0)
        return 1;
    int result = exchange(&old, &new_value, &value);
    if (result != 0 || value != new_value) {
        printf("not exchanged: result %d, value 0x%08lx%08lx\n", result, (unsigned long)(value >> 32),
            (unsigned long)value);
        return 1;
    }
    if (printf("after: %s, value 0x%08lx%08lx\n", what, (unsigned long)(value >> 32), (unsigned long)value) < 0 ||
        fflush(stdout) != 0)
        return 1;
    return 0;
}
