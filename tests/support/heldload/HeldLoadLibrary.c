/* A library whose loading stays under way until its loader lets it go: resolving `heldLoadValue`
 * (an indirect function, resolved while the library is relocated, under the dynamic loader's lock)
 * writes one byte to file descriptor 988 and reads one from 987. Nothing of the library is relocated
 * yet at that point, so it calls the kernel directly. */
#if defined(__x86_64__) && defined(__linux__)

static long rawCall(long number, long fd, void* buffer, long size) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "0"(number), "D"(fd), "S"(buffer), "d"(size)
                     : "rcx", "r11", "memory");
    return result;
}

static int heldLoadValueImpl(void) { return 1; }

static void* resolveHeldLoadValue(void) {
    char byte = 'x';
    rawCall(1 /* write */, 988, &byte, 1);
    while (rawCall(0 /* read */, 987, &byte, 1) == -4 /* EINTR */) {
    }
    return (void*)heldLoadValueImpl;
}

int heldLoadValue(void) __attribute__((ifunc("resolveHeldLoadValue")));
int heldLoadUse(void) { return heldLoadValue(); }

#endif
