// tumbledoc: the Tamsel's Tone Tumble V2.2 guide, in a full-screen reader.
#include "console/backend.h"
#include "console/session.h"
#include "document/document.h"
#include "viewer/viewer.h"

namespace {

// Output that is not a console gets the guide as plain text, the way pagers behave, so it can
// be piped, searched and saved.
int write_plain() {
  for (int r = 1; r <= doc_last_shown; ++r) {
    if (!con::write_output(doc_row(r))) return 1;
  }
  return 0;
}

}  // namespace

int main() {
  if (!con::output_is_console()) return write_plain();
  con::Session session;
  if (session.status() != 0) return session.status();
  viewer_main();
  return 0;
}
