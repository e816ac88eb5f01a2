// The few library functions g++ emits calls to on its own: block copies and fills (std::copy
// and std::fill of the screen's rows), and what virtual classes need. Written with the string
// instructions, so the compiler cannot turn them back into calls to themselves.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  void* d = to;
  asm volatile("cld\n\trep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
  return to;
}

// Backwards when the blocks overlap with the destination above the source.
void* memmove(void* to, const void* from, std::size_t n) {
  if (to <= from || static_cast<const char*>(from) + n <= static_cast<char*>(to))
    return memcpy(to, from, n);
  char* d = static_cast<char*>(to) + n - 1;
  const char* s = static_cast<const char*>(from) + n - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return to;
}

void* memset(void* to, int value, std::size_t n) {
  void* d = to;
  asm volatile("cld\n\trep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return to;
}

// The process ends by int 21h AH=4Ch with nothing left to destroy: static destructors are
// never registered.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) {
  return 0;
}

// No pure virtual function is ever called; were one, the program ends with status 3.
[[noreturn]] void __cxa_pure_virtual() {
  asm volatile("movw $0x4C03, %%ax\n\tint $0x21" : : : "ax");
  __builtin_unreachable();
}

}  // extern "C"

// A virtual class's deleting destructor names it; nothing is ever allocated.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
