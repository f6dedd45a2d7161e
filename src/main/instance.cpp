// SPDX-License-Identifier: GPL-2.0-or-later
// One instance per display. A "--toggle" starter must be as quick as a
// signal sent by hand, so it decides before the toolkit starts: no display
// connection, no resources, no process listing. Each instance writes its
// pid (and its start time, against a reused pid) to a file named after its
// display in the user's runtime directory; starters of one display elect
// under a lock beside it.
#include "main/instance.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int PATH_SIZE = 512;

// The election lock, held by a "--toggle" start that found no instance
// until its handler is in place and its pid file written.
int lock_fd = -1;
// The files of the display this process serves, once known.
char own_key[128];
char own_dir[PATH_SIZE];

// A directory fit for the files: this user's own, no link, and nobody else
// may write to it (and so plant a file, a FIFO or a link there).
bool dir_private(const char *dir)
{
  struct stat st;
  return lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 022) == 0;
}

// The user's runtime directory when it is private; else a private one in
// the temporary directory, made for this user; else, when someone else
// took that name first, one under the user's cache directory, per host
// since a home may be shared.
bool instance_dir(char (&dir)[PATH_SIZE])
{
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && dir_private(runtime) &&
      g_strlcpy(dir, runtime, sizeof dir) < sizeof dir)
    return true;
  const unsigned uid = static_cast<unsigned>(getuid());
  if (g_snprintf(dir, sizeof dir, "%s/kavlor-%u", g_get_tmp_dir(), uid) < static_cast<int>(sizeof dir)) {
    mkdir(dir, 0700);
    if (dir_private(dir))
      return true;
  }
  char host[128] = "";
  if (gethostname(host, sizeof host - 1) != 0 || !host[0])
    g_strlcpy(host, "localhost", sizeof host);
  g_strcanon(host, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-", '_');
  if (g_snprintf(dir, sizeof dir, "%s/kavlor/%s", g_get_user_cache_dir(), host) >=
      static_cast<int>(sizeof dir))
    return false;
  g_mkdir_with_parents(dir, 0700);
  return dir_private(dir);
}

// ":0", ":0.0" and "unix:0" name one display: the key is the host (none
// for a local one) and the display number, without the screen, in
// characters fit for a file name.
void display_key(const char *name, char (&key)[128])
{
  const char *colon = strrchr(name, ':');
  char host[64] = "";
  char number[32] = "";
  if (colon) {
    g_strlcpy(host, name, MIN(sizeof host, static_cast<gsize>(colon - name) + 1));
    g_strlcpy(number, colon + 1, sizeof number);
  } else {
    g_strlcpy(number, name, sizeof number);
  }
  if (char *dot = strchr(number, '.'))
    *dot = '\0';
  if (strcmp(host, "unix") == 0)
    host[0] = '\0';
  if (host[0])
    g_snprintf(key, sizeof key, "%s_%s", host, number);
  else
    g_strlcpy(key, number, sizeof key);
  g_strcanon(key, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-", '_');
}

void file_path(char (&path)[PATH_SIZE], const char *dir, const char *key, const char *suffix)
{
  g_snprintf(path, sizeof path, "%s/kavlor-%s%s", dir, key, suffix);
}

// The display a starter aims at: the toolkit's --display option, else
// $DISPLAY; null when there is neither.
const char *display_of(int argc, char **argv)
{
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--display") == 0 && i + 1 < argc)
      return argv[i + 1];
    if (g_str_has_prefix(argv[i], "--display="))
      return argv[i] + strlen("--display=");
  }
  const char *env = getenv("DISPLAY");
  return env && env[0] ? env : nullptr;
}

// Name and start time (clock ticks after boot) from /proc/PID/stat.
bool process_stat(int pid, char (&comm)[32], unsigned long long *start)
{
  char path[64], text[1024];
  g_snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return false;
  text[n] = '\0';
  const char *open_paren = strchr(text, '(');
  const char *close_paren = strrchr(text, ')');
  if (!open_paren || !close_paren || close_paren < open_paren)
    return false;
  g_strlcpy(comm, open_paren + 1,
            MIN(sizeof comm, static_cast<gsize>(close_paren - open_paren)));
  // After the name: the state is field 3, the start time field 22.
  const char *p = close_paren + 1;
  for (int field = 3; field < 22 && p; field++)
    p = strchr(p + 1, ' ');
  if (!p)
    return false;
  *start = strtoull(p + 1, nullptr, 10);
  return true;
}

// A mask line of /proc/PID/status ("SigCgt:", "ShdPnd:"): whether SIGUSR1
// is in it. A process that is gone has none.
bool status_has_sigusr1(int pid, const char *field)
{
  char path[64];
  g_snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE *f = fopen(path, "re");
  if (!f)
    return false;
  char line[256];
  bool found = false;
  const size_t len = strlen(field);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, field, len) == 0) {
      const unsigned long long mask = strtoull(line + len, nullptr, 16);
      found = (mask >> (SIGUSR1 - 1)) & 1;
      break;
    }
  fclose(f);
  return found;
}

// The process a pid file names is still that instance: this user's, named
// kavlor, started when the file says, and taking toggle requests.
bool instance_alive(int pid, unsigned long long start)
{
  if (pid <= 0 || pid == getpid())
    return false;
  char path[64];
  g_snprintf(path, sizeof path, "/proc/%d", pid);
  struct stat st;
  char comm[32];
  unsigned long long started = 0;
  return stat(path, &st) == 0 && st.st_uid == getuid() && process_stat(pid, comm, &started) &&
         strcmp(comm, "kavlor") == 0 && started == start &&
         status_has_sigusr1(pid, "SigCgt:");
}

enum class PidFile { Missing, Unreadable, Read };

PidFile pid_file_read(const char *path, int *pid, unsigned long long *start)
{
  // Never blocks: a FIFO there is opened and found to be no file.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return errno == ENOENT ? PidFile::Missing : PidFile::Unreadable;
  char text[64];
  struct stat st;
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == getuid();
  const bool regular = ours && S_ISREG(st.st_mode);
  const ssize_t n = regular ? read(fd, text, sizeof text - 1) : 0;
  close(fd);
  if (!ours || n < 0)
    return PidFile::Unreadable;
  text[n] = '\0';
  // Anything but two numbers names no instance; the next instance's file
  // takes the place of what stands there.
  if (sscanf(text, "%d %llu", pid, start) != 2)
    *pid = 0;
  return PidFile::Read;
}

[[noreturn]] void fail(const char *message)
{
  fputs(message, stderr);
  exit(1);
}

// A running instance: its pid and its start time.
struct Instance {
  int pid;
  unsigned long long start;
};

// The live instance of the display `key`; a pid of 0 when none runs.
Instance find_in(const char *dir, const char *key)
{
  char path[PATH_SIZE];
  file_path(path, dir, key, ".pid");
  int pid = 0;
  unsigned long long start = 0;
  switch (pid_file_read(path, &pid, &start)) {
  case PidFile::Missing:
    return {0, 0};
  case PidFile::Unreadable:
    fail("error: unable to read kavlor pid\n");
  case PidFile::Read:
    break;
  }
  return instance_alive(pid, start) ? Instance{pid, start} : Instance{0, 0};
}

// Without a display to go by, the instance of this user started last.
Instance find_newest(const char *dir)
{
  DIR *d = opendir(dir);
  if (!d)
    fail("error: unable to get kavlor pid\n");
  int best = 0;
  unsigned long long best_start = 0;
  while (const dirent *e = readdir(d)) {
    if (!g_str_has_prefix(e->d_name, "kavlor-") || !g_str_has_suffix(e->d_name, ".pid"))
      continue;
    char path[PATH_SIZE];
    g_snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    int pid = 0;
    unsigned long long start = 0;
    if (pid_file_read(path, &pid, &start) == PidFile::Read && instance_alive(pid, start) &&
        (best == 0 || start > best_start)) {
      best = pid;
      best_start = start;
    }
  }
  closedir(d);
  return {best, best_start};
}

// Standard signals merge while one is pending: wait (bounded) until the
// instance has taken the one before, so that every request toggles once.
// An instance at rest takes a signal within a fraction of a millisecond:
// looked at again soon, then less often, up to the same bound of 2 s.
void wait_request_taken(int pid)
{
  const gint64 give_up = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  gulong pause = 50;
  while (status_has_sigusr1(pid, "ShdPnd:") && g_get_monotonic_time() < give_up) {
    g_usleep(pause);
    pause = std::min<gulong>(pause * 2, 1000);
  }
}

// Writes `text` to `path` whole or not at all, through a file made afresh:
// never one that stood there already.
void file_replace(const char *path, const char *text)
{
  char tmp[PATH_SIZE];
  g_snprintf(tmp, sizeof tmp, "%s.%d", path, static_cast<int>(getpid()));
  unlink(tmp);  // one a process of this pid left behind
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  const size_t len = strlen(text);
  const bool ok = write(fd, text, len) == static_cast<ssize_t>(len);
  close(fd);
  if (!ok || rename(tmp, path) != 0)
    unlink(tmp);
}

// The X time in a startup id ("..._TIME<time>"), which the instance asks
// the focus with; 0 when there is none.
guint32 startup_time(const char *id)
{
  const char *t = id ? g_strrstr(id, "_TIME") : nullptr;
  return t ? static_cast<guint32>(strtoul(t + strlen("_TIME"), nullptr, 10)) : 0;
}

// A handle on the process itself, where the kernel has them: once it is
// known to be the instance, no other process that gets its pid later can
// receive the signal. -1 without.
int pidfd_of(int pid)
{
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

bool send_toggle(int pidfd, int pid, int value)
{
#ifdef SYS_pidfd_send_signal
  if (pidfd >= 0) {
    siginfo_t info = {};
    info.si_signo = SIGUSR1;
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value.sival_int = value;
    const long sent = syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, &info, 0);
    if (sent == 0 || errno != ENOSYS)
      return sent == 0;
  }
#endif
  (void)pidfd;
  union sigval v;
  v.sival_int = value;
  return sigqueue(pid, SIGUSR1, v) == 0;
}

// Signals the instance and ends the process; returns when it is gone.
void signal_instance(Instance instance, const char *dir, const char *key)
{
  const int pid = instance.pid;
  const int pidfd = pidfd_of(pid);
  // Asked again through the handle: the pid may name another process now.
  if ((pidfd < 0 && errno != ENOSYS) || !instance_alive(pid, instance.start)) {
    if (pidfd >= 0)
      close(pidfd);
    return;
  }
  const char *id = getenv("DESKTOP_STARTUP_ID");
  wait_request_taken(pid);
  // The launcher's busy cursor ends when the instance completes this id.
  if (id && id[0] && key) {
    char path[PATH_SIZE];
    file_path(path, dir, key, ".startup");
    file_replace(path, id);
  }
  if (!send_toggle(pidfd, pid, static_cast<int>(startup_time(id)))) {
    close(pidfd);
    return;
  }
  wait_request_taken(pid);
  exit(1);
}

void lock_take(const char *dir, const char *key)
{
  char path[PATH_SIZE];
  file_path(path, dir, key, ".lock");
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0)
    return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);  // not ours: start unlocked
    return;
  }
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  lock_fd = fd;
}

bool decided;

} // namespace

void instance_toggle_early(int argc, char **argv)
{
  // The first action word decides; only "--toggle" acts here.
  const char *first = nullptr;
  for (int i = 1; i < argc && !first; i++)
    for (const char *word : {"--help", "--info", "--version", "--toggle"})
      if (strcmp(argv[i], word) == 0)
        first = word;
  if (!first || strcmp(first, "--toggle") != 0)
    return;
  decided = true;
  char dir[PATH_SIZE];
  if (!instance_dir(dir))
    fail("error: unable to get kavlor pid\n");
  const char *display = display_of(argc, argv);
  if (!display) {
    // No display to start on: only a running instance can be asked.
    if (const Instance running = find_newest(dir); running.pid)
      signal_instance(running, dir, nullptr);
    return;
  }
  char key[128];
  display_key(display, key);
  lock_take(dir, key);
  if (const Instance running = find_in(dir, key); running.pid)
    signal_instance(running, dir, key);
}

namespace {

// An instance that ends leaves no pid file naming itself behind; one that
// names a later instance stays.
void instance_unregister()
{
  if (!own_key[0])
    return;
  char path[PATH_SIZE];
  file_path(path, own_dir, own_key, ".pid");
  int pid = 0;
  unsigned long long start = 0;
  if (pid_file_read(path, &pid, &start) == PidFile::Read && pid == getpid())
    unlink(path);
}

} // namespace

void instance_register(const char *display_name)
{
  char dir[PATH_SIZE];
  if (display_name && instance_dir(dir)) {
    display_key(display_name, own_key);
    g_strlcpy(own_dir, dir, sizeof own_dir);
    char comm[32];
    unsigned long long start = 0;
    if (process_stat(getpid(), comm, &start)) {
      char path[PATH_SIZE], text[64];
      file_path(path, dir, own_key, ".pid");
      g_snprintf(text, sizeof text, "%d %llu\n", static_cast<int>(getpid()), start);
      file_replace(path, text);
      atexit(instance_unregister);
    }
  }
  instance_lock_release();
}

void instance_elect(int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    for (const char *word : {"--help", "--info", "--version"})
      if (strcmp(argv[i], word) == 0)
        return;
  const char *display = display_of(argc, argv);
  char dir[PATH_SIZE];
  if (lock_fd >= 0 || !display || !instance_dir(dir))
    return;
  char key[128];
  display_key(display, key);
  lock_take(dir, key);
}

bool instance_decided() { return decided; }
int instance_lock_fd() { return lock_fd; }

void instance_adopt(bool was_decided, int fd)
{
  decided = was_decided;
  lock_fd = fd;
}

void instance_lock_release()
{
  if (lock_fd >= 0)
    close(lock_fd);
  lock_fd = -1;
}

bool instance_take_startup_id(char *id, gsize size)
{
  if (!own_key[0])
    return false;
  char path[PATH_SIZE];
  file_path(path, own_dir, own_key, ".startup");
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat st;
  const ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()
                        ? read(fd, id, size - 1) : -1;
  close(fd);
  unlink(path);
  if (n <= 0)
    return false;
  id[n] = '\0';
  return true;
}

// For the starter's client of the session bus (client.cpp) and the
// instance's own name there.

const char *instance_display_of(int argc, char **argv)
{
  return display_of(argc, argv);
}

void instance_display_key(const char *display_name, char (&key)[128])
{
  display_key(display_name, key);
}

int instance_running(const char *key, bool elect)
{
  char dir[PATH_SIZE];
  if (!instance_dir(dir))
    fail("error: unable to get kavlor pid\n");
  if (!key)
    return find_newest(dir).pid;
  if (elect)
    lock_take(dir, key);
  return find_in(dir, key).pid;
}

double instance_age(int pid)
{
  char comm[32];
  unsigned long long start = 0;
  double uptime = 0;
  FILE *f = fopen("/proc/uptime", "re");
  const bool read = f && fscanf(f, "%lf", &uptime) == 1;
  if (f)
    fclose(f);
  if (!read || !process_stat(pid, comm, &start))
    return 0;
  return uptime - static_cast<double>(start) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

const char *instance_own_key()
{
  return own_key;
}

guint32 instance_startup_time(const char *id)
{
  return startup_time(id);
}
