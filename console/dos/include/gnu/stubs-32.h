// Empty: <cstdint> under -m16 asks for the 32-bit glibc's stub list, which a freestanding
// program has no use for (Debian's 32-bit glibc headers would upgrade the machine's libc).
