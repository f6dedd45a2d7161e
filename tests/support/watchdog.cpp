// SPDX-License-Identifier: GPL-2.0-or-later
#include "watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

// The time the stacks take to print (a few seconds per process) is taken
// from the test's before CTest ends it.
constexpr int kMargin = 30;

std::mutex g_lock;
std::string g_test;  // the running test, empty between tests
std::chrono::steady_clock::time_point g_since;
bool g_reported = false;

std::string first_line(const std::string &path)
{
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string command_of(const std::string &pid)
{
  std::string cmd = file_read("/proc/" + pid + "/cmdline");
  for (char &c : cmd)
    if (c == '\0') c = ' ';
  return cmd;
}

// gdb's output through a pipe: popen spawns without running our code in a
// child of a threaded process, and `timeout` bounds a gdb that got stuck.
void print_gdb(const std::string &pid)
{
  const std::string cmd = "timeout 20 gdb -batch -nx -p " + pid +
                          " -ex 'thread apply all bt 30' 2>/dev/null";
  FILE *out = popen(cmd.c_str(), "r");
  if (!out) return;
  char line[1024];
  while (fgets(line, sizeof line, out))
    if (line[0] == '#' || strncmp(line, "Thread", 6) == 0)
      fprintf(stderr, "    %s", line);
  pclose(out);
}

// The end of the file a process writes its errors to, when that is a
// file (a window manager's log): a manager that crashed says so there.
void print_log(const std::string &fd, std::vector<std::string> *shown)
{
  char path[PATH_MAX];
  const ssize_t n = readlink(fd.c_str(), path, sizeof path - 1);
  struct stat st;
  if (n <= 0 || stat(fd.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  path[n] = '\0';
  if (std::find(shown->begin(), shown->end(), path) != shown->end())
    return;
  shown->push_back(path);
  const std::string text = file_read(path);
  const size_t from = text.size() > 2000 ? text.size() - 2000 : 0;
  fprintf(stderr, "    its log %s ends:\n%s\n", path, text.substr(from).c_str());
}

void print_stacks(const std::string &test, long seconds)
{
  fprintf(stderr, "\nwatchdog: %s still runs after %ld s; its processes:\n", test.c_str(),
          seconds);
  std::vector<std::string> pids;
  if (DIR *proc = opendir("/proc")) {
    while (dirent *e = readdir(proc))
      if (std::string(e->d_name).find_first_not_of("0123456789") == std::string::npos)
        pids.push_back(e->d_name);
    closedir(proc);
  }
  const bool have_gdb = access("/usr/bin/gdb", X_OK) == 0;
  std::vector<std::string> logs_shown;
  for (const std::string &pid : pids) {
    const std::string dir = "/proc/" + pid;
    // The state letter follows the command's name in parentheses.
    const std::string stat = first_line(dir + "/stat");
    const size_t paren = stat.rfind(')');
    const std::string state = paren + 2 < stat.size() ? stat.substr(paren + 2, 1) : "?";
    fprintf(stderr, "--- %s %s\n    state %s, wchan %s, syscall %s\n", pid.c_str(),
            command_of(pid).c_str(), state.c_str(), first_line(dir + "/wchan").c_str(),
            first_line(dir + "/syscall").c_str());
    if (have_gdb)
      print_gdb(pid);
    print_log(dir + "/fd/2", &logs_shown);
  }
  fprintf(stderr, "watchdog: end of stacks\n");
  fflush(stderr);
}

void watch(long limit)
{
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string test;
    long seconds = 0;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      if (g_test.empty() || g_reported) continue;
      seconds = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::steady_clock::now() - g_since).count();
      if (seconds < limit) continue;
      test = g_test;
      g_reported = true;
    }
    print_stacks(test, seconds);
  }
}

struct Listener : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &info) override
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_test = std::string(info.test_suite_name()) + "." + info.name();
    g_since = std::chrono::steady_clock::now();
    g_reported = false;
  }
  void OnTestEnd(const testing::TestInfo &) override
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_test.clear();
  }
};

}  // namespace

void watchdog_start()
{
  const char *timeout = getenv("KV_TEST_TIMEOUT");
  const long limit = timeout ? atol(timeout) - kMargin : 0;
  if (limit <= 0) return;
  testing::UnitTest::GetInstance()->listeners().Append(new Listener);
  std::thread(watch, limit).detach();
}
