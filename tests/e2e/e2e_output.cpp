// SPDX-License-Identifier: GPL-2.0-or-later
// What passes between a terminal and its program: the answers of the
// terminal to the program's queries, the size the program is told, a large
// paste, and programs that print without end, in one tab or in two.
#include "kavlor_run.h"
#include "procfs.h"
#include "xwindows.h"
#include "input.h"
#include "shells.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Output : public testing::Test {
protected:
  KavlorRun run;
  ScriptShell shell;

  // kavlor with counted shells, a known font, no autohide, and F12 as its
  // hotkey.
  void start()
  {
    shell = script_shell_make();
    write_scripts();
    ASSERT_TRUE(kavlor_run_shown(&run, {"-sh", shell.path, "-fn", "Monospace 10", "-ah", "false"},
                                 "F12"));
    ASSERT_TRUE(wait_until([&] { return live_shells().size() == 1; }, 20.0)) << "no shell";
  }
  void TearDown() override { kavlor_run_stop(&run); }

  Display *dpy() { return run.x.dpy; }
  std::string path(const std::string &name) { return shell.dir + "/" + name; }
  bool exists(const std::string &name) { return access(path(name).c_str(), F_OK) == 0; }
  bool appears(const std::string &name, double timeout_s = 20.0)
  {
    return wait_until([&] { return exists(name); }, timeout_s);
  }
  bool run_command(const std::string &command, const std::string &marker)
  {
    input_type(dpy(), command + "; touch " + path(marker));
    return appears(marker);
  }

  std::vector<pid_t> live_shells() { return script_shell_live(shell, run.proc.pid); }
  // At a prompt with kavlor idle: the shell, and kavlor's memory from here.
  pid_t watch_memory()
  {
    EXPECT_TRUE(run_command("true", "ready"));
    const pid_t sh = live_shells()[0];
    EXPECT_TRUE(procfs_wait_idle(run.proc.pid));
    rss_before = rss_peak = procfs_rss_kb(run.proc.pid);
    return sh;
  }
  // Takes a sample of the memory; false, to go on waiting.
  bool sample()
  {
    rss_peak = std::max(rss_peak, procfs_rss_kb(run.proc.pid));
    return false;
  }
  long rss_before = 0, rss_peak = 0;

  // Whether a child of the shell runs `command`.
  bool shell_runs(pid_t sh, const std::string &command)
  {
    const auto lines = procfs_child_cmdlines(sh);
    return std::find(lines.begin(), lines.end(), command) != lines.end();
  }

  // ask NAME QUERY END: sends QUERY to the terminal and keeps the answer,
  // read up to and with END, in the file NAME. size NAME: the size the
  // program is told (stty) and the one the terminal answers, in NAME.
  void write_scripts()
  {
    std::ofstream(path("ask")) <<
        "old=$(stty -g); stty -icanon -echo min 1\n"
        "printf \"$2\"; IFS= read -r -t 10 -d \"$3\" a\n"
        "stty \"$old\"\n"
        "printf '%s%s' \"$a\" \"$3\" > \"" << shell.dir << "/$1.tmp\"\n"
        "mv \"" << shell.dir << "/$1.tmp\" \"" << shell.dir << "/$1\"\n";
    std::ofstream(path("size")) <<
        "s=$(stty size)\n"
        "old=$(stty -g); stty -icanon -echo min 1\n"
        "printf '\\033[18t'; IFS= read -r -t 10 -d t a\n"
        "stty \"$old\"\n"
        "echo \"$s ${a#*\\[8;}\" > \"" << shell.dir << "/$1.tmp\"\n"
        "mv \"" << shell.dir << "/$1.tmp\" \"" << shell.dir << "/$1\"\n";
  }

  // The rows and columns the shell is told and those the terminal has, as
  // "R C R;C" once they agree; empty when they do not by the deadline.
  std::string agreed_size(const std::string &name)
  {
    std::string got;
    int round = 0;
    wait_until([&] {
      const std::string file = name + "." + std::to_string(round++);
      if (!run_command("bash " + path("size") + " " + file, file + ".ran"))
        return false;
      got = file_read(path(file));
      int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
      return sscanf(got.c_str(), "%d %d %d;%d", &r1, &c1, &r2, &c2) == 4 && r1 == r2 &&
             c1 == c2 && r1 > 0 && c1 > 0;
    }, 30.0, 100);
    int rows = 0, columns = 0;
    if (sscanf(got.c_str(), "%d %d", &rows, &columns) != 2)
      return "";
    return std::to_string(rows) + " " + std::to_string(columns);
  }

  // A text file of `bytes` printable lines, the last one ended too.
  void make_text(const std::string &name, long bytes)
  {
    std::ofstream out(path(name));
    char line[256];  // the last line may be up to twice as long
    for (long i = 0, written = 0; written < bytes; i++) {
      int n = snprintf(line, sizeof line,
                       "%08ld the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\n", i);
      if (bytes - written < 2 * n) {
        n = static_cast<int>(bytes - written);
        std::fill(line, line + n - 1, 'z');
        line[n - 1] = '\n';
      }
      out.write(line, n);
      written += n;
    }
  }
};

// The terminal's answers travel back through kavlor to the program: the
// cursor position where it was put, the device attributes, the size in
// characters.
TEST_F(Output, AnswersToQueriesReachTheProgram)
{
  start();
  struct Query {
    const char *name, *query, *end, *answer;
  };
  // name   query                     end  answer
  const Query queries[] = {
    {"dsr",  "\\033[5;7H\\033[6n",    "R", "\x1b\\[5;7R"},
    {"da",   "\\033[c",               "c", "\x1b\\[\\?[0-9;]*c"},
    {"size", "\\033[18t",             "t", "\x1b\\[8;[0-9]+;[0-9]+t"},
  };
  for (const Query &q : queries) {
    SCOPED_TRACE(q.name);
    ASSERT_TRUE(run_command(std::string("bash ") + path("ask") + " " + q.name + " '" + q.query +
                                "' " + q.end, std::string(q.name) + ".ran"));
    ASSERT_TRUE(appears(q.name));
    EXPECT_TRUE(std::regex_match(file_read(path(q.name)), std::regex(q.answer)))
        << file_read(path(q.name));
  }
}

// The shell is told the terminal's size from its start and after every
// change of it: fullscreen and back, a larger font, the configured one.
TEST_F(Output, TheShellKnowsTheTerminalsSizeAfterEachResize)
{
  start();
  struct Resize {
    const char *name;
    const char *key;  // null: the size at the start
  };
  // name            key
  const Resize resizes[] = {
    {"start",         nullptr},
    {"fullscreen",    "F11"},
    {"unfullscreen",  "F11"},
    {"zoom-in",       "ctrl+shift+equal"},
    {"zoom-in-more",  "ctrl+shift+equal"},
    {"zoom-out",      "ctrl+shift+minus"},
    {"zoom-reset",    "ctrl+shift+0"},
  };
  std::string before;
  for (const Resize &r : resizes) {
    SCOPED_TRACE(r.name);
    if (r.key)
      input_key(dpy(), r.key);
    // Waits for the change to reach the terminal, then for the shell to
    // agree with it.
    std::string now;
    ASSERT_TRUE(wait_until([&] {
      now = agreed_size(r.name);
      return !now.empty() && now != before;
    }, 60.0, 100)) << "still " << before << ", now '" << now << "'";
    before = now;
  }
}

// A paste of ten megabytes into a program that echoes what it reads
// arrives whole and in order: the terminal's output is read on while the
// input waits.
TEST_F(Output, TenMegabytePasteArrivesWhole)
{
  start();
  constexpr long PASTE_BYTES = 10L * 1000 * 1000;
  make_text("clip", PASTE_BYTES);
  run_capture({"xclip", "-selection", "clipboard", "-i", path("clip")},
              session_env(run.x, run.home));
  ASSERT_TRUE(wait_until([&] {
    return run_capture({"sh", "-c", "xclip -o -selection clipboard | wc -c"},
                       session_env(run.x, run.home)) == std::to_string(PASTE_BYTES) + "\n";
  }, 60.0, 200));
  ASSERT_TRUE(run_command("stty -echo", "quiet"));
  input_type(dpy(), "head -c " + std::to_string(PASTE_BYTES) + " | tee " + path("pasted.tmp") +
                        "; mv " + path("pasted.tmp") + " " + path("pasted"));
  ASSERT_TRUE(wait_until([&] { return shell_runs(live_shells()[0], "head -c " +
                                                 std::to_string(PASTE_BYTES)); }, 20.0));
  input_key(dpy(), "ctrl+shift+v");
  ASSERT_TRUE(appears("pasted", 180.0)) << "the paste did not arrive whole";
  EXPECT_TRUE(file_read(path("pasted")) == file_read(path("clip")));
  EXPECT_TRUE(proc_alive(&run.proc));
}

// A program that prints without end is read only as fast as the terminal
// takes it: kavlor's memory stays where it was, the hotkey still hides and
// shows the window, another tab works, and Control+C stops the program.
TEST_F(Output, EndlessOutputLeavesKavlorResponsive)
{
  start();
  const pid_t sh = watch_memory();
  input_type(dpy(), "yes");
  ASSERT_TRUE(wait_until([&] { return shell_runs(sh, "yes"); }, 20.0));
  // Output flows for a while, the memory watched.
  wait_until([&] { return sample(); }, 3.0, 100);

  input_key(dpy(), "F12");
  ASSERT_TRUE(wait_until([&] { sample(); return !x_is_viewable(dpy(), run.win); }, 20.0))
      << "the hotkey did not hide the window";
  input_key(dpy(), "F12");
  ASSERT_TRUE(wait_until([&] { sample(); return x_shown_and_focused(dpy(), run.win); }, 20.0))
      << "the hotkey did not show the window: viewable " << x_is_viewable(dpy(), run.win)
      << " focus " << x_focus_window(dpy()) << " win " << run.win;

  input_key(dpy(), "ctrl+shift+t");
  ASSERT_TRUE(wait_until([&] { sample(); return live_shells().size() == 2; }, 20.0));
  EXPECT_TRUE(run_command("true", "other-tab")) << "the second tab did not run a command";
  input_key(dpy(), "ctrl+shift+w");
  ASSERT_TRUE(wait_until([&] { sample(); return live_shells().size() == 1; }, 20.0));
  wait_until([&] { return sample(); }, 2.0, 100);

  input_key(dpy(), "ctrl+c");
  EXPECT_TRUE(wait_until([&] { sample(); return !shell_runs(sh, "yes"); }, 10.0))
      << "Control+C did not stop yes";
  EXPECT_TRUE(run_command("true", "after"));
  EXPECT_LT(rss_peak - rss_before, 10 * 1024) << "kB more than before the output began";
  EXPECT_TRUE(proc_alive(&run.proc));
}

// A program that asks the terminal without end and never reads the answers
// has its output held back, not kavlor's memory grown by the answers.
TEST_F(Output, UnreadAnswersDoNotGrowKavlor)
{
  start();
  const pid_t sh = watch_memory();
  // Without canonical input the answers are kept until read, not dropped.
  input_type(dpy(), "stty -icanon; yes \"$(printf '\\033[c')\"");
  ASSERT_TRUE(wait_until([&] { return shell_runs(sh, "yes \x1b[c"); }, 20.0));
  wait_until([&] { return sample(); }, 5.0, 100);
  EXPECT_LT(rss_peak - rss_before, 10 * 1024) << "kB more than before the output began";
  EXPECT_TRUE(proc_alive(&run.proc));
}

// Two tabs printing at once both get through, the one behind as well as
// the one in front, each well on its way when the other is done.
TEST_F(Output, TwoTabsPrintingAtOnceBothFinish)
{
  start();
  make_text("chunk", 256 * 1024);
  // Each prints the chunk 24 times, counting in its own file, once both
  // are there. The count is renamed into place: read while it is being
  // written, it would be empty.
  auto printer = [&](const std::string &name) {
    const std::string count = path(name + ".count");
    return "touch " + path(name + ".up") + "; while [ ! -e " + path("a.up") + " ] || [ ! -e " +
           path("b.up") + " ]; do sleep 0.05; done; for i in $(seq 24); do cat " + path("chunk") +
           "; echo $i > " + count + ".new; mv " + count + ".new " + count + "; done; touch " +
           path(name + ".done");
  };
  input_type(dpy(), printer("a"));
  ASSERT_TRUE(appears("a.up"));
  input_key(dpy(), "ctrl+shift+t");
  ASSERT_TRUE(wait_until([&] { return live_shells().size() == 2; }, 20.0));
  input_type(dpy(), printer("b"));
  int first_done_other = -1;
  const char *first_done = "";
  ASSERT_TRUE(wait_until([&] {
    const bool a_done = exists("a.done");
    if (first_done_other < 0 && (a_done || exists("b.done"))) {
      first_done = a_done ? "the tab behind" : "the tab in front";
      first_done_other = atoi(file_read(path(a_done ? "b.count" : "a.count")).c_str());
    }
    return exists("a.done") && exists("b.done");
  }, 180.0, 20)) << "a tab did not finish";
  EXPECT_GE(first_done_other, 6) << "of 24 rounds when " << first_done << " was done";
  EXPECT_TRUE(proc_alive(&run.proc));
}

} // namespace
