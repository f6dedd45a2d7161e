// SPDX-License-Identifier: GPL-2.0-or-later
// The fixture of the end-to-end tests that work in kavlor's shells: kavlor
// shown with shells that count their starts, a known font and no autohide.
#pragma once

#include "kavlor_run.h"
#include "procfs.h"
#include "input.h"
#include "shells.h"
#include "xwindows.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

class ShellRun : public testing::Test {
protected:
  KavlorRun run;
  ScriptShell shell;

  // `env` entries replace the session's, for this start and later ones.
  void start(const std::vector<std::string> &extra = {}, const std::vector<std::string> &env = {})
  {
    if (shell.path.empty())
      shell = script_shell_make();
    run.env.insert(run.env.end(), env.begin(), env.end());
    ASSERT_TRUE(kavlor_run_shown(&run, args(extra)));
    ASSERT_TRUE(shells_become(1)) << "no shell";
  }
  // The command line of start().
  std::vector<std::string> args(const std::vector<std::string> &extra = {})
  {
    std::vector<std::string> all = {"-sh", shell.path, "-fn", "Monospace 10", "-ah", "false"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  void TearDown() override { kavlor_run_stop(&run); }

  Display *dpy() { return run.x.dpy; }

  // Shells of kavlor that are still running, in the order they started.
  std::vector<pid_t> live_shells() { return script_shell_live(shell, run.proc.pid); }
  // A shell that ended holds its tab or pane until kavlor has taken its
  // end: keys typed before that may still go to it.
  bool shells_become(size_t n)
  {
    return wait_until([&] {
      return live_shells().size() == n && procfs_zombie_children(run.proc.pid) == 0;
    }, 20.0);
  }

  // Opens a second shell with `open_key`, ends it with a failure there and
  // waits for its restart in place: still two shells, the first one kept.
  // The new shell's pid, 0 when it did not come.
  pid_t second_shell_fails(const char *open_key)
  {
    const pid_t first = live_shells()[0];
    input_key(dpy(), open_key);
    if (!shells_become(2))
      return 0;
    const pid_t second = live_shells()[1];
    input_type(dpy(), "exit 3");
    pid_t restarted = 0;
    wait_until([&] {
      const auto s = live_shells();
      restarted = s.size() == 2 && s[0] == first && s[1] != second ? s[1] : 0;
      return restarted != 0;
    }, 20.0);
    return restarted;
  }

  std::string path(const std::string &name) { return shell.dir + "/" + name; }
  bool exists(const std::string &name) { return access(path(name).c_str(), F_OK) == 0; }
  bool appears(const std::string &name) { return wait_until([&] { return exists(name); }, 20.0); }

  // What `command` prints in the focused pane's shell; empty when nothing came.
  std::string focused_answer(const std::string &command)
  {
    static int round = 0;
    const std::string name = "answer-" + std::to_string(++round);
    input_type(dpy(), command + " > " + path(name + ".tmp") + " && mv " + path(name + ".tmp") +
                          " " + path(name));
    return appears(name) ? file_read(path(name)) : "";
  }
  // The shell that has the keys.
  pid_t focused_shell() { return atoi(focused_answer("echo $$").c_str()); }

  // Root coordinates of a point of the window, given as fractions of its size.
  void point(double fx, double fy, int *px, int *py)
  {
    int x, y, w, h;
    ASSERT_TRUE(x_geometry(dpy(), run.win, &x, &y, &w, &h));
    *px = x + static_cast<int>(w * fx);
    *py = y + static_cast<int>(h * fy);
  }

  // A click at that point of the window, once the window has it. A manager
  // that focuses on click holds the pointer until it has handled the
  // press: keys typed before it lets go reach the pane the click leaves.
  void click(double fx, double fy, int button)
  {
    int x = 0, y = 0;
    point(fx, fy, &x, &y);
    input_click(dpy(), x, y, button);
    ASSERT_TRUE(x_wm_sync(dpy())) << "the window manager did not answer";
  }

  // Whether an override-redirect window not in `before` is up.
  bool popup_since(const std::vector<Window> &before)
  {
    for (Window p : x_popup_windows(dpy()))
      if (std::find(before.begin(), before.end(), p) == before.end())
        return true;
    return false;
  }
  bool menu_up(const std::vector<Window> &before)
  {
    return wait_until([&] { return popup_since(before); }, 20.0);
  }

  // Chooses the `n`-th item (1 the first) of the menu of a right click at
  // that point of the window. Returns once the menu is gone: it gives the
  // keyboard back as it goes, and keys typed before would reach the menu.
  void choose_from_menu(double fx, double fy, int n)
  {
    int x = 0, y = 0;
    point(fx, fy, &x, &y);
    const auto before = x_popup_windows(dpy());
    input_click(dpy(), x, y, 3);
    ASSERT_TRUE(menu_up(before)) << "no menu came up";
    for (int i = 0; i < n; i++)
      input_key(dpy(), "Down");
    input_key(dpy(), "Return");
    ASSERT_TRUE(wait_until([&] { return !popup_since(before); }, 20.0)) << "the menu stayed up";
  }
};
