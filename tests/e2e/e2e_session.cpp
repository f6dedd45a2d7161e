// SPDX-License-Identifier: GPL-2.0-or-later
// Starting where the user left off, as a user meets it: tabs, names,
// directories, panes and the current tab back after SIGTERM, SIGHUP and
// an X server that went away; scrollback back with its marker; "none"
// writing nothing; each bad session file survived and left alone; a state
// folder that cannot be written; two displays, two files.
#include "kavlor_run.h"
#include "shell_run.h"
#include "procfs.h"
#include "xwindows.h"
#include "input.h"
#include "shells.h"

#include "session/format.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class Restore : public ShellRun {
protected:
  std::string folder() { return run.home.dir + "/.local/state/kavlor"; }
  std::string file_of(const XSession &x) { return folder() + "/session-" + x.display.substr(1); }
  std::string file() { return file_of(run.x); }

  // The file read back; no tabs when there is none or it does not parse.
  static Session parsed(const std::string &path)
  {
    Session s = {0, 0, 0, {}};
    std::string why;
    if (!session_parse(file_read(path), &s, &why))
      s.tabs.clear();
    return s;
  }
  bool saved_until(const std::function<bool(const Session &)> &holds)
  {
    return wait_until([&] {
      const Session s = parsed(file());
      return !s.tabs.empty() && holds(s);
    }, 20.0);
  }

  std::string made_dir(const std::string &name)
  {
    mkdir(path(name).c_str(), 0700);
    return path(name);
  }
  void cd_in(pid_t shell_pid, const std::string &dir)
  {
    input_type(dpy(), "cd '" + dir + "'");
    ASSERT_TRUE(wait_until([&] { return procfs_cwd(shell_pid) == dir; }, 20.0)) << procfs_cwd(shell_pid);
  }

  // Ends kavlor with `sig`, which it dies of.
  void end_with(int sig)
  {
    kill(run.proc.pid, sig);
    ASSERT_TRUE(proc_wait(&run.proc, 20.0));
    EXPECT_TRUE(WIFSIGNALED(run.proc.status) && WTERMSIG(run.proc.status) == sig)
        << "status " << run.proc.status;
  }

  // Two tabs: the first in `one`; the second named, in `two`, split side
  // by side with the left pane focused; the first tab current. Returns
  // once the file holds all of it.
  Session make_session(const std::string &one, const std::string &two)
  {
    const pid_t first = live_shells()[0];
    cd_in(first, one);
    input_key(dpy(), "ctrl+shift+t");
    EXPECT_TRUE(shells_become(2));
    cd_in(live_shells()[1], two);
    input_key(dpy(), "ctrl+shift+e");
    EXPECT_TRUE(shells_become(3));
    input_key(dpy(), "ctrl+shift+Left");
    EXPECT_EQ(focused_shell(), live_shells()[1]);
    // "Rename Tab…", the fifth item of the menu of a right click in the
    // left pane, which keeps it focused.
    choose_from_menu(0.25, 0.5, 5);
    input_type(dpy(), "build box");
    input_key(dpy(), "alt+1");
    EXPECT_EQ(focused_shell(), first);
    EXPECT_TRUE(saved_until([&](const Session &s) {
      return s.tabs.size() == 2 && s.current == 0 && s.tabs[1].name == "build box" &&
             s.tabs[1].nodes.size() == 3 && s.tabs[1].focus == 0 && s.tabs[0].nodes[0].dir == one &&
             s.tabs[1].nodes[1].dir == two && s.tabs[1].nodes[2].dir == two;
    })) << file_read(file());
    return parsed(file());
  }

  // The shells of the restarted kavlor where they were, the current tab's
  // shell with the keys. Shells started together tell nothing by the order
  // of their starts; which tab holds which, the file the restarted kavlor
  // writes tells.
  void expect_shells_in(const std::string &one, const std::string &two)
  {
    ASSERT_TRUE(shells_become(3));
    std::vector<std::string> dirs;
    for (pid_t sh : live_shells())
      dirs.push_back(procfs_cwd(sh));
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, std::vector<std::string>({one, two, two}));
    EXPECT_EQ(procfs_cwd(focused_shell()), one);
  }

  // What the restarted kavlor writes is what it was given: its tabs,
  // names, panes, focus and current tab are the saved ones.
  void expect_same(const Session &a, const Session &b)
  {
    EXPECT_EQ(a.current, b.current);
    ASSERT_EQ(a.tabs.size(), b.tabs.size());
    for (size_t t = 0; t < a.tabs.size(); t++) {
      EXPECT_EQ(a.tabs[t].name, b.tabs[t].name);
      EXPECT_EQ(a.tabs[t].focus, b.tabs[t].focus);
      ASSERT_EQ(a.tabs[t].nodes.size(), b.tabs[t].nodes.size());
      for (size_t n = 0; n < a.tabs[t].nodes.size(); n++) {
        EXPECT_EQ(a.tabs[t].nodes[n].kind, b.tabs[t].nodes[n].kind);
        EXPECT_NEAR(a.tabs[t].nodes[n].share, b.tabs[t].nodes[n].share, 0.02);
        EXPECT_EQ(a.tabs[t].nodes[n].dir, b.tabs[t].nodes[n].dir);
      }
    }
  }
};

TEST_F(Restore, TabsNamesDirectoriesPanesAndTheCurrentTabSurviveASigterm)
{
  start({"-r", "tabs"});
  const std::string one = made_dir("one"), two = made_dir("two words");
  const Session before = make_session(one, two);
  end_with(SIGTERM);
  expect_same(before, parsed(file()));
  struct stat st;
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Hidden at the start as ever, until the key; the shells run already.
  run.proc = kavlor_start(run.x, run.home, args({"-r", "tabs", "-k", "F12"}));
  run.win = kavlor_wait_listening(dpy(), &run.proc);
  ASSERT_NE(run.win, 0u);
  ASSERT_TRUE(shells_become(3));
  EXPECT_FALSE(x_is_viewable(dpy(), run.win));
  input_key(dpy(), "F12");
  ASSERT_TRUE(wait_until([&] { return x_shown_and_focused(dpy(), run.win); }, 20.0));
  expect_shells_in(one, two);
  end_with(SIGTERM);
  expect_same(before, parsed(file()));
}

// The server's end gives no warning: what was saved while shown comes back.
TEST_F(Restore, TabsNamesDirectoriesPanesAndTheCurrentTabSurviveAKilledXServer)
{
  start({"-r", "tabs"});
  const std::string one = made_dir("one"), two = made_dir("two");
  const Session before = make_session(one, two);
  const std::string display = run.x.display;
  xsession_stop(&run.x);
  ASSERT_TRUE(proc_wait(&run.proc, 20.0));
  XSessionOptions again;
  again.display = display;
  ASSERT_TRUE(xsession_start(&run.x, again));
  ASSERT_EQ(run.x.display, display);
  ASSERT_TRUE(kavlor_run_shown(&run, args({"--restore", "tabs"})));
  expect_shells_in(one, two);
  end_with(SIGTERM);
  expect_same(before, parsed(file()));
}

// A shell that moves changes no tab, and a hidden window saves nothing by
// itself: the signal's own save is what keeps the move.
class EndSignal : public Restore, public testing::WithParamInterface<int> {};

TEST_P(EndSignal, SavesTheSessionThenEndsTheRun)
{
  shell = script_shell_make("trap 'cd @DIR@/later' USR1\nwhile :; do sleep 1 & wait $!; done");
  made_dir("later");
  start({"-r", "tabs"});
  const pid_t sh = live_shells()[0];
  ASSERT_TRUE(procfs_signal_and_wait(run.proc.pid, SIGUSR1));  // hidden
  ASSERT_TRUE(wait_until([&] { return !x_is_viewable(dpy(), run.win); }, 20.0));
  // The hide's save; nothing saves after it while the window is hidden.
  ASSERT_TRUE(saved_until([&](const Session &) { return true; }));
  kill(sh, SIGUSR1);
  ASSERT_TRUE(wait_until([&] { return procfs_cwd(sh) == path("later"); }, 20.0));
  end_with(GetParam());
  EXPECT_EQ(parsed(file()).tabs.at(0).nodes.at(0).dir, path("later"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

TEST_F(Restore, TextBringsTheScrollbackBackUnderItsMarker)
{
  start({"-r", "text"});
  input_type(dpy(), "echo scrolled-$((6*7))");
  ASSERT_TRUE(saved_until([&](const Session &s) {
    return s.tabs[0].nodes[0].text.find("\nscrolled-42") != std::string::npos;
  })) << file_read(file());
  end_with(SIGTERM);
  ASSERT_TRUE(kavlor_run_shown(&run, args({"-r", "text"})));
  ASSERT_TRUE(shells_become(1));
  input_type(dpy(), "echo again-$((7*7))");
  ASSERT_TRUE(saved_until([&](const Session &s) {
    return s.tabs[0].nodes[0].text.find("again-49") != std::string::npos;
  })) << file_read(file());
  const std::string text = parsed(file()).tabs[0].nodes[0].text;
  const size_t old_line = text.find("\nscrolled-42\n");
  const size_t marker = text.find("\n--- restored, saved ");
  const size_t new_line = text.find("\nagain-49");
  EXPECT_NE(old_line, std::string::npos) << text;
  EXPECT_NE(marker, std::string::npos) << text;
  EXPECT_LT(old_line, marker) << text;
  EXPECT_LT(marker, new_line) << text;
  // The marker says when: a date and a time.
  const std::string line = text.substr(marker + 1, text.find('\n', marker + 1) - marker - 1);
  int year, month, day, hour, minute, second;
  EXPECT_EQ(sscanf(line.c_str(), "--- restored, saved %d-%d-%d %d:%d:%d ---", &year, &month, &day,
                   &hour, &minute, &second), 6) << line;
}

// "none", the default, as a user writes it: nothing read, nothing written,
// also as the run ends; a file already there stays as it is.
struct NoneCase {
  const char *name;
  const char *resources;  // ~/.Xdefaults
  std::vector<std::string> args;
};

void PrintTo(const NoneCase &c, std::ostream *out) { *out << c.name; }

class RestoreNone : public Restore, public testing::WithParamInterface<NoneCase> {};

TEST_P(RestoreNone, ReadsAndWritesNothing)
{
  const std::string kept = "kavlor session 1\nsaved 1700000000\ncurrent 0\nzoom 0\n"
                           "tab\nfocus 0\nleaf \"/\"\ntab\nfocus 0\nleaf \"/\"\nend\n";
  ASSERT_TRUE(kavlor_run_setup(&run));
  if (GetParam().resources[0])
    home_write(run.home, ".Xdefaults", GetParam().resources);
  home_write(run.home, ".local/state/kavlor/session-" + run.x.display.substr(1), kept);
  start(GetParam().args);
  input_key(dpy(), "ctrl+shift+t");
  ASSERT_TRUE(shells_become(2)) << "the file's tabs came back, or no new tab";
  ASSERT_TRUE(procfs_signal_and_wait(run.proc.pid, SIGUSR1));
  ASSERT_TRUE(wait_until([&] { return !x_is_viewable(dpy(), run.win); }, 20.0));
  end_with(SIGTERM);
  EXPECT_EQ(run_capture({"ls", "-A", folder()}), "session-" + run.x.display.substr(1) + "\n");
  EXPECT_EQ(file_read(file()), kept);
}

INSTANTIATE_TEST_SUITE_P(Spellings, RestoreNone, testing::Values(
    NoneCase{"default", "", {}},
    NoneCase{"long_option", "kavlor.restore: tabs\n", {"--restore", "none"}},
    NoneCase{"short_option", "kavlor.restore: text\n", {"-r", "none"}},
    NoneCase{"resource", "kavlor.restore: none\n", {}}),
    [](const testing::TestParamInfo<NoneCase> &info) { return std::string(info.param.name); });

// A bad file: one warning line, one tab, and the file exactly as it was,
// also after changes and the end of the run.
struct BadFile {
  const char *name;
  const char *why;
  // Makes the file at `path`; `aside` is a folder of the test's for a
  // link's target.
  std::function<void(const std::string &path, const std::string &aside)> make;
};

// What a file is, to tell whether anything touched it.
std::string fingerprint(const std::string &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return "missing";
  std::string out = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                    std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " ";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    out += std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + " " + fingerprint(std::string(target, n > 0 ? static_cast<size_t>(n) : 0));
  } else if (S_ISREG(st.st_mode)) {
    out += file_read(path);
  } else if (S_ISDIR(st.st_mode)) {
    out += run_capture({"ls", "-lA", "--time-style=full-iso", path});
  }
  return out;
}

const char GOOD[] = "kavlor session 1\nsaved 1700000000\ncurrent 1\nzoom 0\n"
                    "tab\nfocus 0\nleaf \"/\"\ntab\nfocus 0\nleaf \"/\"\nend\n";

void write_text(const std::string &path, const std::string &text)
{
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

void PrintTo(const BadFile &f, std::ostream *out) { *out << f.name; }

class BadSessionFile : public Restore, public testing::WithParamInterface<BadFile> {};

TEST_P(BadSessionFile, IsReportedOnceAndLeftAlone)
{
  if (std::string(GetParam().name) == "owned_by_another_user" && geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user takes root";
  ASSERT_TRUE(kavlor_run_setup(&run));
  const std::string aside = temp_dir("kvaside-");
  run_capture({"mkdir", "-p", folder()});
  chmod(folder().c_str(), 0700);
  GetParam().make(file(), aside);
  const std::string before = fingerprint(file());
  start({"-r", "tabs"});
  // The one tab, usable.
  input_key(dpy(), "ctrl+shift+t");
  ASSERT_TRUE(shells_become(2));
  ASSERT_TRUE(procfs_signal_and_wait(run.proc.pid, SIGUSR1));
  ASSERT_TRUE(wait_until([&] { return !x_is_viewable(dpy(), run.win); }, 20.0));
  end_with(SIGTERM);
  std::string err = proc_err(run.proc), lines;
  for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
    if (err.compare(at, 8, "warning:") == 0)
      lines += err.substr(at, nl + 1 - at);
  EXPECT_EQ(lines, "warning: the session file '" + file() + "' " + GetParam().why +
                       ": starting with one tab, the file stays as it is\n");
  EXPECT_EQ(fingerprint(file()), before);
  EXPECT_EQ(run_capture({"ls", "-A", folder()}), "session-" + run.x.display.substr(1) + "\n");
  run_capture({"rm", "-rf", aside});
}

INSTANTIATE_TEST_SUITE_P(Files, BadSessionFile, testing::Values(
    BadFile{"truncated", "is cut short", [](const std::string &p, const std::string &) {
      write_text(p, std::string(GOOD).substr(0, sizeof GOOD - 5));
    }},
    BadFile{"empty", "is empty", [](const std::string &p, const std::string &) { write_text(p, ""); }},
    BadFile{"other_version", "is of another version (7)", [](const std::string &p, const std::string &) {
      write_text(p, "kavlor session 7\nsaved 1700000000\nwhatever comes then\n");
    }},
    BadFile{"huge", "is larger than 8 MB", [](const std::string &p, const std::string &) {
      write_text(p, std::string(GOOD).substr(0, sizeof GOOD - 5) + std::string(SESSION_FILE_MAX, ' '));
    }},
    BadFile{"fifo", "is no regular file", [](const std::string &p, const std::string &) {
      mkfifo(p.c_str(), 0600);
    }},
    BadFile{"directory", "is a directory", [](const std::string &p, const std::string &) {
      mkdir(p.c_str(), 0700);
      write_text(p + "/inside", GOOD);
    }},
    BadFile{"link_to_elsewhere", "is a symbolic link", [](const std::string &p, const std::string &aside) {
      write_text(aside + "/session", GOOD);
      if (symlink((aside + "/session").c_str(), p.c_str()) != 0)
        ADD_FAILURE() << "no link";
    }},
    BadFile{"owned_by_another_user", "belongs to another user", [](const std::string &p, const std::string &) {
      write_text(p, GOOD);
      if (chown(p.c_str(), 65534, 65534) != 0)
        ADD_FAILURE() << "no chown";
    }}),
    [](const testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

// A state folder that cannot be made: said once, and the run goes on.
TEST_F(Restore, AStateFolderThatCannotBeWrittenIsReportedAndTheRunGoesOn)
{
  ASSERT_TRUE(kavlor_run_setup(&run));
  home_write(run.home, "not-a-folder", "a file");
  const std::string state = run.home.dir + "/not-a-folder";
  start({"-r", "tabs"}, {"XDG_STATE_HOME=" + state});
  const std::string warning = "warning: the session can't be saved in '" + state + "/kavlor': ";
  input_key(dpy(), "ctrl+shift+t");
  ASSERT_TRUE(shells_become(2));
  ASSERT_TRUE(wait_until([&] { return proc_err(run.proc).find(warning) != std::string::npos; }, 20.0))
      << proc_err(run.proc);
  // Still at work: keys, shells, the window.
  input_key(dpy(), "ctrl+shift+e");
  ASSERT_TRUE(shells_become(3));
  EXPECT_TRUE(x_shown_and_focused(dpy(), run.win));
  end_with(SIGTERM);
  const std::string err = proc_err(run.proc);
  EXPECT_EQ(err.find(warning), err.rfind(warning)) << err;
  EXPECT_EQ(file_read(state), "a file");
}

// Each display its own file: two instances in one home.
TEST_F(Restore, TwoDisplaysKeepSeparateFiles)
{
  start({"-r", "tabs"});
  const std::string one = made_dir("one"), two = made_dir("two");
  cd_in(live_shells()[0], one);

  XSession other;
  ASSERT_TRUE(xsession_start(&other));
  auto start_other = [&] {
    Proc p = kavlor_start(other, run.home, args({"--toggle", "-r", "tabs"}));
    Window w = 0;
    EXPECT_TRUE(wait_until([&] {
      w = x_find_client(other.dpy, "Kavlor", p.pid);
      return w && x_shown_and_focused(other.dpy, w);
    }, 20.0));
    EXPECT_TRUE(wait_until([&] { return script_shell_live(shell, p.pid).size() == 1; }, 20.0));
    return p;
  };
  Proc second = start_other();
  const pid_t other_shell = script_shell_live(shell, second.pid)[0];
  input_type(other.dpy, "cd '" + two + "'");
  ASSERT_TRUE(wait_until([&] { return procfs_cwd(other_shell) == two; }, 20.0));
  kill(second.pid, SIGTERM);
  ASSERT_TRUE(proc_wait(&second, 20.0));
  end_with(SIGTERM);
  ASSERT_NE(file(), file_of(other));
  EXPECT_EQ(parsed(file()).tabs.at(0).nodes.at(0).dir, one);
  EXPECT_EQ(parsed(file_of(other)).tabs.at(0).nodes.at(0).dir, two);

  // Each comes back where it was.
  ASSERT_TRUE(kavlor_run_shown(&run, args({"-r", "tabs"})));
  ASSERT_TRUE(shells_become(1));
  EXPECT_EQ(procfs_cwd(live_shells()[0]), one);
  second = start_other();
  EXPECT_EQ(procfs_cwd(script_shell_live(shell, second.pid).at(0)), two);
  for (pid_t child : procfs_children(second.pid))
    kill(child, SIGKILL);
  proc_kill(&second);
  xsession_stop(&other);
}

// A start that fails (the key is taken) writes nothing, so the file of the
// last good run is there for the next start.
TEST_F(Restore, AFailedStartLeavesTheFileAsItWas)
{
  ASSERT_TRUE(kavlor_run_setup(&run));
  home_write(run.home, ".local/state/kavlor/session-" + run.x.display.substr(1), GOOD);
  const std::string before = fingerprint(file());
  const KeyCode f12 = x_keycode(dpy(), "F12");
  XGrabKey(dpy(), f12, AnyModifier, DefaultRootWindow(dpy()), True, GrabModeAsync, GrabModeAsync);
  XSync(dpy(), False);
  shell = script_shell_make();
  run.proc = kavlor_start(run.x, run.home, args({"-r", "tabs", "-k", "F12", "--toggle"}));
  ASSERT_TRUE(proc_wait(&run.proc, 20.0));
  EXPECT_EQ(proc_exit_code(run.proc), 1);
  EXPECT_NE(proc_err(run.proc).find("unable to grab key"), std::string::npos) << proc_err(run.proc);
  EXPECT_EQ(fingerprint(file()), before);
  EXPECT_EQ(run_capture({"ls", "-A", folder()}), "session-" + run.x.display.substr(1) + "\n");
}

} // namespace
