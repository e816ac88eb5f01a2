// Until the shared entry lands: the reader, or the guide as plain text.
#include "console/backend.h"
#include "console/session.h"
#include "document/document.h"
#include "viewer/viewer.h"

int main() {
  if (!output_is_console()) {
    for (int r = 1; r <= doc_last_shown; ++r)
      if (!write_output(doc_row(r))) return 1;
    return 0;
  }
  const int status = con::open_console();
  if (status != 0) return status;
  viewer_main();
  con::close_console();
  return 0;
}
