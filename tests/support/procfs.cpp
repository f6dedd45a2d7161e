// SPDX-License-Identifier: GPL-2.0-or-later
#include "procfs.h"
#include "harness.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <sys/syscall.h>
#include <utility>

namespace {

std::string proc_dir(pid_t pid) { return "/proc/" + std::to_string(pid); }

std::string task_dir(pid_t pid, pid_t tid)
{
  return proc_dir(pid) + "/task/" + std::to_string(tid);
}

// Fields of a stat file after the command name, which may hold blanks:
// [0] is the state, [1] the parent, [11] and [12] utime and stime.
std::vector<std::string> stat_fields(const std::string &path)
{
  // The last ')' closes the command name even when the name holds ')' itself. An unreadable or
  // vanished file has none and gives an empty vector.
  const std::string text = file_read(path);
  const size_t close = text.rfind(')');
  std::vector<std::string> out;
  if (close == std::string::npos)
    return out;
  std::istringstream in(text.substr(close + 1));
  for (std::string f; in >> f;)
    out.push_back(f);
  return out;
}

long ticks_of(const std::vector<std::string> &f)
{
  // Index 12 needs at least 13 fields. A short or empty vector, as from a process that is gone,
  // gives -1.
  return f.size() > 12 ? atol(f[11].c_str()) + atol(f[12].c_str()) : -1;
}

// Numeric entries of a /proc directory.
std::vector<pid_t> numbered(const std::string &dir)
{
  // Only the first character is checked, which skips entries such as "self" and "task". A
  // directory that cannot be opened gives an empty list.
  std::vector<pid_t> out;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return out;
  while (dirent *e = readdir(d))
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
      out.push_back(static_cast<pid_t>(atoi(e->d_name)));
  closedir(d);
  return out;
}

std::string task_comm(pid_t pid, pid_t tid)
{
  // The trailing newline is stripped so that the name compares equal to plain strings such as
  // "kavlor".
  std::string comm = file_read(task_dir(pid, tid) + "/comm");
  while (!comm.empty() && comm.back() == '\n')
    comm.pop_back();
  return comm;
}

// A blocked thread's syscall file starts with the call's number; a running
// one reads "running".
bool asleep_in_poll(pid_t pid, pid_t tid)
{
  // An unreadable file, or "running", gives false. SYS_poll is not defined on every architecture,
  // so only ppoll is tested where it is missing.
  const std::string text = file_read(task_dir(pid, tid) + "/syscall");
  if (text.empty() || text[0] < '0' || text[0] > '9')
    return false;
  const long nr = atol(text.c_str());
#ifdef SYS_poll
  if (nr == SYS_poll)
    return true;
#endif
  return nr == SYS_ppoll;
}

unsigned long long status_mask(const std::string &status, const char *field)
{
  // Callers pass the field with its leading "\n", so it matches only at a line start. A missing
  // line gives 0, which reads as no bit set.
  const size_t at = status.find(field);
  if (at == std::string::npos)
    return 0;
  return strtoull(status.c_str() + at + strlen(field), nullptr, 16);
}

// The children of `parent`, each with its state letter.
std::vector<std::pair<pid_t, std::string>> children_with_state(pid_t parent)
{
  std::vector<std::pair<pid_t, std::string>> out;
  // Every process in /proc is read. One that ends during the scan gives no fields and is skipped.
  for (pid_t pid : numbered("/proc")) {
    const auto f = stat_fields(proc_dir(pid) + "/stat");
    if (f.size() > 1 && atoi(f[1].c_str()) == parent)
      out.emplace_back(pid, f[0]);
  }
  return out;
}

} // namespace

std::vector<pid_t> procfs_children(pid_t parent, const std::vector<pid_t> &except)
{
  std::vector<pid_t> out;
  for (const auto &[pid, state] : children_with_state(parent))
    if (state != "Z" && std::find(except.begin(), except.end(), pid) == except.end())
      out.push_back(pid);
  return out;
}

int procfs_zombie_children(pid_t parent)
{
  int n = 0;
  for (const auto &[pid, state] : children_with_state(parent))
    n += state == "Z";
  return n;
}

std::vector<std::string> procfs_child_cmdlines(pid_t parent)
{
  std::vector<std::string> out;
  for (pid_t pid : procfs_children(parent)) {
    std::string cmdline = file_read(proc_dir(pid) + "/cmdline");
    // NUL separators become blanks and the blank left by the final NUL is dropped, so
    // "sh\0-c\0x\0" becomes "sh -c x".
    for (char &c : cmdline)
      if (c == '\0')
        c = ' ';
    while (!cmdline.empty() && cmdline.back() == ' ')
      cmdline.pop_back();
    out.push_back(cmdline);
  }
  return out;
}

bool procfs_alive(pid_t pid)
{
  const auto f = stat_fields(proc_dir(pid) + "/stat");
  // No fields means the process is gone; "Z" means it is a zombie.
  return !f.empty() && f[0] != "Z";
}

long procfs_cpu_ticks(pid_t pid) { return ticks_of(stat_fields(proc_dir(pid) + "/stat")); }

long procfs_rss_kb(pid_t pid)
{
  const std::string status = file_read(proc_dir(pid) + "/status");
  // The 7 skips "\nVmRSS:". atol then skips the blanks and stops at " kB". The 5 below is likewise
  // the length of "\nPss:".
  const size_t at = status.find("\nVmRSS:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 7);
}

long procfs_pss_kb(pid_t pid)
{
  const std::string rollup = file_read(proc_dir(pid) + "/smaps_rollup");
  const size_t at = rollup.find("\nPss:");
  return at == std::string::npos ? -1 : atol(rollup.c_str() + at + 5);
}

long procfs_context_switches(pid_t pid)
{
  long sum = 0;
  // A thread that ends during the loop reads as empty and adds nothing.
  for (pid_t tid : numbered(proc_dir(pid) + "/task")) {
    std::istringstream in(file_read(task_dir(pid, tid) + "/status"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        sum += atol(line.c_str() + line.find(':') + 1);
  }
  return sum;
}

bool procfs_signal_pending(pid_t pid, int sig)
{
  const std::string status = file_read(proc_dir(pid) + "/status");
  // Signal 1 is bit 0, so signal 10 tests 0x200. Both the thread's own set and the shared set are
  // checked.
  const unsigned long long bit = 1ULL << (sig - 1);
  return ((status_mask(status, "\nSigPnd:") | status_mask(status, "\nShdPnd:")) & bit) != 0;
}

bool procfs_signal_in(pid_t pid, const char *field, int sig)
{
  const std::string status = file_read(proc_dir(pid) + "/status");
  return (status_mask(status, field) & (1ULL << (sig - 1))) != 0;
}

bool procfs_signal_and_wait(pid_t pid, int sig, double timeout_s)
{
  // The one before may still be on its way in.
  if (!wait_until([&] { return !procfs_signal_pending(pid, sig); }, timeout_s, 0))
    return false;
  if (kill(pid, sig) != 0)
    return false;
  return wait_until([&] { return !procfs_signal_pending(pid, sig); }, timeout_s, 0);
}

pid_t procfs_hotkey_thread(pid_t pid)
{
  // tid == pid is the main thread and is skipped.
  for (pid_t tid : numbered(proc_dir(pid) + "/task"))
    if (tid != pid && task_comm(pid, tid) == "kavlor" && asleep_in_poll(pid, tid))
      return tid;
  return 0;
}

int procfs_threads_named(pid_t pid, const std::string &name)
{
  int n = 0;
  for (pid_t tid : numbered(proc_dir(pid) + "/task"))
    n += task_comm(pid, tid) == name;
  return n;
}

bool procfs_idle(pid_t pid)
{
  // A process that is gone has no tasks and counts as not idle.
  const auto all = numbered(proc_dir(pid) + "/task");
  if (all.empty())
    return false;
  for (pid_t tid : all)
    if (!asleep_in_poll(pid, tid))
      return false;
  return true;
}

bool procfs_wait_idle(pid_t pid, double timeout_s)
{
  // Any busy sample resets the streak, so this needs 5 idle samples in a row, about 100 ms at 20
  // ms apart.
  int streak = 0;
  return wait_until([&] {
    streak = procfs_idle(pid) ? streak + 1 : 0;
    return streak >= 5;
  }, timeout_s, 20);
}

long procfs_thread_ticks(pid_t pid, pid_t tid)
{
  return ticks_of(stat_fields(task_dir(pid, tid) + "/stat"));
}

long procfs_thread_wakeups(pid_t pid, pid_t tid)
{
  std::istringstream in(file_read(task_dir(pid, tid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      return atol(line.c_str() + sizeof("voluntary_ctxt_switches:") - 1);
  return -1;
}

std::map<std::string, std::string> procfs_environ(pid_t pid)
{
  std::map<std::string, std::string> env;
  const std::string text = file_read("/proc/" + std::to_string(pid) + "/environ");
  // The last entry may lack its NUL, so the end of the text closes it. Entries without '=' are
  // skipped, and a repeated name keeps the later value.
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string entry = text.substr(start, end - start);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos)
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::string procfs_cwd(pid_t pid)
{
  char dir[4096];
  // readlink adds no NUL, so n gives the length. A result that fills the buffer may be cut short
  // and gives "".
  const ssize_t n = readlink((proc_dir(pid) + "/cwd").c_str(), dir, sizeof dir);
  return n > 0 && static_cast<size_t>(n) < sizeof dir ? std::string(dir, static_cast<size_t>(n)) : "";
}
