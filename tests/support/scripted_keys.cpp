#include "tests/support/scripted_keys.h"

namespace con {

bool ScriptedKeys::ready() const {
  return inject_esc_ || (script_.terminal_bytes ? keys_.ready() : !pc_.empty());
}

bool ScriptedKeys::undecided() const {
  return script_.terminal_bytes && keys_.undecided();
}

unsigned char ScriptedKeys::pop() {
  if (inject_esc_) {
    inject_esc_ = false;
    return 27;
  }
  if (script_.terminal_bytes) return keys_.pop();
  const unsigned char b = pc_.front();
  pc_.pop_front();
  return b;
}

void ScriptedKeys::show_and_wait(const Screen&) {
  // An undecided key is decided by the silence up to its deadline, unless the next burst
  // comes first, as on a terminal.
  if (undecided()) {
    const std::int64_t due = keys_.deadline();
    if (next_ >= script_.steps.size() || clock_ + script_.steps[next_].advance_ms >= due) {
      if (clock_ < due) clock_ = due;
      keys_.tick(clock_);
      if (keys_.undecided() && keys_.deadline() == due) {
        script_.stuck = true;
        inject_esc_ = true;
      }
      return;
    }
  }
  ++script_.waits;
  if (script_.on_wait) script_.on_wait();
  if (next_ >= script_.steps.size()) {
    script_.overrun = true;
    inject_esc_ = true;
    return;
  }
  const ScriptStep& s = script_.steps[next_++];
  if (!script_.terminal_bytes) {
    pc_.insert(pc_.end(), s.bytes.begin(), s.bytes.end());
    return;
  }
  clock_ += s.advance_ms;
  keys_.tick(clock_);  // the silence before the burst decides what it outlasted
  keys_.feed(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size(), clock_);
}

}  // namespace con
