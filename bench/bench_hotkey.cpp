// SPDX-License-Identifier: GPL-2.0-or-later
// Hotkey latency and idle cost: key presses sent with XTest from our own
// connection, the results seen as X events on that connection.
//   press -> window mapped, press -> window focused, press -> window unmapped
//   (median and worst of 20), then the CPU time and wakeups of kavlor and of
//   its listener thread while it sits hidden.
#include "harness.h"
#include "kavlor_run.h"
#include "procfs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 20;

double ms_since(Clock::time_point t0)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Reads events until one satisfies `match`; the time it was read, in ms
// after t0, or -1 after the deadline.
double wait_event(Display *dpy, Clock::time_point t0, const std::function<bool(const XEvent &)> &match,
                  double timeout_ms = 10000)
{
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (match(ev))
        return ms_since(t0);
    }
    const double left = timeout_ms - ms_since(t0);
    if (left <= 0)
      return -1;
    pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left) + 1);
  }
}

void drain(Display *dpy)
{
  XSync(dpy, False);
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
  }
}

Clock::time_point press(Display *dpy, KeyCode code)
{
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XFlush(dpy);
  return Clock::now();
}

// Focus arriving in the window or below it, not the passing focus events
// of a keyboard grab.
bool focus_in(const XEvent &ev, Window w)
{
  return ev.type == FocusIn && ev.xfocus.window == w && ev.xfocus.mode != NotifyGrab &&
         ev.xfocus.mode != NotifyUngrab && ev.xfocus.detail != NotifyPointer &&
         ev.xfocus.detail != NotifyPointerRoot && ev.xfocus.detail != NotifyDetailNone;
}

struct Stats {
  double median, worst;
};

Stats stats(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

long process_ticks(pid_t pid)
{
  const std::string stat = file_read("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  long total = 0;
  for (int i = 3; i <= 15 && in >> field; i++)
    if (i == 14 || i == 15)
      total += atol(field.c_str());
  return total;
}

} // namespace

int main()
{
  XSession x;
  if (!xsession_start(&x))
    return 1;
  Display *dpy = x.dpy;
  int ev_base, err_base, major, minor;
  if (!XTestQueryExtension(dpy, &ev_base, &err_base, &major, &minor)) {
    fprintf(stderr, "bench_hotkey: no XTest on the server\n");
    xsession_stop(&x);
    return 1;
  }
  TestHome home;
  home_make(&home);
  Proc p = kavlor_start(x, home, {"-k", "F12"});

  const Window w = kavlor_wait_listening(dpy, &p);
  // Idle, the listener waits in poll, which tells it from other threads.
  const bool idle = w && procfs_wait_idle(p.pid);
  const pid_t listener = idle ? procfs_hotkey_thread(p.pid) : 0;
  int rc = 0;
  if (!listener) {
    fprintf(stderr, "bench_hotkey: kavlor did not come up\n%s", proc_err(p).c_str());
    rc = 1;
  } else {
    const KeyCode f12 = XKeysymToKeycode(dpy, XK_F12);
    XSelectInput(dpy, w, StructureNotifyMask | FocusChangeMask);
    std::vector<double> mapped, focused, hidden;
    // One cycle first: the first show also has the window manager take the
    // window in.
    for (int i = -1; i < kRuns && rc == 0; i++) {
      drain(dpy);
      Clock::time_point t0 = press(dpy, f12);
      const double t_map = wait_event(dpy, t0, [&](const XEvent &ev) {
        return ev.type == MapNotify && ev.xmap.window == w;
      });
      const double t_focus = wait_event(dpy, t0, [&](const XEvent &ev) { return focus_in(ev, w); });
      procfs_wait_idle(p.pid);
      drain(dpy);
      t0 = press(dpy, f12);
      const double t_hide = wait_event(dpy, t0, [&](const XEvent &ev) {
        return ev.type == UnmapNotify && ev.xunmap.window == w;
      });
      procfs_wait_idle(p.pid);
      if (t_map < 0 || t_focus < 0 || t_hide < 0) {
        fprintf(stderr, "bench_hotkey: no answer to a press (run %d)\n", i);
        rc = 1;
      } else if (i >= 0) {
        mapped.push_back(t_map);
        focused.push_back(t_focus);
        hidden.push_back(t_hide);
      }
    }
    if (rc == 0) {
      const Stats m = stats(mapped), f = stats(focused), h = stats(hidden);
      printf("hotkey press -> window mapped:   median %.2f ms, worst %.2f ms (%d runs)\n",
             m.median, m.worst, kRuns);
      printf("hotkey press -> window focused:  median %.2f ms, worst %.2f ms (target 3 ms)\n",
             f.median, f.worst);
      printf("hotkey press -> window hidden:   median %.2f ms, worst %.2f ms (target 1 ms)\n",
             h.median, h.worst);

      // Idle, hidden: the listener must sleep in the server's read, not poll.
      procfs_wait_idle(p.pid);
      const long proc0 = process_ticks(p.pid);
      const long thr0 = procfs_thread_ticks(p.pid, listener);
      const long wake0 = procfs_thread_wakeups(p.pid, listener);
      const double seconds = 5.0;
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const double elapsed = ms_since(t0) / 1000.0;
      const long proc1 = process_ticks(p.pid);
      const long thr1 = procfs_thread_ticks(p.pid, listener);
      const long wake1 = procfs_thread_wakeups(p.pid, listener);
      const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
      printf("idle %.1f s, hidden: kavlor cpu %ld ticks (%.2f%%), listener cpu %ld ticks, "
             "listener wakeups %ld (target 0)\n",
             elapsed, proc1 - proc0, 100.0 * (proc1 - proc0) / hz / elapsed, thr1 - thr0,
             wake1 - wake0);
    }
  }
  proc_kill(&p);
  xsession_stop(&x);
  home_remove(&home);
  return rc;
}
