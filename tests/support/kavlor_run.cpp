// SPDX-License-Identifier: GPL-2.0-or-later
#include "kavlor_run.h"
#include "input.h"
#include "procfs.h"

#include <csignal>
#include <cstdio>

// The home's entries come first and DISPLAY is appended, so env_with lets any entry of `extra`,
// DISPLAY included, replace them.
std::vector<std::string> session_env(const XSession &x, const TestHome &h,
                                     const std::vector<std::string> &extra)
{
  std::vector<std::string> env = home_env(h);
  env.push_back("DISPLAY=" + x.display);
  return env_with(env, extra);
}

Proc kavlor_start(const XSession &x, const TestHome &h, const std::vector<std::string> &args,
                  const std::vector<std::string> &extra_env, const std::string &argv0)
{
  std::vector<std::string> argv = {argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  return proc_spawn(argv, session_env(x, h, extra_env));
}

// Polls every 20 ms. The condition also ends the wait when the process has gone, so a crash is
// reported at once instead of after the whole deadline.
static Window wait_window(Display *dpy, Proc *p, double timeout_s, bool listening)
{
  Window w = 0;
  const bool ended_or_found = wait_until([&] {
    if (!proc_alive(p))
      return true;
    w = x_find_client(dpy, "Kavlor", p->pid);
    return w && (!listening || procfs_hotkey_thread(p->pid) != 0);
  }, timeout_s, 20);
  // The condition holds both when the window was found and when the process ended, so liveness is
  // checked again to tell these apart. A timeout leaves ended_or_found false.
  if (ended_or_found && proc_alive(p))
    return w;
  if (proc_alive(p))
    fprintf(stderr, "kavlor did not come up in time: %s\n", proc_err(*p).c_str());
  else
    fprintf(stderr, "kavlor ended (status %d): %s\n", p->status, proc_err(*p).c_str());
  return 0;
}

Window kavlor_wait_window(Display *dpy, Proc *p, double timeout_s)
{
  return wait_window(dpy, p, timeout_s, false);
}

Window kavlor_wait_listening(Display *dpy, Proc *p, double timeout_s)
{
  return wait_window(dpy, p, timeout_s, true);
}

bool kavlor_run_setup(KavlorRun *r, const XSessionOptions &opts, const std::string &shell)
{
  home_make(&r->home, shell);
  return xsession_start(&r->x, opts);
}

bool kavlor_run_shown(KavlorRun *r, const std::vector<std::string> &args, const std::string &hotkey)
{
  if (!r->x.dpy && !xsession_start(&r->x))
    return false;
  if (r->home.dir.empty())
    home_make(&r->home, "/bin/sh");
  std::vector<std::string> all;
  if (hotkey.empty())
    all.push_back("--toggle");
  else
    all.insert(all.end(), {"-k", hotkey});
  all.insert(all.end(), args.begin(), args.end());
  r->proc = kavlor_start(r->x, r->home, all, r->env);
  // A negative value means no press was sent yet. After a press the counter climbs by one on each
  // poll that does not press again, so the next press waits until it passes 100: at least about 2
  // s at 20 ms per poll.
  int polls_since_press = -1;
  const bool up = wait_until([&] {
    r->win = x_find_client(r->x.dpy, "Kavlor", r->proc.pid);
    // The window is made just before the key is grabbed: a press that came
    // too early is repeated after a while, never while one may still act.
    if (!hotkey.empty() && r->win && !x_is_viewable(r->x.dpy, r->win) &&
        (polls_since_press < 0 || polls_since_press > 100)) {
      input_key(r->x.dpy, hotkey);
      polls_since_press = 0;
    } else if (polls_since_press >= 0) {
      polls_since_press++;
    }
    // Focus may sit on a child of the client window, hence x_is_inside rather than equality.
    return r->win && x_is_viewable(r->x.dpy, r->win) &&
           x_is_inside(r->x.dpy, x_focus_window(r->x.dpy), r->win);
  }, 20.0, 20);
  if (!up)
    fprintf(stderr, "kavlor did not come up: %s\n", proc_err(r->proc).c_str());
  return up;
}

void kavlor_run_stop(KavlorRun *r)
{
  // Its shells first: they sit in process groups of their own.
  if (r->proc.pid > 0 && proc_alive(&r->proc))
    for (pid_t child : procfs_children(r->proc.pid))
      kill(child, SIGKILL);
  // Uses proc_kill's default signal 9. kavlor ends before its X server stops, and the home goes
  // last, after nothing uses it.
  proc_kill(&r->proc);
  xsession_stop(&r->x);
  home_remove(&r->home);
}
