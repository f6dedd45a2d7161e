// SPDX-License-Identifier: GPL-2.0-or-later
// Output in figures, kavlor beside references measured in the same run:
// xterm, and another kavlor binary when KAVLOR_BEFORE names one, or else
// the floor (a bare window with one terminal, the widget reading its own
// pty, hidden and shown by SIGUSR1 with the bare calls).
//   stream time: a shell-timed cat of a text of long lines and of a
//   build-like text of short lines (BENCH_MIB MiB each, default 32), until
//   the terminal has answered a query sent after it; shown, and hidden
//   too (the drop-downs by the hotkey, the floor by SIGUSR1), and long lines
//   in the tab of a drop-down started hidden and never shown; CPU time of
//   the subject per MiB;
//   key to screen: an XTest key press to the first damage of the window
//   (median of 20);
//   endless output (drop-downs): resident memory over BENCH_YES_S seconds
//   (default 20) of `yes`, the hotkey's hide and show during it and idle,
//   Control+C to the end of `yes`; key to screen in a tab while `yes` runs
//   in the tab behind it.
// Subjects take turns, each alone on the display, for BENCH_ROUNDS rounds
// (default 1); the figures are medians.
#include "kavlor_run.h"
#include "procfs.h"
#include "input.h"
#include "shells.h"
#include "xwindows.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

long env_long(const char *name, long fallback)
{
  const char *v = getenv(name);
  return v && atol(v) > 0 ? atol(v) : fallback;
}

double ms_since(Clock::time_point t0)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

enum class Kind { DropDown, Floor, XTerm };

struct Subject {
  std::string name;
  Kind kind;
  std::string binary;  // the drop-down's
};

struct Session {
  XSession x;
  TestHome home;
  ScriptShell shell;
  Proc proc;
  Window win = 0;
  pid_t sh = 0;
};

// Figures by subject and measure, over the rounds.
std::map<std::string, std::map<std::string, std::vector<double>>> figures;

void note(const Subject &s, const std::string &measure, double value)
{
  if (value >= 0)
    figures[s.name][measure].push_back(value);
}

// Lines of a text file until it holds `bytes`: long ones like a log, or
// short ones like a build.
void make_text(const std::string &path, long bytes, bool build)
{
  std::ofstream out(path);
  char line[160];
  for (long i = 0, written = 0; written < bytes; i++) {
    const int n = build ? snprintf(line, sizeof line, "  CC      src/m%ld/f%04ld.o\n", i % 97, i % 9973)
                        : snprintf(line, sizeof line,
                                   "%08ld the quick brown fox jumps over the lazy dog 0123456789 "
                                   "abcdefghij klmnopqrstuvwxyz\n", i);
    out.write(line, n);
    written += n;
  }
}

bool shown_and_focused(Display *dpy, Window w)
{
  return x_is_viewable(dpy, w) && x_is_inside(dpy, x_focus_window(dpy), w);
}

// The hotkey of a drop-down, the floor's SIGUSR1.
void toggle(const Subject &s, Session *ss)
{
  if (s.kind == Kind::Floor)
    kill(ss->proc.pid, SIGUSR1);
  else
    input_key(ss->x.dpy, "F12");
}

bool press_until_shown(const Subject &s, Session *ss)
{
  Display *dpy = ss->x.dpy;
  return wait_until([&] {
    if (shown_and_focused(dpy, ss->win))
      return true;
    toggle(s, ss);
    return wait_until([&] { return shown_and_focused(dpy, ss->win); }, 2.0, 5);
  }, 20.0, 1);
}

bool start(const Subject &s, Session *ss)
{
  const std::vector<std::string> env = session_env(ss->x, ss->home);
  const char *cls = "Kavlor";
  if (s.kind == Kind::DropDown) {
    ss->proc = kavlor_start(ss->x, ss->home, {"-k", "F12", "-sh", ss->shell.path, "-fn", "Monospace 10",
                                              "-w", "800", "-h", "400", "-ah", "false"}, {}, s.binary);
  } else if (s.kind == Kind::Floor) {
    ss->proc = proc_spawn({FLOOR_WINDOW, ss->shell.path, "--shown", "--font", "Monospace 10"}, env);
    cls = "FloorWindow";
  } else {
    ss->proc = proc_spawn({"xterm", "-fa", "Monospace", "-fs", "10", "-geometry", "99x23", "-sl", "1000",
                           "-e", ss->shell.path}, env);
    cls = "XTerm";
  }
  if (!wait_until([&] { return (ss->win = x_find_client(ss->x.dpy, cls, ss->proc.pid)) != 0; }, 20.0))
    return false;
  // The floor and xterm show themselves: a toggle sent while the floor is
  // still on its way to the focus would hide it again.
  if (s.kind == Kind::DropDown ? !press_until_shown(s, ss)
                               : !wait_until([&] { return shown_and_focused(ss->x.dpy, ss->win); }, 20.0))
    return false;
  // The shell answers a command.
  const std::string ready = ss->shell.dir + "/ready." + std::to_string(ss->proc.pid);
  if (!wait_until([&] {
        input_type(ss->x.dpy, "touch " + ready);
        return wait_until([&] { return access(ready.c_str(), F_OK) == 0; }, 3.0);
      }, 30.0, 1))
    return false;
  const auto kids = procfs_children(ss->proc.pid);
  ss->sh = kids.empty() ? 0 : kids[0];
  return ss->sh != 0;
}

void stop(Session *ss)
{
  proc_kill(&ss->proc);
  proc_wait(&ss->proc, 10.0);
  if (ss->sh > 0)
    kill(ss->sh, SIGKILL);
}

// Seconds from the start of the cat to the terminal's answer after it; the
// subject's CPU seconds on the way.
bool time_stream(const Subject &s, Session *ss, const std::string &file, bool hidden, int run,
                 double *seconds, double *cpu)
{
  Display *dpy = ss->x.dpy;
  const std::string out = ss->shell.dir + "/took." + std::to_string(run);
  const long ticks0 = procfs_cpu_ticks(ss->proc.pid);
  input_type(dpy, "bash " + ss->shell.dir + "/stream " + file + " " + out + (hidden ? " 0.5" : " 0"));
  // The hotkey goes to the main loop ahead of keys still queued: it hides
  // once the command runs, in the pause before its cat.
  if (hidden && !wait_until([&] { return access((out + ".run").c_str(), F_OK) == 0; }, 20.0, 1))
    return false;
  if (hidden) {
    toggle(s, ss);
    if (!wait_until([&] { return !x_is_viewable(dpy, ss->win); }, 10.0, 5))
      return false;
  }
  if (!wait_until([&] { return access(out.c_str(), F_OK) == 0; }, 900.0, 20))
    return false;
  const long ticks1 = procfs_cpu_ticks(ss->proc.pid);
  double start_s = 0, end_s = 0;
  if (sscanf(file_read(out).c_str(), "%lf %lf", &start_s, &end_s) != 2)
    return false;
  *seconds = end_s - start_s;
  *cpu = static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return !hidden || press_until_shown(s, ss);
}

// A drop-down started hidden, its tab never drawn: its shell runs the
// stream once told to. The library ticks otherwise for a terminal it never
// drew.
bool time_never_drawn(const Subject &s, Session *ss, const std::string &stream,
                      const std::string &file, double *seconds, double *cpu)
{
  const ScriptShell shell = script_shell_make(
      "while [ ! -e @DIR@/go ]; do sleep 0.01; done\n"
      "exec bash " + stream + " " + file + " @DIR@/took 0");
  Proc proc = kavlor_start(ss->x, ss->home, {"-sh", shell.path, "-fn", "Monospace 10", "-w", "800",
                                             "-h", "400", "-ah", "false"}, {}, s.binary);
  // Its shell runs: the terminal took its size and is waiting.
  bool done = wait_until([&] { return !script_shell_starts(shell).empty(); }, 20.0) &&
              procfs_wait_idle(proc.pid);
  const long ticks0 = procfs_cpu_ticks(proc.pid);
  if (done) {
    std::ofstream(shell.dir + "/go");
    done = wait_until([&] { return access((shell.dir + "/took").c_str(), F_OK) == 0; }, 900.0, 20);
  }
  const long ticks1 = procfs_cpu_ticks(proc.pid);
  double start_s = 0, end_s = 0;
  done = done && sscanf(file_read(shell.dir + "/took").c_str(), "%lf %lf", &start_s, &end_s) == 2;
  *seconds = end_s - start_s;
  *cpu = static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK));
  proc_kill(&proc);
  proc_wait(&proc, 10.0);
  for (pid_t sh : script_shell_live(shell, proc.pid))
    kill(sh, SIGKILL);
  tree_remove(shell.dir);
  return done;
}

// Milliseconds from an XTest key press to the first damage of the window,
// each press after a quiet moment (a blinking cursor damages too).
std::vector<double> key_to_screen(Session *ss, int keys)
{
  Display *dpy = ss->x.dpy;
  int event_base = 0, error_base = 0;
  std::vector<double> out;
  if (!XDamageQueryExtension(dpy, &event_base, &error_base))
    return out;
  const Damage damage = XDamageCreate(dpy, ss->win, XDamageReportNonEmpty);
  XSync(dpy, False);
  auto next_damage = [&](double timeout_ms) {
    const auto t0 = Clock::now();
    while (ms_since(t0) < timeout_ms) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == event_base + XDamageNotify) {
          XDamageSubtract(dpy, damage, None, None);
          return ms_since(t0);
        }
      }
      usleep(200);
    }
    return -1.0;
  };
  const KeyCode a = XKeysymToKeycode(dpy, XK_a);
  for (int k = 0; k < keys; k++) {
    XDamageSubtract(dpy, damage, None, None);
    XSync(dpy, False);
    const auto quiet0 = Clock::now();
    while (next_damage(150) >= 0 && ms_since(quiet0) < 5000) {
    }
    const auto t0 = Clock::now();
    XTestFakeKeyEvent(dpy, a, True, 0);
    XTestFakeKeyEvent(dpy, a, False, 0);
    XFlush(dpy);
    if (next_damage(2000) >= 0)
      out.push_back(ms_since(t0));
  }
  XDamageDestroy(dpy, damage);
  XSync(dpy, False);
  input_key(dpy, "ctrl+u");
  return out;
}

bool runs_yes(pid_t sh)
{
  const auto lines = procfs_child_cmdlines(sh);
  return std::find(lines.begin(), lines.end(), "yes") != lines.end();
}

// The hotkey's hide and show, in ms, five times. A press now and then
// goes unanswered under load, with the earlier kavlor too: the window is
// brought back before going on.
void hide_show(const Subject &s, Session *ss, const std::string &when)
{
  Display *dpy = ss->x.dpy;
  for (int i = 0; i < 5; i++) {
    auto t0 = Clock::now();
    input_key(dpy, "F12");
    if (wait_until([&] { return !x_is_viewable(dpy, ss->win); }, 10.0, 1))
      note(s, "hide " + when + " ms", ms_since(t0));
    t0 = Clock::now();
    input_key(dpy, "F12");
    if (wait_until([&] { return shown_and_focused(dpy, ss->win); }, 10.0, 1)) {
      note(s, "show " + when + " ms", ms_since(t0));
    } else {
      fprintf(stderr, "bench_output: %s: a press did not show the window %s\n", s.name.c_str(),
              when.c_str());
      press_until_shown(s, ss);
    }
  }
}

void endless_output(const Subject &s, Session *ss, double seconds)
{
  Display *dpy = ss->x.dpy;
  hide_show(s, ss, "idle");
  procfs_wait_idle(ss->proc.pid, 10.0);
  const long rss0 = procfs_rss_kb(ss->proc.pid);
  long peak = rss0;
  auto sample = [&] {
    peak = std::max(peak, procfs_rss_kb(ss->proc.pid));
    return false;
  };
  input_type(dpy, "yes");
  wait_until([&] { return runs_yes(ss->sh); }, 10.0, 5);
  wait_until(sample, seconds / 2, 100);
  hide_show(s, ss, "during yes");
  wait_until(sample, seconds / 2, 100);
  const long rss1 = procfs_rss_kb(ss->proc.pid);
  const auto t0 = Clock::now();
  input_key(dpy, "ctrl+c");
  if (wait_until([&] { return !runs_yes(ss->sh); }, 20.0, 1))
    note(s, "ctrl+c to end of yes ms", ms_since(t0));
  note(s, "yes: rss growth at end MiB", (rss1 - rss0) / 1024.0);
  note(s, "yes: rss growth at peak MiB", (peak - rss0) / 1024.0);
}

// Key to screen in a new tab while `yes` runs in the tab behind it.
void busy_neighbour(const Subject &s, Session *ss)
{
  Display *dpy = ss->x.dpy;
  input_type(dpy, "yes");
  wait_until([&] { return runs_yes(ss->sh); }, 10.0, 5);
  input_key(dpy, "ctrl+shift+t");
  const std::string ready = ss->shell.dir + "/neighbour-ready";
  if (wait_until([&] {
        input_type(dpy, "touch " + ready);
        return wait_until([&] { return access(ready.c_str(), F_OK) == 0; }, 3.0);
      }, 30.0, 1))
    note(s, "key to screen, busy tab behind ms", median(key_to_screen(ss, 20)));
  input_key(dpy, "ctrl+shift+w");
  wait_until([&] { return procfs_children(ss->proc.pid).size() == 1; }, 10.0, 5);
  input_key(dpy, "ctrl+c");
  wait_until([&] { return !runs_yes(ss->sh); }, 20.0, 5);
}

void write_stream_script(const ScriptShell &shell)
{
  std::ofstream(shell.dir + "/stream") <<
      ": > \"$2.run\"\n"
      "[ \"$3\" != 0 ] && sleep \"$3\"\n"
      "s=$EPOCHREALTIME\n"
      "cat \"$1\"\n"
      "old=$(stty -g); stty -icanon -echo min 1\n"
      "printf '\\033[6n'; IFS= read -r -t 900 -d R x\n"
      "stty \"$old\"\n"
      "e=$EPOCHREALTIME\n"
      "echo \"$s $e\" > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"\n";
}

} // namespace

int main()
{
  const long mib = env_long("BENCH_MIB", 32);
  const long rounds = env_long("BENCH_ROUNDS", 1);
  const double yes_s = static_cast<double>(env_long("BENCH_YES_S", 20));
  // The floor stands for the earlier kavlor when none is named.
  std::vector<Subject> subjects = {{"kavlor", Kind::DropDown, kavlor_path()}};
  if (const char *before = getenv("KAVLOR_BEFORE"))
    subjects.push_back({"before", Kind::DropDown, before});
  else
    subjects.push_back({"floor", Kind::Floor, ""});
  if (access("/usr/bin/xterm", X_OK) == 0)
    subjects.push_back({"xterm", Kind::XTerm, ""});
  // BENCH_ONLY=NAME[,NAME...] keeps those subjects alone.
  if (const char *only = getenv("BENCH_ONLY"))
    std::erase_if(subjects, [&](const Subject &s) {
      return ("," + std::string(only) + ",").find("," + s.name + ",") == std::string::npos;
    });

  const ScriptShell files = script_shell_make();
  const std::string log_text = files.dir + "/long.txt", build_text = files.dir + "/build.txt";
  make_text(log_text, mib << 20, false);
  make_text(build_text, mib << 20, true);
  struct Stream {
    const char *name;
    const std::string *file;
    bool hidden;
  };
  // name                    file          hidden
  const Stream streams[] = {
    {"cat long lines",        &log_text,    false},
    {"cat long lines hidden", &log_text,    true},
    {"cat build lines",       &build_text,  false},
    {"cat build lines hidden", &build_text, true},
  };

  int run = 0;
  for (long r = 0; r < rounds; r++) {
    for (size_t i = 0; i < subjects.size(); i++) {
      const Subject &s = subjects[(i + static_cast<size_t>(r)) % subjects.size()];
      Session ss;
      if (!xsession_start(&ss.x))
        return 1;
      home_make(&ss.home);
      ss.shell = script_shell_make();
      write_stream_script(ss.shell);
      if (s.kind == Kind::DropDown) {
        double seconds = 0, cpu = 0;
        if (time_never_drawn(s, &ss, ss.shell.dir + "/stream", log_text, &seconds, &cpu)) {
          note(s, "cat long lines never drawn MiB/s", static_cast<double>(mib) / seconds);
          note(s, "cat long lines never drawn cpu s/MiB", cpu / static_cast<double>(mib));
        } else {
          fprintf(stderr, "bench_output: %s: cat long lines never drawn did not finish\n",
                  s.name.c_str());
        }
      }
      if (!start(s, &ss)) {
        fprintf(stderr, "bench_output: %s did not come up\n", s.name.c_str());
      } else {
        note(s, "key to screen ms", median(key_to_screen(&ss, 20)));
        for (const Stream &st : streams) {
          if (st.hidden && s.kind == Kind::XTerm)
            continue;
          double seconds = 0, cpu = 0;
          if (!time_stream(s, &ss, *st.file, st.hidden, run++, &seconds, &cpu)) {
            fprintf(stderr, "bench_output: %s: %s did not finish\n", s.name.c_str(), st.name);
            continue;
          }
          note(s, std::string(st.name) + " MiB/s", static_cast<double>(mib) / seconds);
          note(s, std::string(st.name) + " cpu s/MiB", cpu / static_cast<double>(mib));
        }
        if (s.kind == Kind::DropDown) {
          endless_output(s, &ss, yes_s);
          busy_neighbour(s, &ss);
        }
      }
      stop(&ss);
      xsession_stop(&ss.x);
      home_remove(&ss.home);
      fprintf(stderr, "bench_output: round %ld, %s done\n", r + 1, s.name.c_str());
    }
  }

  printf("output: %ld MiB per stream, %ld round(s), medians; load average at the end: %s", mib,
         rounds, file_read("/proc/loadavg").c_str());
  std::vector<std::string> measures;
  for (const auto &[name, by_measure] : figures)
    for (const auto &[measure, values] : by_measure)
      if (std::find(measures.begin(), measures.end(), measure) == measures.end())
        measures.push_back(measure);
  std::sort(measures.begin(), measures.end());
  for (const std::string &m : measures) {
    printf("%-34s", m.c_str());
    for (const Subject &s : subjects) {
      const auto &values = figures[s.name][m];
      if (!values.empty())
        printf("  %s %.3f", s.name.c_str(), median(values));
    }
    printf("\n");
  }
  // Key to screen as a ratio of times; the terminal library's own redraw
  // timer bounds it for kavlor and the floor alike.
  for (const char *ref : {"floor", "before", "xterm"}) {
    const double k = median(figures["kavlor"]["key to screen ms"]);
    const auto &values = figures[ref]["key to screen ms"];
    if (k > 0 && !values.empty())
      printf("%-34s kavlor / %s %.2f\n", "key to screen ms", ref, k / median(values));
  }
  // The targets are ratios of throughput to the references of this run.
  std::vector<std::string> ratios;
  for (const Stream &st : streams)
    ratios.push_back(st.name);
  ratios.push_back("cat long lines never drawn");
  for (const std::string &name : ratios) {
    const std::string m = name + " MiB/s";
    // References without a figure of their own compare with their shown one.
    const std::string shown =
        name.substr(0, std::min(name.find(" hidden"), name.find(" never"))) + " MiB/s";
    const double k = median(figures["kavlor"][m]);
    for (const char *ref : {"floor", "before", "xterm"}) {
      auto &values = !figures[ref][m].empty() ? figures[ref][m] : figures[ref][shown];
      if (k > 0 && !values.empty())
        printf("%-34s kavlor / %s %.2f\n", m.c_str(), ref, k / median(values));
    }
  }
  return 0;
}
