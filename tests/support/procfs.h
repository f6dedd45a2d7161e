// SPDX-License-Identifier: GPL-2.0-or-later
// What /proc tells about a process and its threads: children, CPU time,
// memory, signals and where each thread sleeps.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Live processes (zombies left out) whose parent is `parent`; those in
// `except` left out too.
std::vector<pid_t> procfs_children(pid_t parent, const std::vector<pid_t> &except = {});
// Children of `parent` that ended and that it has not waited for yet.
int procfs_zombie_children(pid_t parent);
// Command lines of those children, arguments joined by blanks.
std::vector<std::string> procfs_child_cmdlines(pid_t parent);
// The environment of a process, by name; empty when it cannot be read.
std::map<std::string, std::string> procfs_environ(pid_t pid);
// False once the process has ended, zombie or reaped.
bool procfs_alive(pid_t pid);
// The working directory of the process; empty when it cannot be read.
std::string procfs_cwd(pid_t pid);

// User plus system CPU time in clock ticks; -1 when the process is gone.
long procfs_cpu_ticks(pid_t pid);
// Resident set (VmRSS) in kB; -1 when the process is gone.
long procfs_rss_kb(pid_t pid);
// Proportional set (Pss of smaps_rollup) in kB: shared pages counted by
// share; -1 when it cannot be read.
long procfs_pss_kb(pid_t pid);
// Context switches, voluntary and not, summed over the threads alive now.
long procfs_context_switches(pid_t pid);

// Whether `sig` is pending for the process (shared or main-thread set).
bool procfs_signal_pending(pid_t pid, int sig);
// Whether `sig` is in a mask line of /proc/PID/status, such as "\nSigBlk:"
// (blocked) or "\nSigCgt:" (a handler is installed).
bool procfs_signal_in(pid_t pid, const char *field, int sig);
// Sends `sig` and waits until it is no longer pending, so that a later one
// cannot merge with it: every signal sent this way reaches its handler.
bool procfs_signal_and_wait(pid_t pid, int sig, double timeout_s = 10.0);

// kavlor's hotkey listener: a thread of `pid` named "kavlor" other than
// the main one, waiting for its X connection; 0 when there is none. The
// threads a library starts (Pango's font loading while the window is
// realized) carry the process's name until they name themselves, and never
// wait in poll under it.
pid_t procfs_hotkey_thread(pid_t pid);
// Number of threads of `pid` whose name is `name`.
int procfs_threads_named(pid_t pid, const std::string &name);
// True when every thread of `pid` sleeps in poll: each has read and handled
// all it was sent.
bool procfs_idle(pid_t pid);
// Waits until `pid` is idle on several samples in a row.
bool procfs_wait_idle(pid_t pid, double timeout_s = 20.0);
// CPU time (user + system, clock ticks) and voluntary context switches of
// one thread; -1 when it cannot be read.
long procfs_thread_ticks(pid_t pid, pid_t tid);
long procfs_thread_wakeups(pid_t pid, pid_t tid);
