// The DOS back end's way in and out.
#include "console/backend.h"

#include "console/dos/dos_calls.h"
#include "console/dos/dos_host.h"

namespace con {
namespace {

DosHost g_host;

}  // namespace

Host* open_host() {
  if (const char* why_not = g_host.open()) {
    dos::write_error(why_not);
    return nullptr;
  }
  return &g_host;
}

// The text mode stays as the reader set it; DOS's break handling was never changed.
void close_host(const Screen& last) {
  g_host.show(last);
}

}  // namespace con
