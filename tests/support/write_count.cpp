#include "tests/support/write_count.h"

namespace {
std::uint64_t g_calls = 0;
}  // namespace

// The linker's names for `void con_write(const char*)` and its wrapped original.
extern "C" void __real__Z9con_writePKc(const char* s);
extern "C" void __wrap__Z9con_writePKc(const char* s) {
  ++g_calls;
  __real__Z9con_writePKc(s);
}

namespace write_count {

std::uint64_t calls() {
  return g_calls;
}

}  // namespace write_count
