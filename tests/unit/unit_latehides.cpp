// SPDX-License-Identifier: GPL-2.0-or-later
// The hides that wait for the window manager's unmap.
#include "mainwindow/latehides.h"

#include <gtest/gtest.h>

namespace {

constexpr gint64 MS = 1000;

// Each hide waits for one unmap; unmaps beyond them answer nothing.
TEST(LateHides, EachHideTakesOneUnmap)
{
  LateHides h = {};
  latehides_note(&h, 0);
  latehides_note(&h, 1 * MS);
  EXPECT_TRUE(latehides_take(&h, 2 * MS));
  EXPECT_TRUE(latehides_take(&h, 3 * MS));
  EXPECT_FALSE(latehides_take(&h, 4 * MS));
  EXPECT_FALSE(latehides_take(&h, 5 * MS));
}

// A manager that drops a show and its hide together never unmaps for that
// hide: toggles in bursts must not leave hides waiting for good, or an
// iconify from outside long after would be taken for a late withdrawal.
TEST(LateHides, HidesNoUnmapAnsweredStopWaiting)
{
  LateHides h = {};
  gint64 last = 0;
  for (int hide = 0; hide < 100; hide++)
    latehides_note(&h, last = hide * 10 * MS);
  EXPECT_TRUE(latehides_take(&h, last + LATE_HIDE_US)) << "still within the wait";
  EXPECT_FALSE(latehides_take(&h, last + LATE_HIDE_US + 1));
  // The next burst starts afresh.
  last += 10 * LATE_HIDE_US;
  latehides_note(&h, last);
  EXPECT_TRUE(latehides_take(&h, last + 1 * MS));
  EXPECT_FALSE(latehides_take(&h, last + 2 * MS));
}

// The wait runs from the last hide of a burst: a long burst of presses
// keeps its early hides waiting as long as it lasts.
TEST(LateHides, TheWaitRunsFromTheLastHide)
{
  LateHides h = {};
  latehides_note(&h, 0);
  latehides_note(&h, LATE_HIDE_US);
  EXPECT_TRUE(latehides_take(&h, LATE_HIDE_US + LATE_HIDE_US / 2));
  EXPECT_TRUE(latehides_take(&h, LATE_HIDE_US + LATE_HIDE_US / 2));
}

} // namespace
