// The web back end's way in and out. The page is always there to draw on; a closing tells it
// the reader is done, so it can offer to start again.
#include "console/backend.h"

#include "console/web/web_calls.h"
#include "console/web/web_host.h"

namespace con {
namespace {

WebHost g_host;
char g_key_name[web::kKeyNameBytes];

}  // namespace

char* web::web_key_name() {
  return g_key_name;
}

int web::web_type_key(int length) {
  if (length < 0 || length > web::kKeyNameBytes) return 0;
  return g_host.type(std::string_view(g_key_name, static_cast<std::size_t>(length)));
}

Host* open_host() {
  return &g_host;
}

void close_host(const Screen& last) {
  g_host.show(last);
  web::web_ended();
}

bool output_is_console() {
  return true;
}

// Never called: the page is the console.
bool write_output(const char* /*text*/) {
  return true;
}

}  // namespace con
