// SPDX-License-Identifier: GPL-2.0-or-later
#include "mainwindow/latehides.h"

// Hides are noted in bursts (fast presses): the burst's last one tells
// when the manager has had them all.
static void latehides_expire(LateHides *h, gint64 now)
{
  if (h->waiting > 0 && now - h->last > LATE_HIDE_US)
    h->waiting = 0;
}

void latehides_note(LateHides *h, gint64 now)
{
  latehides_expire(h, now);
  h->waiting++;
  h->last = now;
}

bool latehides_take(LateHides *h, gint64 now)
{
  latehides_expire(h, now);
  if (h->waiting == 0)
    return false;
  h->waiting--;
  return true;
}
