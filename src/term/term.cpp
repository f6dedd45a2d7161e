// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal construction, appearance and link patterns.
#include "term/term.h"
#include "term/pty.h"
#include "gptr.h"
#include "config/config.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/panes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TermState term_state;

namespace {

// A host name or a bare mail address lacks the scheme the desktop needs to
// open it: the text gets one, chosen by how it begins (in any case).
struct UrlPattern {
  const char *starts;  // when the text begins with this,
  const char *then;    // this is put before it,
  const char *other;   // otherwise this
  const char *regex;
};

// starts    then       other      pattern
const UrlPattern url_patterns[URL_PATTERN_COUNT] = {
  {"",        "",        "",
   "news:[[:alnum:]\\Q^_{|}~!\"#$%&'()*+,./;:=?`\\E]+"},
  {"",        "",        "",
   "(?:news:|telnet:|nntp:|file:\\/|https?:|ftps?:|sftp:|webcal:)//(?:[-[:alnum:]]+(?:[-[:alnum:]\\Q,?;.:/!%$^*&~\"#'\\E]+)?\\@)?[-[:alnum:]]+(\\.[-[:alnum:]]+)*(?:\\:[[:digit:]]{1,5})?(?:(/[-[:alnum:]\\Q_$.+!*,;@&=?/~#%\\E]+(?:[(][-[:alnum:]\\Q_$.+!*,;@&=?/~#%\\E]*[)])*[-[:alnum:]\\Q_$.+!*,;@&=?/~#%\\E]*)*[^\\Q]'.}>) \t\r\n,\"\\E])?"},
  {"ftp",     "ftp://",  "http://",
   "(?:www|ftp)[-[:alnum:]]*\\.[-[:alnum:]]+(\\.[-[:alnum:]]+)*(?:\\:[[:digit:]]{1,5})?(?:(/[-[:alnum:]\\Q_$.+!*,;@&=?/~#%\\E]+(?:[(][-[:alnum:]\\Q_$.+!*,;@&=?/~#%\\E]*[)])*[-[:alnum:]\\Q_$.+!*,;@&=?/~#%\\E]*)*[^\\Q]'.}>) \t\r\n,\"\\E])?"},
  {"mailto:", "",        "mailto:",
   "(?:mailto:)?[-[:alnum:]][-[:alnum:].]*\\@[-[:alnum:]]+\\.[-[:alnum:]]+(\\.[-[:alnum:]]+)*"},
};

} // namespace

// Not optimized: that compiles each pattern to machine code, which loads
// the regex library's code generator and costs 0.4 MiB of memory kept for
// good, where the patterns run only over the visible text under the mouse.
static const GRegexCompileFlags URL_COMPILE_FLAGS = G_REGEX_CASELESS;

void term_compile_url_patterns()
{
  for (int slot = 0; slot < URL_PATTERN_COUNT; slot++) {
    GError *error = nullptr;
    term_state.url_regexes[slot] = g_regex_new(url_patterns[slot].regex, URL_COMPILE_FLAGS,
                                               static_cast<GRegexMatchFlags>(0), &error);
    if (error) {
      g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", error->message);
      g_error_free(error);
    }
  }
  term_state.urls_compiled = true;
}

namespace {

constexpr char DIR_KEY[] = "kv-dir";  // where the tab's shells start; none: the start directory
constexpr char COMMAND_KEY[] = "kv-command";  // what the tab runs instead of the shell
constexpr char LINKS_KEY[] = "kv-links";  // the link patterns are attached

} // namespace

// The working directory of the terminal's shell, or null when there is
// none or it cannot be read (the shell is gone, no permission).
char *term_shell_dir(VteTerminal *terminal)
{
  const GPid pid = term_shell_pid(terminal);
  if (pid <= 0)
    return nullptr;
  char link[64];
  g_snprintf(link, sizeof link, "/proc/%d/cwd", static_cast<int>(pid));
  char *dir = g_file_read_link(link, nullptr);
  if (dir && !g_file_test(dir, G_FILE_TEST_IS_DIR)) {
    g_free(dir);  // removed since: " (deleted)"
    dir = nullptr;
  }
  return dir;
}

// Starts the configured shell in the terminal, for a new tab or a restart.
// A shell that cannot start (a directory, no execute permission, no pty
// or descriptor left) would leave a blank tab without a word: the reason
// goes to standard error and into the tab, where the user looks.
static void term_report_start_failure(VteTerminal *terminal, GError *error, GError **failure)
{
  if (failure) {
    g_propagate_error(failure, error);
    return;
  }
  GCharPtr line(g_strdup_printf("error: the shell '%s' can't be started: %s",
                                settings_get_shell(), error ? error->message : "unknown error"));
  fprintf(stderr, "%s\n", line.get());
  vte_terminal_feed(terminal, line.get(), -1);
  vte_terminal_feed(terminal, "\r\n", 2);
  g_clear_error(&error);
}

bool term_fork_shell(VteTerminal *terminal, GError **failure)
{
  GError *error = nullptr;
  char *shell[] = {const_cast<char *>(settings_get_shell()), nullptr};
  auto *command = static_cast<char **>(g_object_get_data(G_OBJECT(terminal), COMMAND_KEY));
  char **argv = command ? command : shell;
  GPid pid;
  // A restart keeps its tab's directory; one that went since, the start one.
  // A command runs where it was asked to or not at all.
  const char *dir = static_cast<const char *>(g_object_get_data(G_OBJECT(terminal), DIR_KEY));
  bool started = false;
  for (const char *cwd : {dir, static_cast<const char *>(nullptr)}) {
    g_clear_error(&error);
    started = pty_spawn(terminal, argv, cwd, term_on_child_exit, &pid, &error);
    if (started || !cwd || command)
      break;
  }
  if (started)
    term_shell_started(terminal, pid);
  else
    term_report_start_failure(terminal, error, failure);
  return started;
}

bool term_runs_command(VteTerminal *terminal)
{
  return g_object_get_data(G_OBJECT(terminal), COMMAND_KEY) != nullptr;
}

// As a shell finds it, but only in the absolute folders of PATH: a
// relative one would let the tab's directory decide what runs.
char *term_find_command(const char *name, GError **error)
{
  if (!name || !name[0]) {
    g_set_error(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "the command is empty");
    return nullptr;
  }
  if (strchr(name, '/'))
    return g_strdup(name);
  const char *path = g_getenv("PATH");
  GStrvPtr folders(g_strsplit(path ? path : "/usr/local/bin:/usr/bin:/bin", ":", -1));
  for (char **folder = folders.get(); *folder; folder++) {
    if ((*folder)[0] != '/')
      continue;
    char *file = g_build_filename(*folder, name, nullptr);
    if (g_file_test(file, G_FILE_TEST_IS_REGULAR) && access(file, X_OK) == 0)
      return file;
    g_free(file);
  }
  g_set_error(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "no command '%s' in PATH", name);
  return nullptr;
}

namespace {

constexpr int ZOOM_MIN_POINTS = 4;
constexpr int ZOOM_MAX_POINTS = 72;

// A resized copy of the configured font while zoomed; null at the
// configured size. All terminals show the same font.
PangoFontDescription *zoomed_font;

void term_set_font(VteTerminal *terminal)
{
  if (zoomed_font)
    vte_terminal_set_font(terminal, zoomed_font);
  else
    vte_terminal_set_font_from_string(terminal, settings_get_font());
}

void term_set_all_fonts()
{
  for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(mainwindow.notebook)); i++)
    for (GtkWidget *terminal : panes_terminals(i))
      term_set_font(VTE_TERMINAL(terminal));
}

} // namespace

void term_zoom(int step)
{
  GtkWidget *current = mainwindow_terminal_at(mainwindow.current_tab);
  if (!current)
    return;
  int wanted = 0;
  if (step != 0) {
    // The configured font may name no size: the terminal's own font has one.
    const PangoFontDescription *shown = vte_terminal_get_font(VTE_TERMINAL(current));
    const int size = (shown ? pango_font_description_get_size(shown) : 0) + step * PANGO_SCALE;
    wanted = MAX(size, ZOOM_MIN_POINTS * PANGO_SCALE);
  }
  term_zoom_to(wanted);
}

int term_zoom_size()
{
  return zoomed_font ? pango_font_description_get_size(zoomed_font) : 0;
}

void term_zoom_to(int size)
{
  if (zoomed_font)
    pango_font_description_free(zoomed_font);
  zoomed_font = nullptr;
  if (size > 0) {
    // The configured font, absolute (pixels) or in points as it says.
    zoomed_font = pango_font_description_from_string(settings_get_font());
    const int wanted = CLAMP(size, ZOOM_MIN_POINTS * PANGO_SCALE, ZOOM_MAX_POINTS * PANGO_SCALE);
    if (pango_font_description_get_size_is_absolute(zoomed_font))
      pango_font_description_set_absolute_size(zoomed_font, wanted);
    else
      pango_font_description_set_size(zoomed_font, wanted);
  }
  term_set_all_fonts();
}

namespace {

// More than any picture needs; a file that keeps growing stops here.
constexpr size_t BGIMAGE_FILE_MAX = 64 << 20;

// The library would open the file by its name whenever it paints, blocking
// on a FIFO and reading a device without end: the image is read once, only
// from a regular file, and every terminal shares the picture.
GdkPixbuf *term_background_image()
{
  static bool loaded = false;
  static GdkPixbuf *image = nullptr;
  const char *path = settings_get_bgimage();
  if (loaded || !path)
    return image;
  loaded = true;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "warning: bgimage '%s' is not a regular file, no image\n", path);
    close(fd);
    return nullptr;
  }
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  bool ok = true;
  guchar buf[65536];
  for (size_t total = 0; ok && total < BGIMAGE_FILE_MAX;) {
    const ssize_t n = read(fd, buf, MIN(sizeof buf, BGIMAGE_FILE_MAX - total));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    total += static_cast<size_t>(n);
    ok = gdk_pixbuf_loader_write(loader, buf, static_cast<gsize>(n), nullptr);
  }
  close(fd);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (ok && pixbuf)
    image = GDK_PIXBUF(g_object_ref(pixbuf));
  g_object_unref(loader);
  return image;
}

// The library lets go of a terminal only when it is unrealized: one never
// realized (a tab or pane made and closed while the window was never
// shown) would outlive its place for good. Each is realized as soon as it
// stands in a realized window, hidden or not.
void term_on_hierarchy_changed(GtkWidget *widget, GtkWidget *, gpointer)
{
  GtkWidget *toplevel = gtk_widget_get_toplevel(widget);
  if (gtk_widget_is_toplevel(toplevel) && gtk_widget_get_realized(toplevel) &&
      !gtk_widget_get_realized(widget))
    gtk_widget_realize(widget);
}

// As it is realized, the library loads a terminal's fonts and then sets
// the widget's background to its own, which restyles the widget and makes
// it load the same fonts once more; every load after the first terminal's
// leaks two font contexts. A restyle inside the realize changes nothing but
// that background, so it gets the toolkit's own handling alone.
GtkWidget *term_realizing;

void term_realize_handler(GtkWidget *widget)
{
  GtkWidget *outer = term_realizing;
  term_realizing = widget;
  g_signal_chain_from_overridden_handler(widget);
  term_realizing = outer;
}

void term_style_set_handler(GtkWidget *widget, GtkStyle *previous)
{
  if (widget != term_realizing) {
    g_signal_chain_from_overridden_handler(widget, previous);
    return;
  }
  auto *toolkit = static_cast<GtkWidgetClass *>(g_type_class_peek(GTK_TYPE_WIDGET));
  if (toolkit->style_set)
    toolkit->style_set(widget, previous);
}

void term_override_handlers()
{
  static bool done;
  if (done)
    return;
  done = true;
  g_signal_override_class_handler("realize", VTE_TYPE_TERMINAL, G_CALLBACK(term_realize_handler));
  g_signal_override_class_handler("style-set", VTE_TYPE_TERMINAL,
                                  G_CALLBACK(term_style_set_handler));
}

} // namespace

GtkWidget *term_new(GtkWidget *beside)
{
  return term_new_running(nullptr, nullptr, nullptr, beside);
}

GtkWidget *term_new_running(const char *dir, char **command, GError **error, GtkWidget *beside)
{
  term_override_handlers();
  GtkWidget *widget = vte_terminal_new();
  VteTerminal *terminal = VTE_TERMINAL(widget);
  if (dir) {
    g_object_set_data_full(G_OBJECT(widget), DIR_KEY, g_strdup(dir), g_free);
  } else {
    if (!beside && settings_get_tabdir() == TABDIR_CURRENT && mainwindow.current_tab >= 0)
      beside = mainwindow_terminal_at(mainwindow.current_tab);
    if (beside)
      g_object_set_data_full(G_OBJECT(widget), DIR_KEY, term_shell_dir(VTE_TERMINAL(beside)),
                             g_free);
  }
  if (command)
    g_object_set_data_full(G_OBJECT(widget), COMMAND_KEY, g_strdupv(command),
                           reinterpret_cast<GDestroyNotify>(g_strfreev));
  if (!term_fork_shell(terminal, error) && error) {
    g_object_ref_sink(widget);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    return nullptr;
  }
  if (GdkPixbuf *image = term_background_image())
    vte_terminal_set_background_image(terminal, image);
  const GdkColor fg = settings_get_foreground(), bg = settings_get_background();
  GdkColor *palette = settings_get_palette();
  vte_terminal_set_colors(terminal, &fg, &bg, palette, palette ? PALETTE_SIZE : 0);
  vte_terminal_set_background_tint_color(terminal, &bg);
  vte_terminal_set_allow_bold(terminal, settings_get_allowbold());
  vte_terminal_set_scroll_on_output(terminal, settings_get_scroll());
  vte_terminal_set_scroll_on_keystroke(terminal, TRUE);
  term_set_font(terminal);
  vte_terminal_set_scrollback_lines(terminal, settings_get_lines());
  vte_terminal_set_backspace_binding(terminal, VTE_ERASE_ASCII_DELETE);
  vte_terminal_set_word_chars(terminal, "-A-Za-z0-9_$.+!*(),;:@&=?/~#%");
  vte_terminal_set_cursor_blink_mode(terminal, settings_get_cursor_blink()
                                                   ? VTE_CURSOR_BLINK_ON : VTE_CURSOR_BLINK_OFF);
  vte_terminal_set_cursor_shape(terminal,
                                static_cast<VteTerminalCursorShape>(settings_get_cursor_shape()));
  const GdkColor cursor = settings_get_cursor_color();
  vte_terminal_set_color_cursor(terminal, &cursor);

  g_signal_connect(widget, "button-press-event", G_CALLBACK(term_on_button_press), nullptr);
  g_signal_connect(widget, "hierarchy-changed", G_CALLBACK(term_on_hierarchy_changed), nullptr);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(term_on_button_release), nullptr);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(term_on_motion), nullptr);
  g_signal_connect(widget, "destroy", G_CALLBACK(term_on_destroy), nullptr);
  term_connect_window_requests(widget);
  return widget;
}

void term_setup_transparency(GtkWidget *widget)
{
  const float opacity = settings_get_opacity();
  if (!(opacity < 100.0f))
    return;
  VteTerminal *terminal = VTE_TERMINAL(widget);
  if (mainwindow.composited) {
    vte_terminal_set_background_transparent(terminal, FALSE);
    // Truncated, keeping the low 16 bits; far out-of-range values give 0.
    const float value = std::trunc(opacity / 100.0f * 65535.0f);
    const int64_t whole = std::fabs(value) < 9.0e18f ? static_cast<int64_t>(value) : 0;
    vte_terminal_set_opacity(terminal, static_cast<guint16>(whole));
  } else {
    vte_terminal_set_background_saturation(terminal, 1.0 + opacity / -100.0f);
    if (!settings_get_bgimage())
      vte_terminal_set_background_transparent(terminal, TRUE);
  }
}

int term_slot_for_tag(int tag)
{
  for (int slot = 0, seen = 0; slot < URL_PATTERN_COUNT; slot++)
    if (term_state.url_regexes[slot] && seen++ == tag)
      return slot;
  return -1;
}

// Only the pointer finds links, so a terminal gets the patterns, and the
// patterns are compiled, when the pointer first moves or clicks in it: a
// session that never has it there is spared the regex engine's pages and
// heap, about 0.3 MiB.
void term_links_ready(GtkWidget *widget)
{
  if (g_object_get_data(G_OBJECT(widget), LINKS_KEY))
    return;
  g_object_set_data(G_OBJECT(widget), LINKS_KEY, GINT_TO_POINTER(1));
  if (!term_state.urls_compiled)
    term_compile_url_patterns();
  VteTerminal *terminal = VTE_TERMINAL(widget);
  // A slot that failed to compile is left out; term_slot_for_tag knows.
  for (int slot = 0; slot < URL_PATTERN_COUNT; slot++) {
    GRegex *regex = term_state.url_regexes[slot];
    if (!regex)
      continue;
    const int tag = vte_terminal_match_add_gregex(terminal, regex, static_cast<GRegexMatchFlags>(0));
    vte_terminal_match_set_cursor_type(terminal, tag, GDK_HAND2);
  }
}

std::string term_uri_for_match(int slot, const char *text)
{
  const std::string s = text ? text : "";
  if (slot < 0 || slot >= URL_PATTERN_COUNT)
    return s;
  const UrlPattern &p = url_patterns[slot];
  const bool starts = g_ascii_strncasecmp(s.c_str(), p.starts, strlen(p.starts)) == 0;
  return (starts ? p.then : p.other) + s;
}
