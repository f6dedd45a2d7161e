// SPDX-License-Identifier: GPL-2.0-or-later
// What happens inside a terminal: clicks, the end of its shell, requests
// of its programs and title changes.
#include "term/term.h"
#include "term/pty.h"
#include "gptr.h"
#include "config/config.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/panes.h"
#include "popupmenu/popupmenu.h"

#include <cstdio>
#include <sys/wait.h>

namespace {

// A shell that fails right after it started would otherwise be restarted in
// a tight loop; after a few quick failures the restarts are spaced out.
constexpr gint64 QUICK_EXIT_US = 2 * G_USEC_PER_SEC;
constexpr int FREE_RESTARTS = 3;
constexpr guint MAX_DELAY_S = 30;
// A shell that ends well within this after its start did no work: it ends
// at once (/bin/true, a start-up file that ends in "exit").
constexpr gint64 QUICK_END_US = G_USEC_PER_SEC;

struct RestartState {
  gint64 started;
  GPid pid;  // of the shell last started, whose directory a new tab may take
  int quick_failures;
  guint timer;
  bool gone;  // its tab was closed
  bool ends_at_once;  // said in the tab after each restart
};

// Status 0 closes the pane, and closing the last one of the window opens a
// fresh tab with a fresh shell: such ends of the last terminal, in a row,
// across its replacements.
int only_tab_quick_ends;

void restart_state_free(gpointer data)
{
  auto *rs = static_cast<RestartState *>(data);
  if (rs->timer)
    g_source_remove(rs->timer);
  g_free(rs);
}

RestartState *restart_state(VteTerminal *terminal)
{
  auto *rs = static_cast<RestartState *>(g_object_get_data(G_OBJECT(terminal), "kv-restart"));
  if (!rs) {
    rs = g_new0(RestartState, 1);
    g_object_set_data_full(G_OBJECT(terminal), "kv-restart", rs, restart_state_free);
  }
  return rs;
}

void term_restart_shell(VteTerminal *terminal)
{
  vte_terminal_reset(terminal, FALSE, TRUE);
  if (restart_state(terminal)->ends_at_once) {
    GCharPtr line(g_strdup_printf("warning: the shell '%s' ends at once\r\n", settings_get_shell()));
    vte_terminal_feed(terminal, line.get(), -1);
  }
  term_fork_shell(terminal);
}

gboolean term_delayed_restart_cb(gpointer data)
{
  auto *terminal = VTE_TERMINAL(data);
  restart_state(terminal)->timer = 0;
  term_restart_shell(terminal);
  return FALSE;
}

} // namespace

// The first shell of a terminal counts too: one that fails at once has
// used up one of the free restarts.
void term_shell_started(VteTerminal *terminal, GPid pid)
{
  RestartState *rs = restart_state(terminal);
  rs->started = g_get_monotonic_time();
  rs->pid = pid;
}

GPid term_shell_pid(VteTerminal *terminal)
{
  return restart_state(terminal)->pid;
}

namespace {

// A left click on a link opens it, once: the press notes the link, the
// release where it went down hands it on, and it opens when no second
// press came within the double-click time. A press that became a drag, a
// double or a triple click only selects, as in any other text.
struct LinkClick {
  gchar *uri;     // under the press; null when there was none
  gdouble x, y;   // where the button went down
  guint32 time;   // of the release, the user's request
  guint timer;    // the open that waits for a second press
};

constexpr char LINK_KEY[] = "kv-link";

void link_click_cancel(LinkClick *lc)
{
  if (lc->timer)
    g_source_remove(lc->timer);
  lc->timer = 0;
  g_free(lc->uri);
  lc->uri = nullptr;
}

LinkClick *link_click(GtkWidget *terminal)
{
  auto *lc = static_cast<LinkClick *>(g_object_get_data(G_OBJECT(terminal), LINK_KEY));
  if (!lc) {
    lc = g_new0(LinkClick, 1);
    g_object_set_data_full(G_OBJECT(terminal), LINK_KEY, lc, [](gpointer data) {
      link_click_cancel(static_cast<LinkClick *>(data));
      g_free(data);
    });
  }
  return lc;
}

// Added with gdk_threads_add_timeout: runs with the lock.
gboolean link_click_open(gpointer data)
{
  auto *lc = static_cast<LinkClick *>(data);
  lc->timer = 0;
  GError *error = nullptr;
  if (!gtk_show_uri(nullptr, lc->uri, lc->time, &error))
    g_clear_error(&error);
  link_click_cancel(lc);
  return FALSE;
}

gchar *term_link_at(VteTerminal *terminal, gdouble x, gdouble y)
{
  const glong column = static_cast<glong>(x) / vte_terminal_get_char_width(terminal);
  const glong row = static_cast<glong>(y) / vte_terminal_get_char_height(terminal);
  int tag = -1;
  std::unique_ptr<char, GFreeDeleter> text(vte_terminal_match_check(terminal, column, row, &tag));
  if (tag < 0 || !text)
    return nullptr;
  return g_strdup(term_uri_for_match(term_slot_for_tag(tag), text.get()).c_str());
}

} // namespace

gboolean term_on_button_press(GtkWidget *widget, GdkEventButton *event, gpointer)
{
  if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
    popupmenu_popup(event->time);
    return FALSE;
  }
  if (event->button != 1)
    return FALSE;
  term_links_ready(widget);  // a click that no motion came before
  LinkClick *lc = link_click(widget);
  link_click_cancel(lc);
  if (event->type == GDK_BUTTON_PRESS) {
    lc->uri = term_link_at(VTE_TERMINAL(widget), event->x, event->y);
    lc->x = event->x;
    lc->y = event->y;
  }
  return FALSE;
}

// Ahead of the library's own handler, which looks for links under the
// pointer.
gboolean term_on_motion(GtkWidget *widget, GdkEventMotion *, gpointer)
{
  term_links_ready(widget);
  return FALSE;
}

gboolean term_on_button_release(GtkWidget *widget, GdkEventButton *event, gpointer)
{
  if (event->button != 1)
    return FALSE;
  LinkClick *lc = link_click(widget);
  if (!lc->uri || lc->timer)
    return FALSE;
  int double_click_ms = 250;
  g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_ms, nullptr);
  if (gtk_drag_check_threshold(widget, static_cast<gint>(lc->x), static_cast<gint>(lc->y),
                               static_cast<gint>(event->x), static_cast<gint>(event->y))) {
    link_click_cancel(lc);
    return FALSE;
  }
  lc->time = event->time;
  lc->timer = gdk_threads_add_timeout(static_cast<guint>(MAX(double_click_ms, 1)), link_click_open, lc);
  return FALSE;
}

// The library keeps the widget of a closed tab alive, and with it the pty
// and the shell. When the tab goes, so do the pending restart and the pty
// (the shell sees the hang-up), and the end of that shell decides nothing.
void term_on_destroy(GtkWidget *widget, gpointer)
{
  VteTerminal *terminal = VTE_TERMINAL(widget);
  RestartState *rs = restart_state(terminal);
  if (rs->gone)
    return;
  rs->gone = true;
  if (rs->timer)
    g_source_remove(rs->timer);
  rs->timer = 0;
  pty_close(terminal);
}

namespace {

// The restarts are for the shell: a command run again after it failed
// (a build, a copy) could do harm, and would hide why it failed. Its tab
// keeps the output, with a last line that says how it ended.
void term_tell_command_end(VteTerminal *terminal, int status)
{
  char line[256];
  if (WIFSIGNALED(status))
    g_snprintf(line, sizeof line, "\r\n[the command ended by signal %d (%s)]\r\n",
               WTERMSIG(status), g_strsignal(WTERMSIG(status)));
  else
    g_snprintf(line, sizeof line, "\r\n[the command ended with status %d]\r\n",
               WEXITSTATUS(status));
  vte_terminal_feed(terminal, line, -1);
}

// Closing the window's last terminal on a quick end would start its shell
// again without pause, replacement after replacement, for good. Past the
// free restarts such a shell is restarted in place with the back-off of a
// failing one.
bool term_ends_at_once(GtkWidget *terminal, RestartState *rs, gint64 ran)
{
  const bool last = mainwindow.tab_count == 1 && panes_terminals(panes_tab_of(terminal)).size() == 1;
  if (ran >= QUICK_END_US || !last) {
    only_tab_quick_ends = 0;
    return false;
  }
  if (++only_tab_quick_ends <= FREE_RESTARTS)
    return false;
  rs->quick_failures = MAX(rs->quick_failures, FREE_RESTARTS);
  static bool said = false;
  if (!said)
    fprintf(stderr, "warning: the shell '%s' ends at once\n", settings_get_shell());
  said = true;
  rs->ends_at_once = true;
  return true;
}

void term_child_exited(VteTerminal *terminal, int status)
{
  RestartState *rs = restart_state(terminal);
  if (rs->gone)
    return;
  rs->pid = 0;  // reaped: the number may soon name another process
  const gint64 ran = g_get_monotonic_time() - rs->started;
  if (ran >= QUICK_END_US)
    rs->ends_at_once = false;
  if (status == 0 && !term_ends_at_once(GTK_WIDGET(terminal), rs, ran)) {
    panes_close(GTK_WIDGET(terminal));
    return;
  }
  if (term_runs_command(terminal)) {
    term_tell_command_end(terminal, status);
    return;
  }
  if (rs->timer)
    return;
  const bool quick = ran < QUICK_EXIT_US;
  rs->quick_failures = quick ? rs->quick_failures + 1 : 0;
  if (rs->quick_failures <= FREE_RESTARTS) {
    term_restart_shell(terminal);
    return;
  }
  const int extra = MIN(rs->quick_failures - FREE_RESTARTS - 1, 5);
  const guint delay = MIN(1u << extra, MAX_DELAY_S);
  // The timer runs with the GDK lock, like every other handler here.
  // Milliseconds: a seconds timer may fire early on its first round.
  rs->timer = gdk_threads_add_timeout(delay * 1000, term_delayed_restart_cb, terminal);
}

} // namespace

// The shell's child watch takes the lock before it reports here.
void term_on_child_exit(VteTerminal *terminal, int status)
{
  term_child_exited(terminal, status);
}

namespace {

// A program may send requests far faster than a window manager can act on
// them, and the manager's backlog then keeps the window from toggling.
// Requests are gathered for a moment and only the last one of each kind is
// applied: the iconic state, the stacking, the maximized state, a redraw.
constexpr guint REQUEST_GATHER_MS = 10;
constexpr int REQUEST_KINDS = 4;

using RequestAction = void (*)(GtkWidget *window, GdkWindow *gdkwin);

struct WindowRequest {
  const char *signal;
  int kind;
  RequestAction apply;
};

// signal              kind  action
const WindowRequest window_requests[] = {
  {"iconify-window",    0,    [](GtkWidget *, GdkWindow *w) { gdk_window_iconify(w); }},
  {"deiconify-window",  0,    [](GtkWidget *, GdkWindow *w) { gdk_window_deiconify(w); }},
  {"raise-window",      1,    [](GtkWidget *, GdkWindow *w) { gdk_window_raise(w); }},
  {"lower-window",      1,    [](GtkWidget *, GdkWindow *w) { gdk_window_lower(w); }},
  {"maximize-window",   2,    [](GtkWidget *, GdkWindow *w) { gdk_window_maximize(w); }},
  {"restore-window",    2,    [](GtkWidget *, GdkWindow *w) { gdk_window_unmaximize(w); }},
  {"refresh-window",    3,    [](GtkWidget *window, GdkWindow *w) {
     GdkRectangle all = {0, 0, window->allocation.width, window->allocation.height};
     gdk_window_invalidate_rect(w, &all, TRUE);
   }},
};
constexpr int REQUEST_COUNT = static_cast<int>(G_N_ELEMENTS(window_requests));

struct PendingRequests {
  int code[REQUEST_KINDS];     // -1 when none of that kind waits
  guint order[REQUEST_KINDS];  // when it came, to apply them in that order
  guint count;
  guint flush;
};

PendingRequests pending = {{-1, -1, -1, -1}, {}, 0, 0};

void term_apply_window_request(int code)
{
  GtkWidget *window = mainwindow.window;
  if (window->window)
    window_requests[code].apply(window, window->window);
}

// Added with gdk_threads_add_timeout: runs with the lock, like the signals.
gboolean term_flush_window_requests(gpointer)
{
  pending.flush = 0;
  for (;;) {
    int next = -1;
    for (int kind = 0; kind < REQUEST_KINDS; kind++)
      if (pending.code[kind] >= 0 && (next < 0 || pending.order[kind] < pending.order[next]))
        next = kind;
    if (next < 0)
      break;
    const int code = pending.code[next];
    pending.code[next] = -1;
    term_apply_window_request(code);
  }
  pending.count = 0;
  return FALSE;
}

} // namespace

void term_connect_window_requests(GtkWidget *terminal)
{
  for (int code = 0; code < REQUEST_COUNT; code++)
    g_signal_connect(terminal, window_requests[code].signal,
                     G_CALLBACK(term_on_window_request), GINT_TO_POINTER(code));
}

void term_on_window_request(VteTerminal *, gpointer data)
{
  const int code = GPOINTER_TO_INT(data);
  if (code < 0 || code >= REQUEST_COUNT)
    return;
  const int kind = window_requests[code].kind;
  pending.code[kind] = code;
  pending.order[kind] = pending.count++;
  if (!pending.flush)
    pending.flush = gdk_threads_add_timeout(REQUEST_GATHER_MS, term_flush_window_requests, nullptr);
}

// A program may set a title of megabytes; a label that held it would cost
// its layout many times that. The cut walks bytes, not the UTF-8 skip
// table, so a broken sequence never carries it past the end.
std::string term_tab_title(const char *title)
{
  if (!title)
    return "";
  size_t chars = 0;
  for (size_t i = 0; title[i]; i++)
    if ((static_cast<unsigned char>(title[i]) & 0xc0) != 0x80 && chars++ == TAB_TITLE_MAX)
      return std::string(title, i) + "\xe2\x80\xa6";  // U+2026, the ellipsis
  return title;
}

void term_on_title_changed(VteTerminal *terminal, GtkWidget *label)
{
  // A pane without the focus keeps its title until it gets it.
  if (!terminal || !label || mainwindow_tab_renamed(label) || !panes_is_focused(GTK_WIDGET(terminal)))
    return;
  const std::string title = term_tab_title(vte_terminal_get_window_title(terminal));
  gtk_label_set_label(GTK_LABEL(label), title.c_str());
}
