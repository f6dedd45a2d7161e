// SPDX-License-Identifier: GPL-2.0-or-later
// Pty plumbing. The terminal library reads its pty a few kilobytes per
// processing tick, which holds a busy program to half a megabyte a second;
// fed the same bytes it parses them ten times as fast. So the terminal gets
// no pty of its own: kavlor reads the master and feeds the terminal, one
// batch per tick, sized so that a tick leaves the main loop time for the
// window, and writes the terminal's "commit" (all it would send) to the
// master itself.
#include "term/pty.h"
#include "config/config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// What the terminal has been given to parse in one tick, all terminals
// together, follows the time its ticks take: a tick should take about
// TICK_TARGET_US, leaving the rest of the library's tick interval to the
// window, the keys and the hotkey.
constexpr gint64 TICK_TARGET_US = 20000;
// While the user waits on the window, ticks are kept to this, and the
// terminals out of sight get the least.
constexpr gint64 WAITING_TICK_US = 4000;
constexpr gint64 USER_WAITS_US = 150000;
constexpr size_t BATCH_START = 64 * 1024;
constexpr size_t BATCH_MIN = 4 * 1024;
constexpr size_t BATCH_MAX = 2 * 1024 * 1024;
// A batch that changes nothing on screen gives no sign that it was parsed;
// the next one may go after this long.
constexpr gint64 UNSEEN_BATCH_US = 50000;
// Answers to queries that the program does not read pile up; past this,
// its output is not read until it reads them.
constexpr size_t ANSWERS_MAX = 256 * 1024;
// Input waiting to be written gathers in pieces of about this size.
constexpr size_t OUT_PIECE = 64 * 1024;
// How far back among the newest sources the library's tick is looked for.
constexpr guint SOURCES_SCANNED = 64;

constexpr char PTY_KEY[] = "kv-pty";
constexpr char HANDLERS_KEY[] = "kv-pty-handlers";

struct Outgoing {
  std::string bytes;
  bool answer;  // the terminal's own answer, not the user's input
};

struct Pty {
  VteTerminal *terminal;  // null once closed
  VtePty *vte_pty;        // the library's, when it keeps login records
  int fd;                 // the master
  GSource *source;
  gpointer fd_tag;        // the fd in the source, null while nothing is wanted
  GIOCondition watched;
  std::string read;       // read from the program, not yet fed
  size_t fed;             // fed, not yet seen parsed
  gint64 fed_at;
  bool busy;              // the last batch was as large as allowed
  bool hung_up;           // no program holds the pty's other side
  std::deque<Outgoing> out;
  size_t out_offset;      // written of out.front()
  size_t answers;         // answer bytes in `out`
  glong rows, columns;    // as the program was last told
  guint child_watch;
  PtyExitFunc on_exit;
};

struct PtySource {
  GSource source;
  Pty *pty;
};

// What the child needs to take the pty's other side as its terminal.
struct PtyChild {
  VtePty *vte_pty;  // the library's, or null for kavlor's own
  int master;
  char slave[128];  // kavlor's own only
};

// In the child, between fork and exec: async-signal-safe calls only.
void pty_child_setup(gpointer data)
{
  const auto *c = static_cast<const PtyChild *>(data);
  if (c->vte_pty) {
    vte_pty_child_setup(c->vte_pty);
    return;
  }
  // A session leader's first terminal opened becomes its controlling one.
  setsid();
  const int fd = open(c->slave, O_RDWR);
  if (fd < 0)
    _exit(127);
  ioctl(fd, TIOCSCTTY, 0);
  for (int i = STDIN_FILENO; i <= STDERR_FILENO; i++)
    if (dup2(fd, i) != i)
      _exit(127);
  if (fd > STDERR_FILENO)
    close(fd);
  // What kavlor ignores or handles, its programs get as usual.
  for (int sig = 1; sig < NSIG; sig++)
    if (sig != SIGKILL && sig != SIGSTOP)
      signal(sig, SIG_DFL);
}

// The open ptys, for the shares of a tick.
std::vector<Pty *> open_ptys;
size_t batch_budget = BATCH_START;

// The last tick in which terminals reported their batches parsed: when the
// main loop woke for it, and what it parsed in how long.
struct Tick {
  gint64 woke;
  size_t bytes;
  gint64 took;
};
Tick tick;

// When the main loop last woke up, from the check of a source that is never
// ready; the main thread writes it outside the GDK lock, hence atomic.
std::atomic<gint64> loop_woke{0};

gboolean pty_note_wake(GSource *)
{
  loop_woke.store(g_get_monotonic_time(), std::memory_order_relaxed);
  return FALSE;
}

GSourceFuncs wake_funcs = {nullptr, pty_note_wake, nullptr, nullptr, nullptr, nullptr};

void pty_watch_wakes()
{
  static GSource *wakes;
  if (wakes)
    return;
  wakes = g_source_new(&wake_funcs, sizeof(GSource));
  // Checked before any other source of the iteration.
  g_source_set_priority(wakes, G_PRIORITY_HIGH);
  g_source_attach(wakes, nullptr);
}

// A tick that parsed at least a quarter of the budget tells the rate; less
// says more about the tick's fixed costs than about parsing.
void pty_learn(const Tick &t)
{
  if (t.took <= 0 || t.bytes < batch_budget / 4)
    return;
  const double per_us = static_cast<double>(t.bytes) / static_cast<double>(t.took);
  const double wanted = per_us * static_cast<double>(TICK_TARGET_US);
  const double next = (static_cast<double>(batch_budget) + wanted) / 2;
  batch_budget = static_cast<size_t>(std::clamp(next, static_cast<double>(BATCH_MIN),
                                                static_cast<double>(BATCH_MAX)));
}

// When the user last typed, pasted or toggled the window.
gint64 user_waited;

bool pty_user_waits()
{
  return g_get_monotonic_time() - user_waited < USER_WAITS_US;
}

// The library's processing tick, a GLib timeout, as seen from inside it:
// the library says a batch is parsed only from there. After each run the
// tick waits its whole interval, however much is fed meanwhile.
GSource *lib_tick;
guint lib_tick_id;

// The function a timeout calls.
GSourceFunc pty_timeout_func(GSource *source)
{
  if (source->source_funcs != &g_timeout_funcs || !source->callback_funcs)
    return nullptr;
  GSourceFunc func = nullptr;
  gpointer data = nullptr;
  source->callback_funcs->get(source->callback_data, source, &func, &data);
  return func;
}

// The id the next source of the main context gets: ids are handed out in
// turn.
guint pty_next_source_id()
{
  GSource *probe = g_idle_source_new();
  const guint id = g_source_attach(probe, nullptr);
  g_source_destroy(probe);
  g_source_unref(probe);
  return id + 1;
}

// Which functions the tick's timeouts call, as seen from their runs.
GSourceFunc tick_funcs[4];

bool pty_is_tick_func(GSourceFunc func)
{
  return func && std::find(std::begin(tick_funcs), std::end(tick_funcs), func) !=
                     std::end(tick_funcs);
}

void pty_set_tick(GSource *source)
{
  if (lib_tick)
    g_source_unref(lib_tick);
  lib_tick = g_source_ref(source);
  lib_tick_id = g_source_get_id(source);
}

void pty_note_tick()
{
  GSource *current = g_main_current_source();
  const GSourceFunc func = current ? pty_timeout_func(current) : nullptr;
  if (!func || current == lib_tick)
    return;
  pty_set_tick(current);
  if (pty_is_tick_func(func))
    return;
  for (GSourceFunc &slot : tick_funcs)
    if (!slot) {
      slot = func;
      break;
    }
}

bool pty_tick_alive()
{
  return lib_tick && !g_source_is_destroyed(lib_tick);
}

// A terminal never drawn makes its tick anew after each run, as one of a
// few timeouts in turn: when the one learned is gone, the newest source
// made since that calls one of the tick's functions is the tick now.
void pty_find_tick()
{
  const guint next = pty_next_source_id();
  for (guint id = next - 1; id > lib_tick_id && id + SOURCES_SCANNED >= next; id--) {
    GSource *source = g_main_context_find_source_by_id(nullptr, id);
    if (source && pty_is_tick_func(pty_timeout_func(source))) {
      pty_set_tick(source);
      return;
    }
  }
}

// A timeout's expiry is its ready time: a batch fed brings the library's
// next tick forward to now.
void pty_hurry_tick()
{
  if (!pty_tick_alive())
    pty_find_tick();
  if (pty_tick_alive())
    g_source_set_ready_time(lib_tick, 0);
}

// A terminal's part of the budget: busy terminals share it evenly.
size_t pty_share(const Pty *p)
{
  size_t budget = batch_budget;
  if (pty_user_waits()) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(p->terminal)))
      return BATCH_MIN;
    budget = budget * WAITING_TICK_US / TICK_TARGET_US;
  }
  size_t busy = 0;
  for (const Pty *other : open_ptys)
    busy += other->busy;
  return std::max(BATCH_MIN, budget / std::max<size_t>(busy, 1));
}

Pty *pty_of(VteTerminal *terminal)
{
  return static_cast<Pty *>(g_object_get_data(G_OBJECT(terminal), PTY_KEY));
}

// Polls the master for what can be done now: reading while the batch has
// room, writing while input waits. Nothing wanted, no poll: a hung-up
// master would report its hang-up to every poll.
void pty_update_watch(Pty *p)
{
  int wanted = 0;
  if (!p->hung_up) {
    if (p->read.size() < pty_share(p) && p->answers <= ANSWERS_MAX)
      wanted |= G_IO_IN;
    if (!p->out.empty())
      wanted |= G_IO_OUT;
  }
  const auto cond = static_cast<GIOCondition>(wanted);
  if (cond == p->watched && (p->fd_tag != nullptr) == (wanted != 0))
    return;
  p->watched = cond;
  if (!wanted) {
    if (p->fd_tag)
      g_source_remove_unix_fd(p->source, p->fd_tag);
    p->fd_tag = nullptr;
  } else if (p->fd_tag) {
    g_source_modify_unix_fd(p->source, p->fd_tag, cond);
  } else {
    p->fd_tag = g_source_add_unix_fd(p->source, p->fd, cond);
  }
}

// Once a batch is parsed the next may go at once; until then, the batch
// unseen goes by after a while.
void pty_update_ready_time(Pty *p)
{
  if (p->fed)
    g_source_set_ready_time(p->source, p->fed_at + UNSEEN_BATCH_US);
  else
    g_source_set_ready_time(p->source, p->read.empty() ? -1 : 0);
}

void pty_hang_up(Pty *p)
{
  p->hung_up = true;
  p->out.clear();
  p->out_offset = 0;
  p->answers = 0;
}

void pty_read(Pty *p)
{
  static char chunk[64 * 1024];
  const size_t share = pty_share(p);
  while (p->read.size() < share) {
    const ssize_t n = read(p->fd, chunk, std::min(sizeof chunk, share - p->read.size()));
    if (n > 0) {
      p->read.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // Linux says EIO, others end of file, once no program holds the pty.
    if (n == 0 || errno != EAGAIN)
      pty_hang_up(p);
    return;
  }
}

void pty_write(Pty *p)
{
  while (!p->out.empty()) {
    Outgoing &front = p->out.front();
    const size_t left = front.bytes.size() - p->out_offset;
    const ssize_t n = write(p->fd, front.bytes.data() + p->out_offset, left);
    if (n < 0 && errno == EINTR)
      continue;
    if ((n < 0 && errno == EAGAIN) || n == 0)
      return;
    if (n < 0) {
      pty_hang_up(p);
      return;
    }
    p->out_offset += static_cast<size_t>(n);
    if (front.answer)
      p->answers -= static_cast<size_t>(n);
    if (p->out_offset == front.bytes.size()) {
      p->out.pop_front();
      p->out_offset = 0;
    }
  }
}

void pty_feed(Pty *p)
{
  p->busy = p->read.size() >= pty_share(p);
  p->fed = p->read.size();
  p->fed_at = g_get_monotonic_time();
  vte_terminal_feed(p->terminal, p->read.data(), static_cast<glong>(p->read.size()));
  p->read.clear();
  // Only a program held back by the terminal waits for it: one that keeps
  // up with the terminal is better gathered by the tick's pause into
  // batches worth a tick's fixed costs.
  if (p->busy && !pty_user_waits())
    pty_hurry_tick();
}

// A plain GLib source: the lock is taken here.
gboolean pty_dispatch(GSource *source, GSourceFunc, gpointer)
{
  Pty *p = reinterpret_cast<PtySource *>(source)->pty;
  gdk_threads_enter();
  const GIOCondition events =
      p->fd_tag ? g_source_query_unix_fd(source, p->fd_tag) : static_cast<GIOCondition>(0);
  // A hang-up shows in the next write or read.
  if (events & (G_IO_OUT | G_IO_HUP | G_IO_ERR))
    pty_write(p);
  if (events & (G_IO_IN | G_IO_HUP | G_IO_ERR))
    pty_read(p);
  if (p->fed && g_get_monotonic_time() >= p->fed_at + UNSEEN_BATCH_US)
    p->fed = 0;
  if (!p->fed && !p->read.empty())
    pty_feed(p);
  if (!p->fed)
    p->busy = false;
  pty_update_watch(p);
  pty_update_ready_time(p);
  gdk_threads_leave();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs pty_source_funcs = {nullptr, nullptr, pty_dispatch, nullptr, nullptr, nullptr};

void pty_set_size(int master, glong rows, glong columns)
{
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(std::clamp<glong>(rows, 1, USHRT_MAX));
  size.ws_col = static_cast<unsigned short>(std::clamp<glong>(columns, 1, USHRT_MAX));
  ioctl(master, TIOCSWINSZ, &size);
}

// The program learns the terminal's size whenever it changes: a resize of
// the window, fullscreen, a zoom, or the library's own resizing.
void pty_sync_size(Pty *p)
{
  const glong rows = vte_terminal_get_row_count(p->terminal);
  const glong columns = vte_terminal_get_column_count(p->terminal);
  if (rows == p->rows && columns == p->columns)
    return;
  p->rows = rows;
  p->columns = columns;
  pty_set_size(p->fd, rows, columns);
}

// Emitted by the library at the end of a processing tick, with the lock.
void pty_on_parsed(VteTerminal *terminal, gpointer)
{
  Pty *p = pty_of(terminal);
  if (!p)
    return;
  pty_sync_size(p);
  pty_note_tick();
  if (!p->fed)
    return;
  const gint64 now = g_get_monotonic_time();
  const gint64 woke = loop_woke.load(std::memory_order_relaxed);
  if (woke != tick.woke) {
    pty_learn(tick);
    tick = {woke, 0, 0};
  }
  tick.bytes += p->fed;
  tick.took = now - woke;
  p->fed = 0;
  pty_update_watch(p);
  pty_update_ready_time(p);
}

void pty_on_size_allocate(GtkWidget *terminal, GtkAllocation *, gpointer)
{
  if (Pty *p = pty_of(VTE_TERMINAL(terminal)))
    pty_sync_size(p);
}

// All the terminal sends to its program. Input of the user comes with an
// event of the toolkit; what comes without one is the terminal answering
// the program.
void pty_on_commit(VteTerminal *terminal, gchar *text, guint size, gpointer)
{
  Pty *p = pty_of(terminal);
  if (!p || p->hung_up || size == 0)
    return;
  GdkEvent *event = gtk_get_current_event();
  const bool answer = event == nullptr;
  if (event)
    gdk_event_free(event);
  // Answers come a few bytes each: they join the last piece not yet begun.
  if (p->out.size() > 1 && p->out.back().answer == answer && p->out.back().bytes.size() < OUT_PIECE)
    p->out.back().bytes.append(text, size);
  else
    p->out.push_back({std::string(text, size), answer});
  if (answer)
    p->answers += size;
  else
    pty_make_way();
  pty_write(p);
  pty_update_watch(p);
}

void pty_connect(VteTerminal *terminal)
{
  if (g_object_get_data(G_OBJECT(terminal), HANDLERS_KEY))
    return;
  g_object_set_data(G_OBJECT(terminal), HANDLERS_KEY, GINT_TO_POINTER(1));
  g_signal_connect(terminal, "contents-changed", G_CALLBACK(pty_on_parsed), nullptr);
  g_signal_connect(terminal, "commit", G_CALLBACK(pty_on_commit), nullptr);
  g_signal_connect_after(terminal, "size-allocate", G_CALLBACK(pty_on_size_allocate), nullptr);
}

void pty_free(Pty *p)
{
  delete p;
}

// A plain GLib child watch: the lock is taken here.
void pty_child_exited(GPid pid, gint status, gpointer data)
{
  auto *p = static_cast<Pty *>(data);
  g_spawn_close_pid(pid);
  gdk_threads_enter();
  p->child_watch = 0;
  if (p->terminal)
    p->on_exit(p->terminal, status);  // may close the pty, and free it
  else
    pty_free(p);
  gdk_threads_leave();
}

// A pty of kavlor's own: the library's leaves the name of its other side
// behind, a kilobyte for every tab ever opened.
bool pty_open_own(PtyChild *c)
{
  c->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (c->master < 0)
    return false;
  if (grantpt(c->master) == 0 && unlockpt(c->master) == 0 &&
      ptsname_r(c->master, c->slave, sizeof c->slave) == 0)
    return true;
  const int saved = errno;
  close(c->master);
  errno = saved;
  return false;
}

// Login records are the library's to ask for, where it was built with its
// helper; elsewhere, and when the helper fails, the pty is kavlor's own, as
// the library's own fallback would be, without records.
bool pty_open(PtyChild *c, GError **error)
{
  c->vte_pty = vte_pty_new(static_cast<VtePtyFlags>(VTE_PTY_DEFAULT | VTE_PTY_NO_FALLBACK), nullptr);
  if (c->vte_pty) {
    vte_pty_set_term(c->vte_pty, settings_get_emulation());
    c->master = vte_pty_get_fd(c->vte_pty);
    return true;
  }
  if (pty_open_own(c))
    return true;
  const int saved = errno;
  g_set_error(error, G_IO_ERROR, g_io_error_from_errno(saved), "cannot open a pty: %s",
              g_strerror(saved));
  return false;
}

void pty_drop_master(VtePty *vte_pty, int master)
{
  if (vte_pty)
    g_object_unref(vte_pty);  // closes the master
  else
    close(master);
}

} // namespace

void pty_make_way()
{
  user_waited = g_get_monotonic_time();
}

void pty_close(VteTerminal *terminal)
{
  Pty *p = pty_of(terminal);
  if (!p)
    return;
  g_object_set_data(G_OBJECT(terminal), PTY_KEY, nullptr);
  p->terminal = nullptr;
  open_ptys.erase(std::find(open_ptys.begin(), open_ptys.end(), p));
  g_source_destroy(p->source);
  g_source_unref(p->source);
  p->source = nullptr;
  pty_drop_master(p->vte_pty, p->fd);
  p->vte_pty = nullptr;
  p->fd = -1;
  p->read.clear();
  p->out.clear();
  if (!p->child_watch)
    pty_free(p);
}

bool pty_spawn(VteTerminal *terminal, char **argv, const char *dir, PtyExitFunc on_exit,
               GPid *pid, GError **error)
{
  pty_close(terminal);
  PtyChild child{};
  if (!pty_open(&child, error))
    return false;
  // The program's first look at its size is the terminal's.
  const glong rows = vte_terminal_get_row_count(terminal);
  const glong columns = vte_terminal_get_column_count(terminal);
  pty_set_size(child.master, rows, columns);
  gchar **envv = g_environ_setenv(g_get_environ(), "TERM", settings_get_emulation(), TRUE);
  const GSpawnFlags flags = static_cast<GSpawnFlags>(
      G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  const bool started =
      g_spawn_async(dir, argv, envv, flags, pty_child_setup, &child, pid, error);
  g_strfreev(envv);
  if (!started) {
    pty_drop_master(child.vte_pty, child.master);
    return false;
  }
  pty_watch_wakes();
  pty_connect(terminal);
  auto *p = new Pty{};
  p->terminal = terminal;
  p->vte_pty = child.vte_pty;
  p->fd = child.master;
  p->rows = rows;
  p->columns = columns;
  p->on_exit = on_exit;
  fcntl(p->fd, F_SETFL, fcntl(p->fd, F_GETFL) | O_NONBLOCK);
  p->source = g_source_new(&pty_source_funcs, sizeof(PtySource));
  reinterpret_cast<PtySource *>(p->source)->pty = p;
  // The library parses a batch at the priority of X events, as soon as it
  // can: the next batch waits until the toolkit has done its sizing and
  // drawing, which would starve behind back-to-back ticks.
  g_source_set_priority(p->source, G_PRIORITY_DEFAULT_IDLE);
  g_source_attach(p->source, nullptr);
  open_ptys.push_back(p);
  g_object_set_data(G_OBJECT(terminal), PTY_KEY, p);
  pty_update_watch(p);
  p->child_watch = g_child_watch_add(*pid, pty_child_exited, p);
  return true;
}
