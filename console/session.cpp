#include "console/session.h"

#include "console/backend.h"
#include "console/model.h"

namespace con {
namespace {

bool g_open = false;

}  // namespace

int open_console() {
  Host* host = open_host();
  if (host == nullptr) return kOpenFailedStatus;
  attach(*host);
  g_open = true;
  return 0;
}

// The set-up undone in reverse: the operations let go of the host, then the host of the device.
void close_console() {
  if (!g_open) return;
  g_open = false;
  detach();
  close_host(screen());
}

}  // namespace con
