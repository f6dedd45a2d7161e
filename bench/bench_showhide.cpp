// SPDX-License-Identifier: GPL-2.0-or-later
// Figures for the drop-down beside a floor, a bare window with one terminal
// run at the same time on the same display: start-up (exec until viewable
// and focused); show (SIGUSR1 and hotkey) until viewable and focused, hide
// until unmapped, both from the events our connection reads and, as the
// user and the outside tools see it, by asking the server; kavlor on a
// session bus beside one without; the toggle command and --show/--hide
// beside kill -USR1; memory with one terminal and per added tab; idle
// context switches with ten tabs shown and hidden beside the floor's.
// Arguments are handed to every kavlor started (bench_showhide -r tabs:
// with its session kept).
#include "bus.h"
#include "harness.h"
#include "kavlor_run.h"
#include "procfs.h"
#include "xwindows.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0, Clock::time_point t)
{
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Reads events until `match` accepts one; the time it was read, or none.
bool wait_event(Display *d, const std::function<bool(const XEvent &)> &match,
                Clock::time_point *when, double timeout_s = 20.0)
{
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (match(e)) {
        *when = Clock::now();
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left.count()));
  }
}

void drain(Display *d)
{
  XSync(d, False);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
  }
}

bool is_focus_in(const XEvent &e, Window w)
{
  return e.type == FocusIn && e.xfocus.window == w && e.xfocus.detail != NotifyPointer;
}

struct Figures {
  std::vector<double> v;
  double median()
  {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

// Asks the server, as a user's tools see it, until `done` holds: a pause
// between round trips, as the outside tools make. A client that asks
// without pause takes a core and floods the server, and on a machine of
// two cores the subject, the window manager and the server then wait for
// the CPU more than for each other: the subject's own share drowns and
// every ratio comes out near 1.
bool poll_until(const std::function<bool()> &done, Clock::time_point *when, double timeout_s = 20.0)
{
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
  while (Clock::now() < deadline) {
    if (done()) {
      *when = Clock::now();
      return true;
    }
    usleep(100);
  }
  return false;
}

// One start of `argv` (kavlor --toggle, or the floor with --shown) from
// fork until a window of its is viewable and holds the focus, asked of
// the server as above; the new top-levels are learnt from events.
bool startup_once(XSession &s, const TestHome &h, const std::vector<std::string> &argv,
                  double *focus_ms)
{
  Display *d = s.dpy;
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  drain(d);
  std::vector<Window> created;
  Clock::time_point t_focus;
  const std::vector<std::string> env = session_env(s, h);
  const auto t0 = Clock::now();
  Proc k = proc_spawn(argv, env);
  const bool ok = poll_until([&] {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == CreateNotify && e.xcreatewindow.parent == root &&
          !e.xcreatewindow.override_redirect)
        created.push_back(e.xcreatewindow.window);
    }
    for (Window w : created) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && x_has_focus(d, w))
        return true;
    }
    return false;
  }, &t_focus);
  XSelectInput(d, root, NoEventMask);
  drain(d);
  proc_kill(&k);
  if (!ok)
    return false;
  *focus_ms = ms_since(t0, t_focus);
  return true;
}

// Who is toggled and how: by SIGUSR1, or by a hotkey (key not 0) pressed
// with XTest on our own connection.
struct Subject {
  const char *name;
  pid_t pid;
  Window w;
  KeyCode key;
  Figures show_map, show_focus, hide;
  // When set, the trigger is this command run through sh -c with `env`;
  // the hide's own command when that is set too.
  std::string command;
  std::vector<std::string> env;
  std::string hide_command = {};
};

// Shell commands still to be reaped once their effect is seen.
std::vector<Proc> commands;

void reap_commands()
{
  for (Proc &p : commands)
    proc_wait(&p, 20.0);
  commands.clear();
}

void trigger(Display *d, const Subject &s, bool hiding)
{
  if (!s.command.empty()) {
    const std::string &command = hiding && !s.hide_command.empty() ? s.hide_command : s.command;
    commands.push_back(proc_spawn({"/bin/sh", "-c", command}, s.env));
  } else if (s.key) {
    const KeyCode key = s.key;
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    XFlush(d);
  } else {
    kill(s.pid, SIGUSR1);
  }
}

// Lets the subject finish with what it was sent before the next figure.
void settle(Display *d, const Subject &s)
{
  reap_commands();
  x_settle(d, s.w);
  if (s.key)
    procfs_wait_idle(s.pid);
}

// One show and one hide of a hidden window; false when an event was missed.
bool cycle(Display *d, Subject *s, bool keep)
{
  drain(d);
  Clock::time_point t_map = {}, t_focus;
  bool mapped = false;
  auto t0 = Clock::now();
  trigger(d, *s, false);
  if (!wait_event(d, [&](const XEvent &e) {
        if (e.type == MapNotify && e.xmap.window == s->w && !mapped) {
          mapped = true;
          t_map = Clock::now();
        }
        return mapped && is_focus_in(e, s->w);
      }, &t_focus))
    return false;
  if (keep) {
    s->show_map.v.push_back(ms_since(t0, t_map));
    s->show_focus.v.push_back(ms_since(t0, t_focus));
  }
  settle(d, *s);

  drain(d);
  Clock::time_point t_hide;
  t0 = Clock::now();
  trigger(d, *s, true);
  if (!wait_event(d, [&](const XEvent &e) {
        return e.type == UnmapNotify && e.xunmap.window == s->w && !e.xunmap.send_event;
      }, &t_hide))
    return false;
  if (keep)
    s->hide.v.push_back(ms_since(t0, t_hide));
  settle(d, *s);
  return true;
}

constexpr int kBatches = 6, kPerBatch = 6, kStarts = 10;

// Seen from outside, as a user or a test script sees it: a client that
// selects no events fires the trigger and asks the server, round trip
// after round trip, until the window is viewable and holds the focus (or,
// for a hide, is no longer viewable).
bool polled_state(Display *p, Window w, bool want_shown)
{
  XWindowAttributes a;
  if (!XGetWindowAttributes(p, w, &a))
    return false;
  if (!want_shown)
    return a.map_state != IsViewable;
  if (a.map_state != IsViewable)
    return false;
  return x_has_focus(p, w);
}

bool poll_state(Display *p, Window w, bool want_shown, Clock::time_point *when)
{
  return poll_until([&] { return polled_state(p, w, want_shown); }, when);
}

bool cycle_polled(Display *d, Display *p, Subject *s, bool keep)
{
  Clock::time_point t;
  auto t0 = Clock::now();
  trigger(p, *s, false);
  if (!poll_state(p, s->w, true, &t))
    return false;
  if (keep)
    s->show_focus.v.push_back(ms_since(t0, t));
  settle(d, *s);
  t0 = Clock::now();
  trigger(p, *s, true);
  if (!poll_state(p, s->w, false, &t))
    return false;
  if (keep)
    s->hide.v.push_back(ms_since(t0, t));
  settle(d, *s);
  return true;
}

bool measure_polled(Display *d, Display *p, std::vector<Subject *> subjects)
{
  for (Subject *s : subjects) {
    settle(d, *s);
    if (!cycle_polled(d, p, s, false))
      return false;
  }
  for (int b = 0; b < kBatches; b++)
    for (size_t j = 0; j < subjects.size(); j++) {
      Subject *s = subjects[(b + j) % subjects.size()];
      for (int i = 0; i < kPerBatch; i++)
        if (!cycle_polled(d, p, s, true)) {
          fprintf(stderr, "bench_showhide: %s: polled toggle %d of batch %d not seen\n", s->name,
                  i, b);
          return false;
        }
    }
  return true;
}

// Spread of a figure over the batches: the lowest and highest batch median.
void print_spread(const char *what, const Subject &s, const Figures Subject::*f)
{
  const std::vector<double> &v = (s.*f).v;
  const size_t per = v.size() / kBatches;
  if (per == 0)
    return;
  double lo = 1e9, hi = 0;
  for (int b = 0; b < kBatches; b++) {
    Figures batch;
    // Figures are stored in the order taken: batch b holds [b*per, (b+1)*per).
    batch.v.assign(v.begin() + b * per, v.begin() + (b + 1) * per);
    const double m = batch.median();
    lo = std::min(lo, m);
    hi = std::max(hi, m);
  }
  printf("    %-26s %-16s batch medians %.2f to %.2f ms\n", s.name, what, lo, hi);
}

// The part of the hotkey path that is the server's and not kavlor's: from
// the XTest press to the KeyPress of a key grabbed on a connection of ours.
struct KeyDelivery {
  Display *grabber = nullptr;
  KeyCode key = 0;
  Figures ms;
};

bool key_delivery_open(KeyDelivery *k, const std::string &display)
{
  k->grabber = XOpenDisplay(display.c_str());
  if (!k->grabber)
    return false;
  k->key = XKeysymToKeycode(k->grabber, XK_F10);
  XGrabKey(k->grabber, k->key, 0, DefaultRootWindow(k->grabber), True, GrabModeAsync,
           GrabModeAsync);
  XSync(k->grabber, False);
  return true;
}

void key_delivery_once(Display *d, KeyDelivery *k)
{
  drain(k->grabber);
  Clock::time_point t;
  const auto t0 = Clock::now();
  XTestFakeKeyEvent(d, k->key, True, 0);
  XTestFakeKeyEvent(d, k->key, False, 0);
  XFlush(d);
  if (wait_event(k->grabber, [&](const XEvent &e) { return e.type == KeyPress; }, &t, 10.0))
    k->ms.v.push_back(ms_since(t0, t));
  XSync(d, False);
  drain(k->grabber);
}

// Batches of each subject in turn, the order rotating from batch to batch,
// so that load on the machine falls on all of them alike.
bool measure(Display *d, std::vector<Subject *> subjects, KeyDelivery *delivery = nullptr)
{
  for (Subject *s : subjects) {
    XSelectInput(d, s->w, StructureNotifyMask | FocusChangeMask);
    settle(d, *s);
    // The first show also has the window manager take the window in.
    if (!cycle(d, s, false)) {
      fprintf(stderr, "bench_showhide: %s: first show/hide not seen\n", s->name);
      return false;
    }
  }
  for (int b = 0; b < kBatches; b++)
    for (size_t j = 0; j < subjects.size(); j++) {
      Subject *s = subjects[(b + j) % subjects.size()];
      for (int i = 0; i < kPerBatch; i++)
        if (!cycle(d, s, true)) {
          fprintf(stderr, "bench_showhide: %s: toggle %d of batch %d not seen\n", s->name, i, b);
          return false;
        }
    }
  for (int b = 0; delivery && b < kBatches; b++)
    for (int i = 0; i < kPerBatch; i++)
      key_delivery_once(d, delivery);
  for (Subject *s : subjects)
    XSelectInput(d, s->w, NoEventMask);
  drain(d);
  return true;
}

// The machine's load, printed with the figures: under a load above its
// cores every ratio drifts towards 1 and single figures swing widely.
void print_load(const char *when)
{
  printf("load average %s: %s", when, file_read("/proc/loadavg").c_str());
}

void print_ratio_row(const char *what, double floor, const std::vector<double> &others)
{
  printf("  %-28s %8.2f ms", what, floor);
  for (double v : others)
    printf("   %8.2f ms (x%.2f)", v, floor > 0 ? v / floor : 0.0);
  printf("\n");
}

void print_table(const char *title, Subject &floor, const std::vector<Subject *> &others,
                 const char *target)
{
  printf("%s, %d batches of %d toggles, medians:\n", title, kBatches, kPerBatch);
  printf("  %-28s %11s", "", floor.name);
  for (const Subject *s : others)
    printf("   %19s", s->name);
  printf("\n");
  auto row = [&](const char *what, Figures Subject::*f) {
    std::vector<double> v;
    for (Subject *s : others)
      v.push_back((s->*f).median());
    print_ratio_row(what, (floor.*f).median(), v);
  };
  row("show -> mapped", &Subject::show_map);
  row("show -> viewable and focused", &Subject::show_focus);
  row("hide -> unmapped", &Subject::hide);
  printf("  (target %s)\n", target);
}

} // namespace

int main(int argc, char **argv)
{
  harness_isolate_pids(argc, argv);  // --toggle must see only our kavlor
  const std::vector<std::string> extra(argv + 1, argv + argc);
  std::string extra_text;
  for (const std::string &a : extra)
    extra_text += " " + a;

  XSession s;
  if (!xsession_start(&s)) {
    fprintf(stderr, "bench_showhide: no X session\n");
    return 1;
  }
  TestHome h;
  home_make(&h, "/bin/sh");
  Display *d = s.dpy;
  printf("kavlor show/hide under Xvfb with openbox (%s%s)\n", kavlor_path().c_str(),
         extra_text.c_str());
  printf("beside the floor: %s, one terminal, shown and hidden on SIGUSR1 with the bare calls\n",
         FLOOR_WINDOW);
  print_load("at the start");

  // Start-up first, while no other kavlor runs for --toggle to find.
  Figures start_focus[2];
  // Each with its key grabbed, as users start them and as the outside
  // tools do: kavlor's key needs a connection of its own.
  std::vector<std::string> start_argv[2] = {{FLOOR_WINDOW, "/bin/sh", "--shown", "--key"},
                                            {kavlor_path(), "--toggle", "-k", "F12"}};
  start_argv[1].insert(start_argv[1].end(), extra.begin(), extra.end());
  for (int run = 0; run < 2 * kStarts; run++) {
    const int who = run % 2;
    double focus_ms;
    if (startup_once(s, h, start_argv[who], &focus_ms)) {
      start_focus[who].v.push_back(focus_ms);
    } else {
      fprintf(stderr, "bench_showhide: start-up run %d saw no focused window\n", run);
    }
  }

  // kavlor on a session bus of its own, and beside it one without a bus:
  // the bus must add nothing to a show or a hide. The one without comes
  // first, so that the pid file names the other for --toggle.
  TestBus bus;
  if (!bus_start(&bus))
    return 1;
  Proc fl = proc_spawn({FLOOR_WINDOW, "/bin/sh", "--key"}, session_env(s, h));
  Proc k0 = kavlor_start(s, h, extra);
  const Window w0 = kavlor_wait_window(d, &k0);
  std::vector<std::string> kavlor_args = {"-k", "F12"};
  kavlor_args.insert(kavlor_args.end(), extra.begin(), extra.end());
  Proc k = kavlor_start(s, h, kavlor_args, {bus_env(bus)});
  Window fw = 0;
  wait_until([&] { return (fw = x_find_client(d, "FloorWindow", fl.pid)) != 0; }, 20.0, 20);
  const Window w = kavlor_wait_window(d, &k);
  const std::vector<std::string> on_bus = {bus_env(bus)};
  const bool named = wait_until([&] {
    return run_capture({kavlor_path(), "--list-tabs"}, session_env(s, h, on_bus)).size() > 0;
  }, 30.0);
  if (!w || !w0 || !fw || !named || !procfs_wait_idle(k.pid) || !procfs_wait_idle(k0.pid) ||
      !procfs_wait_idle(fl.pid)) {
    fprintf(stderr, "bench_showhide: no kavlor or floor window\n%s%s", proc_err(k).c_str(),
            proc_err(fl).c_str());
    return 1;
  }
  Subject floor = {"floor", fl.pid, fw, 0, {}, {}, {}, {}, {}};
  Subject floor_key = {"floor hotkey", fl.pid, fw, XKeysymToKeycode(d, XK_F11), {}, {}, {}, {}, {}};
  Subject by_signal = {"kavlor SIGUSR1", k.pid, w, 0, {}, {}, {}, {}, {}};
  Subject by_key = {"kavlor hotkey", k.pid, w, XKeysymToKeycode(d, XK_F12), {}, {}, {}, {}, {}};
  Subject no_bus = {"kavlor SIGUSR1, no bus", k0.pid, w0, 0, {}, {}, {}, {}, {}};
  KeyDelivery delivery;
  if (!key_delivery_open(&delivery, s.display) ||
      !measure(d, {&floor, &by_signal, &by_key, &floor_key, &no_bus}, &delivery))
    return 1;
  print_table("show/hide, both on one display", floor, {&by_signal, &by_key, &floor_key},
              "x1.05 of the floor");
  printf("  kavlor on a session bus beside kavlor without one, both by SIGUSR1:\n");
  printf("  %-28s %11s   %19s\n", "", "no bus", "on the bus");
  print_ratio_row("show -> viewable and focused", no_bus.show_focus.median(),
                  {by_signal.show_focus.median()});
  print_ratio_row("hide -> unmapped", no_bus.hide.median(), {by_signal.hide.median()});
  printf("  (target x1.00: the bus adds nothing)\n");
  printf("  kavlor hotkey beside the floor's own hotkey (F11 grabbed in its main loop):\n");
  print_ratio_row("show -> viewable and focused", floor_key.show_focus.median(),
                  {by_key.show_focus.median()});
  print_ratio_row("hide -> unmapped", floor_key.hide.median(), {by_key.hide.median()});
  printf("  key press delivered by the server to a grab of ours (XTest to KeyPress): %.2f ms\n"
         "  (part of each hotkey figure and of none of the floor's)\n",
         delivery.ms.median());

  // The same from outside, polled by a client of its own, and the toggle
  // command beside the floor's own command, kill -USR1, both through sh.
  Display *poller = XOpenDisplay(s.display.c_str());
  const std::vector<std::string> cmd_env = session_env(s, h, on_bus);
  Subject o_floor = {"floor", fl.pid, fw, 0, {}, {}, {}, {}, {}};
  Subject o_signal = {"kavlor SIGUSR1", k.pid, w, 0, {}, {}, {}, {}, {}};
  Subject o_key = {"kavlor hotkey", k.pid, w, by_key.key, {}, {}, {}, {}, {}};
  Subject o_floor_key = {"floor hotkey", fl.pid, fw, floor_key.key, {}, {}, {}, {}, {}};
  Subject o_floor_cmd = {"sh -c kill -USR1 floor", fl.pid, fw, 0, {}, {}, {},
                        "kill -USR1 " + std::to_string(fl.pid), cmd_env};
  Subject o_toggle = {"sh -c kavlor --toggle", k.pid, w, 0, {}, {}, {},
                      "exec " + kavlor_path() + " --toggle", cmd_env};
  if (!poller || !measure_polled(d, poller, {&o_floor, &o_signal, &o_key, &o_floor_key,
                                             &o_floor_cmd, &o_toggle}))
    return 1;
  printf("seen from outside (a client that fires the trigger and polls the server until\n"
         "viewable and focused, or unmapped), %d batches of %d toggles, medians:\n",
         kBatches, kPerBatch);
  printf("  %-28s %11s   %19s\n", "", "floor", "kavlor SIGUSR1");
  print_ratio_row("show -> viewable and focused", o_floor.show_focus.median(),
                  {o_signal.show_focus.median()});
  print_ratio_row("hide -> unmapped", o_floor.hide.median(), {o_signal.hide.median()});
  printf("  %-28s %11s   %19s\n", "", "floor hotkey", "kavlor hotkey");
  print_ratio_row("show -> viewable and focused", o_floor_key.show_focus.median(),
                  {o_key.show_focus.median()});
  print_ratio_row("hide -> unmapped", o_floor_key.hide.median(), {o_key.hide.median()});
  printf("  %-28s %11s   %19s\n", "", "kill -USR1 floor", "kavlor --toggle");
  print_ratio_row("show -> viewable and focused", o_floor_cmd.show_focus.median(),
                  {o_toggle.show_focus.median()});
  print_ratio_row("hide -> unmapped", o_floor_cmd.hide.median(), {o_toggle.hide.median()});
  printf("  (target x1.05 of the floor)\n");
  for (const Subject *o : {&o_floor, &o_signal, &o_floor_key, &o_key, &o_floor_cmd, &o_toggle})
    print_spread("show", *o, &Subject::show_focus);

  // The toggle command, and --show then --hide over the bus, against a
  // signal sent by hand, all through sh -c, to the same instance.
  Subject by_kill = {"sh -c kill -USR1", k.pid, w, 0, {}, {}, {},
                     "kill -USR1 " + std::to_string(k.pid), cmd_env};
  Subject by_toggle = {"sh -c kavlor --toggle", k.pid, w, 0, {}, {}, {},
                       "exec " + kavlor_path() + " --toggle", cmd_env};
  Subject by_show = {"kavlor --show/--hide", k.pid, w, 0, {}, {}, {},
                     "exec " + kavlor_path() + " --show", cmd_env,
                     "exec " + kavlor_path() + " --hide"};
  if (!measure(d, {&by_kill, &by_toggle, &by_show}))
    return 1;
  print_table("the toggle command and --show/--hide beside kill -USR1, same instance", by_kill,
              {&by_toggle, &by_show}, "x3 of kill -USR1");
  for (const Subject *o : {&by_kill, &by_toggle, &by_show}) {
    print_spread("show", *o, &Subject::show_map);
    print_spread("hide", *o, &Subject::hide);
  }
  if (access("/usr/bin/guake", X_OK) == 0)
    printf("  (guake is installed; not measured here)\n");

  // Both shown, one terminal each.
  long rss[2], pss[2];
  const Subject *shown[2] = {&floor, &by_signal};
  for (int i = 0; i < 2; i++) {
    kill(shown[i]->pid, SIGUSR1);
    wait_until([&] { return x_shown_and_focused(d, shown[i]->w); }, 20.0);
    x_settle(d, shown[i]->w);
    rss[i] = procfs_rss_kb(shown[i]->pid);
    pss[i] = procfs_pss_kb(shown[i]->pid);
    kill(shown[i]->pid, SIGUSR1);
    wait_until([&] { return !x_is_viewable(d, shown[i]->w); }, 20.0);
  }
  printf("memory, one terminal, shown:   %11s   %19s\n", "floor", "kavlor");
  printf("  %-28s %8.1f MiB   %8.1f MiB (%+.1f MiB, target +1 MiB)\n", "resident (VmRSS)",
         rss[0] / 1024.0, rss[1] / 1024.0, (rss[1] - rss[0]) / 1024.0);
  printf("  %-28s %8.1f MiB   %8.1f MiB (%+.1f MiB)\n", "proportional (Pss)", pss[0] / 1024.0,
         pss[1] / 1024.0, (pss[1] - pss[0]) / 1024.0);
  printf("start-up: exec until viewable and focused, seen from outside, medians of %zu each:\n",
         start_focus[0].v.size());
  print_ratio_row("exec -> viewable and focused", start_focus[0].median(),
                  {start_focus[1].median()});
  printf("  (floor_window --shown --key, kavlor --toggle -k F12; target x1.05 of the floor)\n");

  // The same toggles with the tab split in four: nothing of a split may
  // weigh on the show path.
  kill(k.pid, SIGUSR1);
  wait_until([&] { return x_shown_and_focused(d, w); }, 20.0);
  x_settle(d, w);
  for (const char *key : {"ctrl+shift+e", "ctrl+shift+o", "ctrl+shift+Left", "ctrl+shift+o"})
    run_capture({"xdotool", "key", key}, {"DISPLAY=" + s.display});
  const bool four = wait_until([&] { return procfs_children(k.pid).size() == 4; }, 30.0);
  x_settle(d, w);
  kill(k.pid, SIGUSR1);
  wait_until([&] { return !x_is_viewable(d, w); }, 20.0);
  Subject floor_split = {"floor", fl.pid, fw, 0, {}, {}, {}, {}, {}};
  Subject split = {"kavlor split in four", k.pid, w, 0, {}, {}, {}, {}, {}};
  if (!four) {
    fprintf(stderr, "bench_showhide: the tab was not split in four\n");
  } else if (measure(d, {&floor_split, &split})) {
    print_table("show/hide with the tab split in four (SIGUSR1)", floor_split, {&split},
                "the ratio of kavlor SIGUSR1 unsplit above");
    printf("  ratio to the floor, unsplit then split in four:\n");
    print_ratio_row("show -> viewable and focused", by_signal.show_focus.median() /
                        floor.show_focus.median(),
                    {split.show_focus.median() / floor_split.show_focus.median()});
    print_ratio_row("hide -> unmapped", by_signal.hide.median() / floor.hide.median(),
                    {split.hide.median() / floor_split.hide.median()});
    printf("  (the two columns are ratios, not ms)\n");
  }
  // Back to one pane for the figures below.
  kill(k.pid, SIGUSR1);
  wait_until([&] { return x_shown_and_focused(d, w); }, 20.0);
  for (int i = 0; four && i < 3; i++)
    run_capture({"xdotool", "key", "ctrl+shift+w"}, {"DISPLAY=" + s.display});
  wait_until([&] { return procfs_children(k.pid).size() == 1; }, 30.0);
  kill(k.pid, SIGUSR1);
  wait_until([&] { return !x_is_viewable(d, w); }, 20.0);
  proc_kill(&k0);

  // Ten tabs through the new-tab accelerator, shown.
  kill(k.pid, SIGUSR1);
  wait_until([&] { return x_shown_and_focused(d, w); }, 20.0);
  x_settle(d, w);
  for (int i = 0; i < 9; i++)
    run_capture({"xdotool", "key", "ctrl+shift+t"}, {"DISPLAY=" + s.display});
  const bool ten = wait_until([&] { return procfs_children(k.pid).size() >= 10; }, 30.0);
  x_settle(d, w);
  const long rss_ten = procfs_rss_kb(k.pid);
  printf("  %-28s %8.1f MiB   (%s), each added tab %+.2f MiB\n", "kavlor, ten tabs",
         rss_ten / 1024.0, ten ? "10 shells running" : "fewer than 10 shells started",
         (rss_ten - rss[1]) / 1024.0 / 9);

  // Idle: no input, no output, kavlor's ten tabs beside the floor's one
  // terminal, each shown, then hidden; taken in turn over the same span.
  const long hz = sysconf(_SC_CLK_TCK);
  constexpr int kIdleSeconds = 10;
  struct Idle {
    long switches = 0, ticks = 0;
  };
  auto idle = [&](const Subject &who) {
    x_settle(d, who.w);
    Idle i = {-procfs_context_switches(who.pid), -procfs_cpu_ticks(who.pid)};
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));  // the measuring span
    i.switches += procfs_context_switches(who.pid);
    i.ticks += procfs_cpu_ticks(who.pid);
    return i;
  };
  Idle idle_shown[2], idle_hidden[2];
  const Subject *idlers[2] = {&floor, &by_signal};
  for (int i = 0; i < 2; i++) {
    const Subject &who = *idlers[i];
    if (!x_is_viewable(d, who.w)) {
      kill(who.pid, SIGUSR1);
      wait_until([&] { return x_shown_and_focused(d, who.w); }, 20.0);
    }
    idle_shown[i] = idle(who);
    kill(who.pid, SIGUSR1);
    wait_until([&] { return !x_is_viewable(d, who.w); }, 20.0);
    idle_hidden[i] = idle(who);
  }
  printf("idle over %d s, context switches of all threads (CPU ms):\n", kIdleSeconds);
  printf("  %-28s %11s   %19s\n", "", "floor", "kavlor, ten tabs");
  auto idle_row = [&](const char *what, const Idle *v) {
    printf("  %-28s %5ld (%5.1f)   %12ld (%5.1f)   (target: the floor's)\n", what,
           v[0].switches, v[0].ticks * 1000.0 / hz, v[1].switches, v[1].ticks * 1000.0 / hz);
  };
  idle_row("shown", idle_shown);
  idle_row("hidden", idle_hidden);
  proc_kill(&fl);

  proc_kill(&k);
  xsession_stop(&s);
  bus_stop(&bus);

  // The same without a window manager: what is left is the programs' own part.
  XSessionOptions bare;
  bare.window_manager = false;
  XSession b;
  if (xsession_start(&b, bare)) {
    Proc fb = proc_spawn({FLOOR_WINDOW, "/bin/sh"}, session_env(b, h));
    Proc kb = kavlor_start(b, h, {});
    Window fwb = 0;
    wait_until([&] { return (fwb = x_find_client(b.dpy, "FloorWindow", fb.pid)) != 0; }, 20.0, 20);
    const Window wb = kavlor_wait_window(b.dpy, &kb);
    Subject floor_b = {"floor", fb.pid, fwb, 0, {}, {}, {}, {}, {}};
    Subject signal_b = {"kavlor SIGUSR1", kb.pid, wb, 0, {}, {}, {}, {}, {}};
    if (wb && fwb && measure(b.dpy, {&floor_b, &signal_b}))
      print_table("without a window manager (the programs' own share)", floor_b, {&signal_b}, "-");
    proc_kill(&fb);
    proc_kill(&kb);
    xsession_stop(&b);
  }
  print_load("at the end");
  home_remove(&h);
  return 0;
}
