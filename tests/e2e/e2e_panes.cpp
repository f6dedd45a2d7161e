// SPDX-License-Identifier: GPL-2.0-or-later
// Panes as a user works with them: the split keys and menu items, moving
// the focus, closing, shells that end, the directory of a new pane and the
// tab's label, with kavlor under Xvfb and openbox.
#include "kavlor_run.h"
#include "shell_run.h"
#include "procfs.h"
#include "xwindows.h"
#include "input.h"
#include "shells.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <X11/Xutil.h>

namespace {

// Rows and columns of a terminal, as its shell sees them.
struct Size {
  int rows = 0, columns = 0;
  bool operator==(const Size &) const = default;
};

class Panes : public ShellRun {
protected:

  // The size of the focused pane, as its shell sees it.
  Size focused_size()
  {
    Size size;
    sscanf(focused_answer("stty size").c_str(), "%d %d", &size.rows, &size.columns);
    return size;
  }
};

TEST_F(Panes, SplitKeysStartShellsWhereTheFocusedOneIs)
{
  start();
  const pid_t first = live_shells()[0];
  const Size whole = focused_size();
  ASSERT_GT(whole.rows, 10);
  mkdir(path("work").c_str(), 0700);
  input_type(dpy(), "cd " + path("work"));
  ASSERT_TRUE(wait_until([&] { return procfs_cwd(first) == path("work"); }, 20.0));

  input_key(dpy(), "ctrl+shift+e");
  ASSERT_TRUE(shells_become(2)) << "Control+Shift+E started no shell";
  const pid_t second = live_shells()[1];
  EXPECT_EQ(procfs_cwd(second), path("work"));
  EXPECT_EQ(focused_shell(), second);
  // Side by side: as many rows, half the columns each.
  const Size right = focused_size();
  EXPECT_EQ(right.rows, whole.rows);
  EXPECT_LE(std::abs(2 * right.columns - whole.columns), 2) << right.columns;
  input_key(dpy(), "ctrl+shift+Left");
  const Size left = focused_size();
  EXPECT_LE(std::abs(left.columns - right.columns), 1);
  input_key(dpy(), "ctrl+shift+Right");

  input_key(dpy(), "ctrl+shift+o");
  ASSERT_TRUE(shells_become(3)) << "Control+Shift+O started no shell";
  const pid_t third = live_shells()[2];
  EXPECT_EQ(procfs_cwd(third), path("work"));
  EXPECT_EQ(focused_shell(), third);
  // The right half, one above the other.
  const Size below = focused_size();
  EXPECT_EQ(below.columns, right.columns);
  EXPECT_LE(std::abs(2 * below.rows - whole.rows), 2) << below.rows;
  input_key(dpy(), "ctrl+shift+Up");
  EXPECT_LE(std::abs(focused_size().rows - below.rows), 1);
  EXPECT_TRUE(proc_alive(&run.proc));
}

TEST_F(Panes, ArrowKeysMoveTheFocusBetweenPanes)
{
  start();
  const pid_t first = live_shells()[0];
  input_key(dpy(), "ctrl+shift+e");
  ASSERT_TRUE(shells_become(2));
  const pid_t second = live_shells()[1];
  input_key(dpy(), "ctrl+shift+Left");
  EXPECT_EQ(focused_shell(), first);
  // Nothing further left: the focus stays.
  input_key(dpy(), "ctrl+shift+Left");
  EXPECT_EQ(focused_shell(), first);
  input_key(dpy(), "ctrl+shift+Right");
  EXPECT_EQ(focused_shell(), second);
  input_key(dpy(), "ctrl+shift+o");
  ASSERT_TRUE(shells_become(3));
  const pid_t third = live_shells()[2];
  input_key(dpy(), "ctrl+shift+Up");
  EXPECT_EQ(focused_shell(), second);
  input_key(dpy(), "ctrl+shift+Down");
  EXPECT_EQ(focused_shell(), third);
  // A click focuses the pane under it.
  click(0.25, 0.5, 1);
  EXPECT_EQ(focused_shell(), first);
}

// On a tab that is not split the arrows with keymod are the program's.
TEST_F(Panes, ArrowKeysOfAnUnsplitTabReachTheTerminal)
{
  start();
  input_type(dpy(), "cat -v > " + path("keys"));
  ASSERT_TRUE(wait_until([&] { return access(path("keys").c_str(), F_OK) == 0; }, 20.0));
  input_key(dpy(), "ctrl+shift+Left");
  input_type(dpy(), "end");
  input_key(dpy(), "ctrl+d");
  ASSERT_TRUE(wait_until([&] { return file_read(path("keys")).find("end") != std::string::npos; },
                         20.0));
  EXPECT_NE(file_read(path("keys")).find("^[[1;6D"), std::string::npos) << file_read(path("keys"));
}

TEST_F(Panes, CloseKeyClosesTheFocusedPaneThenTheTab)
{
  start();
  const pid_t first = live_shells()[0];
  const Size whole = focused_size();
  input_key(dpy(), "ctrl+shift+o");
  ASSERT_TRUE(shells_become(2));
  EXPECT_LT(focused_size().rows, whole.rows);
  input_key(dpy(), "ctrl+shift+w");
  ASSERT_TRUE(shells_become(1)) << "Control+Shift+W left the pane's shell running";
  EXPECT_EQ(live_shells()[0], first);
  // The space went back to the one pane, which has the keys.
  EXPECT_EQ(focused_shell(), first);
  EXPECT_TRUE(wait_until([&] { return focused_size() == whole; }, 20.0));
  // One pane: the key closes the tab, the last one replaced by a fresh one.
  input_key(dpy(), "ctrl+shift+w");
  ASSERT_TRUE(wait_until([&] {
    const auto s = live_shells();
    return s.size() == 1 && s[0] != first;
  }, 20.0));
  EXPECT_TRUE(proc_alive(&run.proc));
}

TEST_F(Panes, MenuItemsSplitThePaneUnderTheClick)
{
  start();
  const Size whole = focused_size();
  choose_from_menu(0.5, 0.5, 2);  // "Split Right"
  ASSERT_TRUE(shells_become(2)) << "Split Right started no shell";
  const pid_t first = live_shells()[0];
  EXPECT_EQ(focused_shell(), live_shells()[1]);
  EXPECT_EQ(focused_size().rows, whole.rows);
  // The left pane, though the right one has the focus.
  choose_from_menu(0.25, 0.5, 3);  // "Split Down"
  ASSERT_TRUE(shells_become(3)) << "Split Down started no shell";
  EXPECT_EQ(focused_shell(), live_shells()[2]);
  const Size below = focused_size();
  EXPECT_LE(std::abs(2 * below.rows - whole.rows), 2) << below.rows;
  input_key(dpy(), "ctrl+shift+Up");
  EXPECT_EQ(focused_shell(), first);
  input_key(dpy(), "ctrl+shift+Right");
  EXPECT_EQ(focused_shell(), live_shells()[1]);
}

TEST_F(Panes, ExitClosesItsPaneAndAFailureRestartsIt)
{
  start();
  const pid_t first = live_shells()[0];
  // A restart in place: still two panes, the second shell new.
  const pid_t restarted = second_shell_fails("ctrl+shift+e");
  ASSERT_NE(restarted, 0);
  EXPECT_EQ(focused_shell(), restarted);
  input_type(dpy(), "exit");
  ASSERT_TRUE(shells_become(1));
  EXPECT_EQ(live_shells()[0], first);
  // Its sibling has the keys.
  EXPECT_EQ(focused_shell(), first);
}

// The tab bar shows the title of the focused pane: the same picture for
// the same pane, another one for the other pane.
TEST_F(Panes, TheTabLabelFollowsTheFocusedPane)
{
  start({"-st", "always", "-tp", "top"});
  input_type(dpy(), "printf '\\033]0;left\\007'");
  input_key(dpy(), "ctrl+shift+e");
  ASSERT_TRUE(shells_become(2));
  input_type(dpy(), "printf '\\033]0;the pane on the right side\\007'");
  ASSERT_EQ(focused_shell(), live_shells()[1]);
  int x, y, w, h;
  ASSERT_TRUE(x_geometry(dpy(), run.win, &x, &y, &w, &h));
  // The bar ends where the black of the terminals begins, near the right
  // edge (inside the notebook's frame), where no label reaches.
  int bar = 0;
  ASSERT_TRUE(wait_until([&] {
    XImage *column = XGetImage(dpy(), run.win, w - 10, 0, 1, h / 2, AllPlanes, ZPixmap);
    if (!column)
      return false;
    bar = 0;
    while (bar < column->height && (XGetPixel(column, 0, bar) & 0xffffff) != 0)
      bar++;
    XDestroyImage(column);
    return bar > 4 && bar < h / 2;
  }, 20.0)) << bar;
  auto tab_bar = [&] {
    x_settle(dpy(), run.win);
    std::string pixels;
    XImage *image = XGetImage(dpy(), run.win, 0, 0, w, bar, AllPlanes, ZPixmap);
    if (!image)
      return pixels;
    for (int py = 0; py < image->height; py++)
      for (int px = 0; px < image->width; px++)
        pixels += std::to_string(XGetPixel(image, px, py)) + ",";
    XDestroyImage(image);
    return pixels;
  };
  // The picture once it stops changing: two equal looks in a row.
  auto settled_bar = [&] {
    std::string last, now;
    wait_until([&] {
      now = tab_bar();
      const bool same = !now.empty() && now == last;
      last = now;
      return same;
    }, 20.0, 50);
    return now;
  };
  const std::string right = settled_bar();
  input_key(dpy(), "ctrl+shift+Left");
  ASSERT_EQ(focused_shell(), live_shells()[0]);
  const std::string left = settled_bar();
  EXPECT_NE(left, right);
  input_key(dpy(), "ctrl+shift+Right");
  ASSERT_EQ(focused_shell(), live_shells()[1]);
  EXPECT_TRUE(wait_until([&] { return tab_bar() == right; }, 20.0, 50));
  input_key(dpy(), "ctrl+shift+w");
  ASSERT_TRUE(shells_become(1));
  EXPECT_TRUE(wait_until([&] { return tab_bar() == left; }, 20.0, 50));
}

} // namespace
