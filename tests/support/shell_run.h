// SPDX-License-Identifier: GPL-2.0-or-later
// The fixture of the end-to-end tests that work in kavlor's shells: kavlor
// shown with shells that count their starts, a known font and no autohide.
#pragma once

#include "kavlor_run.h"
#include "input.h"
#include "shells.h"

#include <string>
#include <unistd.h>
#include <vector>

class ShellRun : public testing::Test {
protected:
  KavlorRun run;
  ScriptShell shell;

  void start(const std::vector<std::string> &extra = {})
  {
    shell = script_shell_make();
    std::vector<std::string> args = {"-sh", shell.path, "-fn", "Monospace 10", "-ah", "false"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(kavlor_run_shown(&run, args));
    ASSERT_TRUE(shells_become(1)) << "no shell";
  }
  void TearDown() override { kavlor_run_stop(&run); }

  Display *dpy() { return run.x.dpy; }

  // Shells of kavlor that are still running, in the order they started.
  std::vector<pid_t> live_shells() { return script_shell_live(shell, run.proc.pid); }
  bool shells_become(size_t n)
  {
    return wait_until([&] { return live_shells().size() == n; }, 20.0);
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
};
