// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal widgets: construction, appearance, links and their events.
#pragma once

#include <string>
#include <gtk/gtk.h>
#include <vte/vte.h>

constexpr int URL_PATTERN_COUNT = 4;

struct TermState {
  // Compiled once, attached to every terminal; null where a pattern failed.
  GRegex *url_regexes[URL_PATTERN_COUNT];
  bool urls_compiled;
};

extern TermState term_state;

void term_compile_url_patterns();
// The link patterns, compiled at the first call, attached to `terminal`
// if it has none yet: a pointer is in it.
void term_links_ready(GtkWidget *terminal);
// The new terminal's shell starts where the shell of `beside` is (a new
// pane), or as the tabdir setting says when there is none (a new tab).
GtkWidget *term_new(GtkWidget *beside = nullptr);
// A terminal running `command` (null: the shell) in `dir` (null: as
// term_new with `beside`). With `error`, a command that cannot start gives
// none and the reason, instead of a terminal that tells it.
GtkWidget *term_new_running(const char *dir, char **command, GError **error,
                            GtkWidget *beside = nullptr);
void term_setup_transparency(GtkWidget *terminal);
// Starts the terminal's shell or command; false when it cannot start,
// told in the terminal, or given in `failure` when asked for.
bool term_fork_shell(VteTerminal *terminal, GError **failure = nullptr);
// Whether the terminal runs a command given for its tab, not the shell.
bool term_runs_command(VteTerminal *terminal);
// The file a command name runs: with a slash, the name itself; else the
// first executable file of that name in the absolute folders of $PATH.
char *term_find_command(const char *name, GError **error);
// One point larger (step 1), smaller (-1), or the configured font (0), in
// every terminal; later terminals open at that size.
void term_zoom(int step);
// The zoomed font's size in Pango units; 0 at the configured font.
int term_zoom_size();
// Every terminal, and later ones, at that size, within the zoom's bounds;
// 0 gives the configured font.
void term_zoom_to(int size);
// Notes when a shell started, which tells quick failures from long runs.
void term_shell_started(VteTerminal *terminal, GPid pid);
// The process of the terminal's shell; 0 before one started.
GPid term_shell_pid(VteTerminal *terminal);
// Its working directory; null when none runs or it cannot be read (no
// permission, removed since).
char *term_shell_dir(VteTerminal *terminal);

gboolean term_on_button_press(GtkWidget *terminal, GdkEventButton *event, gpointer data);
gboolean term_on_button_release(GtkWidget *terminal, GdkEventButton *event, gpointer data);
gboolean term_on_motion(GtkWidget *terminal, GdkEventMotion *event, gpointer data);
// The end of the terminal's shell, with its wait status, under the lock.
void term_on_child_exit(VteTerminal *terminal, int status);
void term_on_destroy(GtkWidget *terminal, gpointer data);
// The requests of the programs in a terminal to iconify, raise, maximize
// or redraw the window, each row's signal to term_on_window_request.
void term_connect_window_requests(GtkWidget *terminal);
void term_on_window_request(VteTerminal *terminal, gpointer code);
void term_on_title_changed(VteTerminal *terminal, GtkWidget *label);
// A title as its tab label shows it: at most TAB_TITLE_MAX characters, the
// rest cut at a character boundary and marked by an ellipsis.
constexpr size_t TAB_TITLE_MAX = 256;
std::string term_tab_title(const char *title);

// The URI handed to the desktop for the text a pattern slot matched: host
// names and bare mail addresses get the scheme they lack.
std::string term_uri_for_match(int slot, const char *text);
// The pattern slot of a match tag (slots that failed to compile have none).
int term_slot_for_tag(int tag);
