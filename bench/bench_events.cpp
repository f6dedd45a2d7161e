// SPDX-License-Identifier: GPL-2.0-or-later
// Working in the terminal, in figures:
//   new tab to a shell prompt: Control+Shift+T (sent with XTest) until the
//   new interactive shell has read its start-up file, and the same by the
//   command "kavlor --new-tab" over a session bus, in turns (median of 10);
//   output throughput: cat of a 20 MB text file in a kavlor tab and in a
//   plain terminal window with the same font, size and scrollback, timed
//   by the shell around the cat (median of 3 each).
#include "bus.h"
#include "kavlor_run.h"
#include "procfs.h"
#include "input.h"
#include "shells.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int TAB_RUNS = 10;
constexpr int CAT_RUNS = 3;
constexpr long BIG_BYTES = 20L * 1024 * 1024;

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int count_prefixed(const std::string &dir, const std::string &prefix)
{
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      n += std::string(e->d_name).rfind(prefix, 0) == 0;
    closedir(d);
  }
  return n;
}

// A shell whose start-up file, read just before its first prompt, leaves
// a file prompt.PID behind.
ScriptShell prompt_shell()
{
  ScriptShell s = script_shell_make("ENV=@DIR@/rc exec /bin/sh");
  std::ofstream(s.dir + "/rc") << "touch '" << s.dir << "/prompt.'$$\n";
  return s;
}

void make_big_file(const std::string &path)
{
  std::ofstream out(path);
  long written = 0;
  char line[128];
  for (long i = 0; written < BIG_BYTES; i++) {
    const int n = snprintf(line, sizeof line,
                           "%08ld the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\n", i);
    out.write(line, n);
    written += n;
  }
}

// Seconds the shell in the focused terminal takes to cat the big file.
double time_cat(Display *dpy, const ScriptShell &shell, int run)
{
  const std::string out = shell.dir + "/took." + std::to_string(run);
  input_type(dpy, "s=$(date +%s%N); cat " + shell.dir + "/big.txt; e=$(date +%s%N); echo $((e-s)) > " + out);
  if (!wait_until([&] { return file_read(out).find('\n') != std::string::npos; }, 600.0, 20))
    return -1;
  return atof(file_read(out).c_str()) / 1e9;
}

std::vector<pid_t> live_shells(pid_t parent, const ScriptShell &shell)
{
  return script_shell_live(shell, parent);
}

} // namespace

int main()
{
  const ScriptShell shell = prompt_shell();
  make_big_file(shell.dir + "/big.txt");

  KavlorRun run;
  TestBus bus;
  if (!bus_start(&bus))
    return 1;
  run.env = {bus_env(bus)};
  // Shown by its hotkey: --toggle would signal every kavlor on the machine.
  if (!kavlor_run_shown(&run, {"-sh", shell.path, "-fn", "Monospace 10", "-w", "800", "-h", "400",
                              "-ah", "false"}, "F12")) {
    fprintf(stderr, "bench_events: kavlor did not come up\n");
    return 1;
  }
  Display *dpy = run.x.dpy;
  wait_until([&] { return count_prefixed(shell.dir, "prompt.") == 1; }, 20.0);

  // The command as a script runs it: from its fork, once it is on the bus.
  const std::vector<std::string> cmd_env = session_env(run.x, run.home, run.env);
  wait_until([&] { return !run_capture({kavlor_path(), "--list-tabs"}, cmd_env).empty(); }, 30.0);
  std::vector<double> tab_ms, command_ms;
  for (int i = 0; i < 2 * TAB_RUNS; i++) {
    const bool by_command = i % 2 == 1;
    const int prompts = count_prefixed(shell.dir, "prompt.");
    const auto t0 = Clock::now();
    Proc command;
    if (by_command)
      command = proc_spawn({kavlor_path(), "--new-tab"}, cmd_env);
    else
      input_key(dpy, "ctrl+shift+t");
    if (!wait_until([&] { return count_prefixed(shell.dir, "prompt.") > prompts; }, 20.0, 1)) {
      fprintf(stderr, "bench_events: no prompt in the new tab\n");
      break;
    }
    (by_command ? command_ms : tab_ms)
        .push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (by_command)
      proc_wait(&command, 20.0);
    input_key(dpy, "ctrl+shift+w");
    wait_until([&] { return live_shells(run.proc.pid, shell).size() == 1; }, 20.0);
  }

  std::vector<double> kavlor_s;
  for (int i = 0; i < CAT_RUNS; i++)
    kavlor_s.push_back(time_cat(dpy, shell, i));
  input_key(dpy, "ctrl+shift+q");
  proc_wait(&run.proc, 20.0);

  // The plain window on the same display, once kavlor is gone.
  Proc plain = proc_spawn({PLAINVTE_WINDOW, shell.path}, session_env(run.x, run.home));
  const int prompts = count_prefixed(shell.dir, "prompt.");
  Window w = 0;
  const bool up = wait_until([&] {
    w = x_find_client(dpy, "PlainVte", plain.pid);
    return w && x_is_viewable(dpy, w) && x_is_inside(dpy, x_focus_window(dpy), w) &&
           count_prefixed(shell.dir, "prompt.") > prompts;
  }, 20.0, 20);
  std::vector<double> plain_s;
  if (up)
    for (int i = 0; i < CAT_RUNS; i++)
      plain_s.push_back(time_cat(dpy, shell, 10 + i));
  else
    fprintf(stderr, "bench_events: the plain terminal window did not come up\n");
  proc_kill(&plain);
  kavlor_run_stop(&run);
  bus_stop(&bus);

  const double mb = static_cast<double>(BIG_BYTES) / (1024 * 1024);
  auto print_tab = [](const char *how, const std::vector<double> &ms) {
    if (!ms.empty())
      printf("new tab to shell prompt, %s: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n",
             how, median(ms), *std::min_element(ms.begin(), ms.end()),
             *std::max_element(ms.begin(), ms.end()), ms.size());
  };
  print_tab("keymod+T", tab_ms);
  print_tab("kavlor --new-tab", command_ms);
  if (!tab_ms.empty() && !command_ms.empty())
    printf("kavlor --new-tab / keymod+T: x%.2f (target x2)\n", median(command_ms) / median(tab_ms));
  const double k = median(kavlor_s), p = median(plain_s);
  printf("cat of %.0f MB in a kavlor tab: median %.2f s (%.1f MB/s)\n", mb, k, k > 0 ? mb / k : 0);
  printf("cat of %.0f MB in a plain terminal window: median %.2f s (%.1f MB/s)\n", mb, p,
         p > 0 ? mb / p : 0);
  if (k > 0 && p > 0)
    printf("kavlor / plain time: %.2f\n", k / p);
  return 0;
}
