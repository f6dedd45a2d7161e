// SPDX-License-Identifier: GPL-2.0-or-later
// The session of a display: read once at the start and rebuilt, then kept
// current in its file until the run ends.
#include "session/session.h"
#include "session/format.h"
#include "config/config.h"
#include "gptr.h"
#include "main/instance.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/panes.h"
#include "term/term.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <glib-unix.h>
#include <vte/vte.h>

namespace {

// After a change or a hide: soon, and once for a burst of them.
constexpr guint SAVE_DELAY_MS = 300;
// While shown: the X server's end gives no warning.
constexpr guint SAVE_PERIOD_S = 5;
// Reading a long scrollback takes milliseconds: while shown, a terminal's
// text is read again once it has been quiet a moment, or after a while.
constexpr gint64 TEXT_QUIET_US = 2 * G_USEC_PER_SEC;
constexpr gint64 TEXT_STALE_US = 60 * G_USEC_PER_SEC;
constexpr char TEXT_KEY[] = "kv-session-text";  // on a terminal: its ShownText

// Why a save comes: the periodic one while shown, a change or a hide, or
// the end of the run, which waits for the file.
enum class SaveWhy { period, change, end };

// The main thread's, under the GDK lock.
struct SessionState {
  std::string dir;        // the folder of the file
  std::string name;       // the file's name in it
  bool started;           // the start went through: the file may be written
  bool left_alone;        // the file found at the start was refused: this run writes none
  bool too_large_warned;
  guint save_timer;
  guint period_timer;
  std::string last_body;  // of the snapshot handed over last
  long long last_saved;
};
SessionState state;

// One file's worth, handed to the writer, and what became of it.
struct Snapshot {
  std::string dir, name, text;
  bool ok;
  std::string why;
};

// The main thread's too. At most one snapshot is with the writer at a
// time; a newer one waits here for it, and replaces an older one that was
// waiting, so the file never goes back to an older state.
struct WriterState {
  GThreadPool *pool;
  bool busy;                          // a snapshot is with the writer
  std::unique_ptr<Snapshot> waiting;  // the next one
  bool failing;                       // reported; a success ends it
};
WriterState writer;

bool write_whole(int fd, const std::string &text)
{
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder, made when missing and for this user alone; -1 with the
// reason when it cannot be.
int folder_open(const std::string &dir, std::string *why)
{
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    *why = g_strerror(errno);
    return -1;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *why = g_strerror(errno);
    if (fd >= 0)
      close(fd);
    return -1;
  }
  if (st.st_uid != getuid() || ((st.st_mode & 077) && fchmod(fd, 0700) != 0)) {
    *why = st.st_uid != getuid() ? "the folder belongs to another user" : g_strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Whole or not at all: a new file renamed over the old one once it is on
// the disk.
bool file_write(const Snapshot &s, std::string *why)
{
  const int dir = folder_open(s.dir, why);
  if (dir < 0)
    return false;
  const std::string temp = s.name + ".new";
  unlinkat(dir, temp.c_str(), 0);
  const int fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The mode whatever the umask.
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && write_whole(fd, s.text) && fdatasync(fd) == 0;
  int error = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && renameat(dir, temp.c_str(), dir, s.name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    *why = g_strerror(error);
    unlinkat(dir, temp.c_str(), 0);
  }
  close(dir);
  return ok;
}

void write_report(Snapshot &s)
{
  if (s.ok) {
    writer.failing = false;
  } else if (!writer.failing) {
    writer.failing = true;
    fprintf(stderr, "warning: the session can't be saved in '%s': %s\n", s.dir.c_str(), s.why.c_str());
  }
}

void writer_hand(std::unique_ptr<Snapshot> s);

// Back on the main thread, under the lock: the writer is free again.
gboolean on_written(gpointer data)
{
  std::unique_ptr<Snapshot> s(static_cast<Snapshot *>(data));
  writer.busy = false;
  write_report(*s);
  if (writer.waiting)
    writer_hand(std::move(writer.waiting));
  return FALSE;
}

// The writer's thread touches its snapshot alone.
void writer_run(gpointer data, gpointer)
{
  auto *s = static_cast<Snapshot *>(data);
  s->ok = file_write(*s, &s->why);
  gdk_threads_add_idle(on_written, s);
}

void writer_hand(std::unique_ptr<Snapshot> s)
{
  if (writer.busy) {
    writer.waiting = std::move(s);
    return;
  }
  if (!writer.pool)
    writer.pool = g_thread_pool_new(writer_run, nullptr, 1, FALSE, nullptr);
  writer.busy = true;
  g_thread_pool_push(writer.pool, s.release(), nullptr);
}

// The run ends: the snapshot with the writer is let finish, since it
// would otherwise rename its file over this one; the one waiting is
// older than this one.
void writer_write_now(Snapshot &s)
{
  if (writer.pool) {
    g_thread_pool_free(writer.pool, TRUE, TRUE);
    writer.pool = nullptr;
  }
  writer.waiting.reset();
  s.ok = file_write(s, &s.why);
  write_report(s);
}

gboolean every_cell(VteTerminal *, glong, glong, gpointer)
{
  return TRUE;
}

// The last lines of the text, within the budget, from the start of a line.
std::string within(const std::string &text, size_t budget)
{
  if (text.size() <= budget)
    return text;
  const size_t cut = text.find('\n', text.size() - budget);
  return cut == std::string::npos ? "" : text.substr(cut + 1);
}

// The last lines the terminal shows, at most `lines` of them and `budget`
// bytes, as plain text.
std::string terminal_text(VteTerminal *terminal, size_t budget)
{
  const long lines = settings_get_lines();
  GtkAdjustment *adjustment = vte_terminal_get_adjustment(terminal);
  const glong end = static_cast<glong>(gtk_adjustment_get_upper(adjustment));
  const glong columns = vte_terminal_get_column_count(terminal);
  // Rows are at least lines: no more of them than the lines wanted.
  const glong first = MAX(static_cast<glong>(gtk_adjustment_get_lower(adjustment)), end - lines);
  if (lines <= 0 || budget == 0 || end <= first || columns <= 0)
    return "";
  GCharPtr raw(vte_terminal_get_text_range(terminal, first, 0, end - 1, columns - 1, every_cell,
                                           nullptr, nullptr));
  std::string text = session_plain_text(raw ? raw.get() : "");
  // No blank rows below the last line.
  text.erase(text.find_last_not_of(" \t\n") + 1);
  // The last `lines` lines; a row that wrapped made one line of several.
  size_t from = text.size();
  for (long n = 0; n < lines && from != std::string::npos && from > 0; n++)
    from = text.rfind('\n', from - 1);
  if (from != std::string::npos && from < text.size())
    text.erase(0, from + 1);
  return within(text, budget);
}

// What a terminal showed when it was last read.
struct ShownText {
  std::string text;
  bool changed;   // since then
  gint64 change;  // when it last changed
  gint64 read;
};

void on_contents_changed(VteTerminal *, gpointer data)
{
  auto *shown = static_cast<ShownText *>(data);
  shown->changed = true;
  shown->change = g_get_monotonic_time();
}

std::string shown_text(VteTerminal *terminal, size_t budget, SaveWhy why)
{
  auto *shown = static_cast<ShownText *>(g_object_get_data(G_OBJECT(terminal), TEXT_KEY));
  if (!shown) {
    shown = new ShownText{"", true, 0, 0};
    g_object_set_data_full(G_OBJECT(terminal), TEXT_KEY, shown,
                           [](gpointer data) { delete static_cast<ShownText *>(data); });
    g_signal_connect(terminal, "contents-changed", G_CALLBACK(on_contents_changed), shown);
  }
  const gint64 now = g_get_monotonic_time();
  if (shown->changed && (why != SaveWhy::period || now - shown->change >= TEXT_QUIET_US ||
                         now - shown->read >= TEXT_STALE_US)) {
    shown->text = terminal_text(terminal, budget);
    shown->changed = false;
    shown->read = now;
  }
  return within(shown->text, budget);
}

SessionNodeKind node_kind(PaneKind kind)
{
  return kind == PANE_SPLIT_H ? SESSION_SPLIT_H : kind == PANE_SPLIT_V ? SESSION_SPLIT_V : SESSION_LEAF;
}

PaneKind pane_kind(SessionNodeKind kind)
{
  return kind == SESSION_SPLIT_H ? PANE_SPLIT_H : kind == SESSION_SPLIT_V ? PANE_SPLIT_V : PANE_LEAF;
}

// The window as it is now; false when it is more than a session keeps.
bool session_collect(Session *s, SaveWhy why)
{
  GtkNotebook *notebook = GTK_NOTEBOOK(mainwindow.notebook);
  const int pages = gtk_notebook_get_n_pages(notebook);
  if (pages < 1 || pages > SESSION_TABS_MAX)
    return false;
  *s = Session{0, MAX(gtk_notebook_get_current_page(notebook), 0), term_zoom_size(), {}};
  std::vector<std::vector<PaneNode>> layouts;
  size_t all_leaves = 0;
  for (int i = 0; i < pages; i++) {
    layouts.push_back(panes_layout(i));
    int leaves = 0;
    for (const PaneNode &node : layouts.back())
      leaves += node.kind == PANE_LEAF;
    if (leaves < 1 || leaves > SESSION_LEAVES_MAX)
      return false;
    all_leaves += static_cast<size_t>(leaves);
  }
  const bool with_text = settings_get_restore() == RESTORE_TEXT;
  const size_t budget = with_text ? SESSION_TEXT_MAX / all_leaves : 0;
  for (int i = 0; i < pages; i++) {
    SessionTab tab = {"", 0, {}};
    bool named = false;
    const char *label = mainwindow_tab_text(i, &named);
    if (label && named && session_name_ok(label))
      tab.name = label;
    GtkWidget *focused = mainwindow_terminal_at(i);
    int leaf = 0;
    for (const PaneNode &pane : layouts[static_cast<size_t>(i)]) {
      SessionNode node = {node_kind(pane.kind), pane.share, "", "", 0, 0};
      if (pane.kind == PANE_LEAF && pane.terminal) {
        if (pane.terminal == focused)
          tab.focus = leaf;
        GCharPtr dir(term_shell_dir(VTE_TERMINAL(pane.terminal)));
        if (dir && session_dir_ok(dir.get()))
          node.dir = dir.get();
        VteTerminal *terminal = VTE_TERMINAL(pane.terminal);
        if (with_text && !(node.text = shown_text(terminal, budget, why)).empty()) {
          node.columns = static_cast<int>(CLAMP(vte_terminal_get_column_count(terminal), 1, SESSION_CELLS_MAX));
          node.rows = static_cast<int>(CLAMP(vte_terminal_get_row_count(terminal), 1, SESSION_CELLS_MAX));
        }
      }
      leaf += pane.kind == PANE_LEAF;
      tab.nodes.push_back(std::move(node));
    }
    s->tabs.push_back(std::move(tab));
  }
  return true;
}

void warn_too_large()
{
  if (!state.too_large_warned)
    fprintf(stderr, "warning: the session is more than a session file keeps; '%s/%s' stays as it was\n",
            state.dir.c_str(), state.name.c_str());
  state.too_large_warned = true;
}

// Hands the window's state to the writer when it changed; at the end of
// the run it is written at once, whether or not, and waited for.
void session_save(SaveWhy why)
{
  const bool now = why == SaveWhy::end;
  if (!state.started || state.left_alone)
    return;
  Session s;
  if (!session_collect(&s, why)) {
    warn_too_large();
    return;
  }
  std::string body = session_format_body(s);
  const bool same = body == state.last_body;
  if (same && !now)
    return;
  const long long saved = same ? state.last_saved : g_get_real_time() / G_USEC_PER_SEC;
  auto snapshot = std::make_unique<Snapshot>(
      Snapshot{state.dir, state.name, session_format_head(saved) + body, false, ""});
  if (snapshot->text.size() > SESSION_FILE_MAX) {
    warn_too_large();
    return;
  }
  state.last_body = std::move(body);
  state.last_saved = saved;
  if (now)
    writer_write_now(*snapshot);
  else
    writer_hand(std::move(snapshot));
}

gboolean on_save_timer(gpointer)
{
  state.save_timer = 0;
  session_save(SaveWhy::change);
  return FALSE;
}

void schedule_save()
{
  if (state.started && !state.left_alone && !state.save_timer)
    state.save_timer = gdk_threads_add_timeout(SAVE_DELAY_MS, on_save_timer, nullptr);
}

gboolean on_period(gpointer)
{
  session_save(SaveWhy::period);
  return TRUE;
}

// After the show has put the window on screen, never on its way there.
gboolean on_map_event(GtkWidget *, GdkEvent *, gpointer)
{
  if (!state.period_timer)
    state.period_timer = gdk_threads_add_timeout_seconds(SAVE_PERIOD_S, on_period, nullptr);
  return FALSE;
}

void on_unmap(GtkWidget *, gpointer)
{
  if (state.period_timer)
    g_source_remove(state.period_timer);
  state.period_timer = 0;
  schedule_save();
}

// The file is written, then the signal ends the run as it would have.
gboolean on_end_signal(gpointer signal_number)
{
  const int sig = GPOINTER_TO_INT(signal_number);
  gdk_threads_enter();
  session_save(SaveWhy::end);
  gdk_threads_leave();
  signal(sig, SIG_DFL);
  raise(sig);
  return FALSE;
}

enum class FileRead { missing, refused, read };

// The file, when it is a regular file of this user within the bound; the
// reason it is refused otherwise. Nothing is opened that could block.
FileRead file_read(const std::string &path, std::string *text, std::string *why)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return FileRead::missing;
    *why = std::string("can't be read: ") + g_strerror(errno);
    return FileRead::refused;
  }
  if (S_ISLNK(st.st_mode))
    *why = "is a symbolic link";
  else if (S_ISDIR(st.st_mode))
    *why = "is a directory";
  else if (!S_ISREG(st.st_mode))
    *why = "is no regular file";
  else if (st.st_uid != getuid())
    *why = "belongs to another user";
  if (!why->empty())
    return FileRead::refused;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    *why = fd < 0 ? std::string("can't be read: ") + g_strerror(errno) : "changed while it was read";
    if (fd >= 0)
      close(fd);
    return FileRead::refused;
  }
  // One byte more than the bound tells a file over it.
  char buf[65536];
  bool failed = false;
  while (text->size() <= SESSION_FILE_MAX) {
    const ssize_t n = read(fd, buf, MIN(sizeof buf, SESSION_FILE_MAX + 1 - text->size()));
    if (n < 0 && errno == EINTR)
      continue;
    failed = n < 0;
    if (n <= 0)
      break;
    text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (failed) {
    *why = std::string("can't be read: ") + g_strerror(errno);
    return FileRead::refused;
  }
  return FileRead::read;
}

// Where this display's session lives: $XDG_STATE_HOME, or ~/.local/state
// (a relative $XDG_STATE_HOME is no base directory, says the standard).
void session_locate()
{
  const char *base = getenv("XDG_STATE_HOME");
  state.dir = base && base[0] == '/' ? std::string(base) + "/kavlor"
                                     : std::string(g_get_home_dir()) + "/.local/state/kavlor";
  char key[128];
  instance_display_key(gdk_display_get_name(gdk_display_get_default()), key);
  state.name = std::string("session-") + key;
}

// The line under restored text: what came before it is from that time.
std::string restored_marker(long long saved)
{
  GDateTime *when = g_date_time_new_from_unix_local(saved);
  GCharPtr text(when ? g_date_time_format(when, "%Y-%m-%d %H:%M:%S") : nullptr);
  if (when)
    g_date_time_unref(when);
  return std::string("--- restored, saved ") + (text ? text.get() : "earlier") + " ---";
}

// The lines a terminal showed, wrapped at the width they had, then the
// marker; the new shell's prompt comes below, since its output is read
// only once the main loop runs.
void show_text(GtkWidget *widget, const SessionNode &node, const std::string &marker)
{
  VteTerminal *terminal = VTE_TERMINAL(widget);
  vte_terminal_set_size(terminal, node.columns, node.rows);
  std::string shown;
  for (const char c : session_plain_text(node.text)) {
    if (c == '\n')
      shown += '\r';
    shown += c;
  }
  shown += "\r\n" + marker + "\r\n";
  vte_terminal_feed(terminal, shown.data(), static_cast<glong>(shown.size()));
}

void session_apply(const Session &s)
{
  GtkNotebook *notebook = GTK_NOTEBOOK(mainwindow.notebook);
  const bool with_text = settings_get_restore() == RESTORE_TEXT;
  const std::string marker = restored_marker(s.saved);
  // A shell whose directory was not known starts where kavlor did.
  GCharPtr start(g_get_current_dir());
  // The terminals open at the zoomed size.
  term_zoom_to(s.zoom);
  for (const SessionTab &tab : s.tabs) {
    std::vector<PaneNode> layout;
    for (const SessionNode &node : tab.nodes)
      layout.push_back({pane_kind(node.kind), node.share, nullptr,
                        node.kind != SESSION_LEAF ? nullptr
                        : node.dir.empty()         ? start.get()
                                                   : node.dir.c_str()});
    const auto first = std::find_if(layout.begin(), layout.end(),
                                    [](const PaneNode &n) { return n.kind == PANE_LEAF; });
    // Its shell, never a command: the file decides no program.
    const TabLaunch launch = {first != layout.end() ? first->dir : nullptr, nullptr,
                              tab.name.empty() ? nullptr : tab.name.c_str()};
    mainwindow_open_tab(launch, nullptr);
    const int index = gtk_notebook_get_n_pages(notebook) - 1;
    if (layout.size() > 1)
      panes_build(index, layout);
    const std::vector<GtkWidget *> terminals = panes_terminals(index);
    size_t leaf = 0;
    for (const SessionNode &node : tab.nodes) {
      if (node.kind != SESSION_LEAF)
        continue;
      if (with_text && !node.text.empty() && leaf < terminals.size())
        show_text(terminals[leaf], node, marker);
      leaf++;
    }
    if (static_cast<size_t>(tab.focus) < terminals.size())
      panes_focus(terminals[static_cast<size_t>(tab.focus)]);
  }
  gtk_notebook_set_current_page(notebook, s.current);
  mainwindow.current_tab = gtk_notebook_get_current_page(notebook);
  mainwindow_focus_terminal();
}

} // namespace

bool session_restore()
{
  if (settings_get_restore() == RESTORE_NONE)
    return false;
  session_locate();
  const std::string path = state.dir + "/" + state.name;
  std::string text, why;
  Session s;
  switch (file_read(path, &text, &why)) {
  case FileRead::missing:
    return false;
  case FileRead::refused:
    break;
  case FileRead::read:
    if (session_parse(text, &s, &why)) {
      session_apply(s);
      return true;
    }
    break;
  }
  fprintf(stderr, "warning: the session file '%s' %s: starting with one tab, the file stays as it is\n",
          path.c_str(), why.c_str());
  state.left_alone = true;
  return false;
}

void session_start()
{
  if (settings_get_restore() == RESTORE_NONE || state.left_alone || state.started)
    return;
  state.started = true;
  g_signal_connect(mainwindow.window, "map-event", G_CALLBACK(on_map_event), nullptr);
  g_signal_connect(mainwindow.window, "unmap", G_CALLBACK(on_unmap), nullptr);
  g_unix_signal_add(SIGTERM, on_end_signal, GINT_TO_POINTER(SIGTERM));
  g_unix_signal_add(SIGHUP, on_end_signal, GINT_TO_POINTER(SIGHUP));
}

void session_changed()
{
  schedule_save();
}

void session_save_now()
{
  session_save(SaveWhy::end);
}
