// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the session file: whatever the input, the reader
// either refuses it with a reason or gives a session within every bound,
// which writes back to a text that reads the same.
#include "session/format.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool holds)
{
  if (!holds)
    abort();
}

void check_bounds(const Session &s)
{
  check(!s.tabs.empty() && s.tabs.size() <= static_cast<size_t>(SESSION_TABS_MAX));
  check(s.current >= 0 && s.current < static_cast<int>(s.tabs.size()));
  check(s.zoom >= 0 && s.zoom <= SESSION_ZOOM_MAX);
  size_t text = 0;
  for (const SessionTab &tab : s.tabs) {
    check(tab.name.empty() || session_name_ok(tab.name));
    int leaves = 0, open = 1;
    for (const SessionNode &node : tab.nodes) {
      check(open > 0);
      if (node.kind == SESSION_LEAF) {
        check(session_dir_ok(node.dir));
        leaves++;
        open--;
        text += node.text.size();
        check(node.text.empty() || (node.columns >= 1 && node.columns <= SESSION_CELLS_MAX &&
                                    node.rows >= 1 && node.rows <= SESSION_CELLS_MAX));
      } else {
        check(node.share >= 0.0 && node.share <= 1.0);
        open++;
      }
    }
    check(open == 0 && leaves <= SESSION_LEAVES_MAX && tab.focus >= 0 && tab.focus < leaves);
  }
  check(text <= SESSION_TEXT_MAX);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string text(reinterpret_cast<const char *>(data), size);
  Session s;
  std::string why;
  if (!session_parse(text, &s, &why)) {
    check(!why.empty() && s.tabs.empty());
    return 0;
  }
  check_bounds(s);
  // Written again, it reads back to the same text.
  const std::string again = session_format_head(s.saved) + session_format_body(s);
  Session back;
  check(session_parse(again, &back, &why));
  check(session_format_head(back.saved) + session_format_body(back) == again);
  // Plain text stays plain.
  for (const SessionTab &tab : s.tabs)
    for (const SessionNode &node : tab.nodes)
      check(session_plain_text(session_plain_text(node.text)) == session_plain_text(node.text));
  return 0;
}
