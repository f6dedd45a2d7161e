// SPDX-License-Identifier: GPL-2.0-or-later
// Hides still waiting for the window manager's unmap. A busy manager may
// withdraw the window only after the next show began: that unmap answers a
// hide, it does not come from outside. Some managers, handed a show and
// its hide at once, do neither (openbox), so a wait has an end.
#pragma once

#include <glib.h>

// Past this, a hide's unmap is not coming.
constexpr gint64 LATE_HIDE_US = 3 * G_USEC_PER_SEC;

struct LateHides {
  unsigned waiting;
  gint64 last;  // when the last of them was noted
};

// A hide of a window on screen, at monotonic time `now`.
void latehides_note(LateHides *h, gint64 now);
// An unmap: whether a hide was waiting for it, which it then answers.
bool latehides_take(LateHides *h, gint64 now);
