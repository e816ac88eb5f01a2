// Until the shared session lands: open_console and close_console over open_host/close_host.
#include "console/backend.h"
#include "console/model.h"
#include "console/session.h"

namespace con {
namespace {
Host* g_host = nullptr;
}

int open_console() {
  g_host = open_host();
  if (g_host == nullptr) return 2;
  attach(*g_host);
  return 0;
}

void close_console() {
  if (g_host == nullptr) return;
  close_host(*g_host, screen());
  detach();
  g_host = nullptr;
}

}  // namespace con
