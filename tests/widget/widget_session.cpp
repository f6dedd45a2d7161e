// SPDX-License-Identifier: GPL-2.0-or-later
// The session as the window sees it: a file rebuilt into tabs, names,
// panes, directories, the current tab and the zoom; the window written
// back after changes, hides and while shown; restored text above the new
// prompt; "none" and a refused file writing nothing.
#include "procfs.h"
#include "shells.h"
#include "widget_util.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/panes.h"
#include "session/format.h"
#include "session/session.h"
#include "term/term.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <vte/vte.h>

namespace {

// The name the user gave a tab; "" when it has none.
std::string name_of(int tab)
{
  bool named = false;
  const char *text = mainwindow_tab_text(tab, &named);
  return text && named ? text : "";
}

// Where the shell of a terminal is.
std::string cwd_of(GtkWidget *terminal)
{
  const GPid pid = term_shell_pid(VTE_TERMINAL(terminal));
  return pid > 0 ? procfs_cwd(pid) : "";
}

// A state folder of the test's own, and shells that count their starts.
struct Fixture {
  ScriptShell shell;
  std::string state;

  explicit Fixture(const std::string &body = "exec /bin/sh")
      : shell(script_shell_make(body)), state(shell.dir + "/state")
  {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  // The file of the display the window is built on.
  std::string folder() { return state + "/kavlor"; }
  std::string file()
  {
    const std::string display = gdk_display_get_name(gdk_display_get_default());
    return folder() + "/session-" + display.substr(display.rfind(':') + 1);
  }
  void write(const std::string &text)
  {
    mkdir(state.c_str(), 0700);
    mkdir(folder().c_str(), 0700);
    FILE *f = fopen(file().c_str(), "w");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string dir(const char *name)
  {
    const std::string d = shell.dir + "/" + name;
    mkdir(d.c_str(), 0700);
    return d;
  }
  bool starts_reach(size_t n)
  {
    return widget_pump_until([&] { return script_shell_starts(shell).size() >= n; }, 20.0);
  }
  // The file as read back; empty when there is none or it does not parse.
  Session saved()
  {
    Session s = {0, 0, 0, {}};
    std::string why;
    if (!session_parse(file_read(file()), &s, &why))
      s.tabs.clear();
    return s;
  }
  bool saved_until(const std::function<bool(const Session &)> &holds, double timeout_s = 20.0)
  {
    return widget_pump_until([&] {
      const Session s = saved();
      return !s.tabs.empty() && holds(s);
    }, timeout_s);
  }
};

GtkNotebook *notebook() { return GTK_NOTEBOOK(mainwindow.notebook); }

// A text as the file quotes it.
std::string quoted(const std::string &text)
{
  std::string out = "\"";
  for (char c : text)
    out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

const char HEAD[] = "kavlor session 1\nsaved 1700000000\n";

} // namespace

TEST(SessionRestore, RebuildsTabsNamesPanesDirectoriesTheCurrentTabAndTheZoom)
{
  Fixture f;
  const std::string a = f.dir("a b"), b = f.dir("b\"q"), c = f.dir("c");
  f.write(std::string(HEAD) +
          "current 1\nzoom 14336\n"
          "tab\nname \"alpha ✓\"\nfocus 0\nleaf " + quoted(a) + "\n"
          "tab\nfocus 2\n"
          "split h 0.3000\nleaf " + quoted(b) + "\n"
          "split v 0.6000\nleaf " + quoted(c) + "\nleaf \"/gone/since\"\n"
          "tab\nfocus 0\nleaf \"\"\n"
          "end\n");
  widget_build_no_autohide({{"-sh", f.shell.path}, {"-r", "tabs"}, {"-fn", "Monospace 10"}});
  ASSERT_EQ(gtk_notebook_get_n_pages(notebook()), 3);
  EXPECT_EQ(mainwindow.tab_count, 3);
  ASSERT_TRUE(f.starts_reach(5));
  widget_pump();
  EXPECT_EQ(script_shell_starts(f.shell).size(), 5u);

  EXPECT_EQ(name_of(0), "alpha ✓");
  EXPECT_EQ(name_of(1), "");
  EXPECT_EQ(name_of(2), "");

  const auto layout = panes_layout(1);
  ASSERT_EQ(layout.size(), 5u);
  EXPECT_EQ(layout[0].kind, PANE_SPLIT_H);
  // Within a pixel, once the toolkit placed the handles.
  EXPECT_NEAR(layout[0].share, 0.3, 0.005);
  EXPECT_EQ(layout[1].kind, PANE_LEAF);
  EXPECT_EQ(layout[2].kind, PANE_SPLIT_V);
  EXPECT_NEAR(layout[2].share, 0.6, 0.005);
  EXPECT_EQ(layout[3].kind, PANE_LEAF);
  EXPECT_EQ(layout[4].kind, PANE_LEAF);

  // Each shell where it was; one whose directory went, and one that had
  // none, where kavlor started.
  const auto panes = panes_terminals(1);
  ASSERT_EQ(panes.size(), 3u);
  EXPECT_EQ(cwd_of(mainwindow_terminal_at(0)), a);
  EXPECT_EQ(cwd_of(panes[0]), b);
  EXPECT_EQ(cwd_of(panes[1]), c);
  EXPECT_EQ(cwd_of(panes[2]), widget_start_dir());
  EXPECT_EQ(cwd_of(mainwindow_terminal_at(2)), widget_start_dir());

  // The current tab and its focused pane, which has the keys once shown.
  EXPECT_EQ(mainwindow.current_tab, 1);
  EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 1);
  EXPECT_EQ(mainwindow_terminal_at(1), panes[2]);
  EXPECT_EQ(term_zoom_size(), 14 * PANGO_SCALE);
  for (GtkWidget *t : panes)
    EXPECT_EQ(pango_font_description_get_size(vte_terminal_get_font(VTE_TERMINAL(t))), 14 * PANGO_SCALE);
  // Hidden, as every start without --toggle.
  EXPECT_FALSE(gtk_widget_get_visible(mainwindow.window));
  ASSERT_TRUE(widget_show());
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(mainwindow.window)), panes[2]);
  // The tab bar shows two tabs and more, as for tabs opened by hand.
  EXPECT_TRUE(gtk_notebook_get_show_tabs(notebook()));
  // The splits at their shares once on screen.
  GtkWidget *left = gtk_widget_get_parent(panes[0]);
  GtkWidget *root = gtk_widget_get_parent(left);
  ASSERT_TRUE(GTK_IS_HPANED(root));
  EXPECT_TRUE(widget_pump_until([&] {
    const double share = static_cast<double>(left->allocation.width) / root->allocation.width;
    return share > 0.27 && share < 0.33;
  })) << left->allocation.width << " of " << root->allocation.width;
}

TEST(SessionSave, WritesTheWindowAfterEachChange)
{
  Fixture f;
  const std::string a = f.dir("a"), b = f.dir("b");
  widget_build_no_autohide({{"-sh", f.shell.path}, {"-r", "tabs"}});
  ASSERT_TRUE(f.starts_reach(1));
  // Nothing is written before there is something to keep.
  widget_pump();
  EXPECT_NE(access(f.file().c_str(), F_OK), 0);
  widget_type(mainwindow_terminal_at(0), "cd '" + a + "'");
  ASSERT_TRUE(widget_pump_until([&] { return cwd_of(mainwindow_terminal_at(0)) == a; }));
  mainwindow_add_tab();
  ASSERT_TRUE(f.starts_reach(2));
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs.size() == 2; }));
  EXPECT_EQ(f.saved().tabs[0].nodes[0].dir, a);
  EXPECT_EQ(f.saved().current, 1);

  widget_type(mainwindow_terminal_at(1), "cd '" + b + "'");
  ASSERT_TRUE(widget_pump_until([&] { return cwd_of(mainwindow_terminal_at(1)) == b; }));
  ASSERT_NE(panes_split(1, PANE_SPLIT_DOWN), nullptr);
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs[1].nodes.size() == 3; }));
  Session s = f.saved();
  EXPECT_EQ(s.tabs[1].nodes[0].kind, SESSION_SPLIT_V);
  EXPECT_NEAR(s.tabs[1].nodes[0].share, 0.5, 1e-3);
  EXPECT_EQ(s.tabs[1].nodes[1].dir, b);
  EXPECT_EQ(s.tabs[1].nodes[2].dir, b);
  EXPECT_EQ(s.tabs[1].focus, 1);

  mainwindow_name_tab(0, "named \"one\"");
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs[0].name == "named \"one\""; }));
  gtk_notebook_set_current_page(notebook(), 0);
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.current == 0; }));
  panes_close(panes_terminals(1)[1]);
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs[1].nodes.size() == 1; }));
  mainwindow_name_tab(0, "");
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs[0].name.empty(); }));

  // Saved at once as the run ends, the zoom with it.
  term_zoom_to(13 * PANGO_SCALE);
  session_save_now();
  EXPECT_EQ(f.saved().zoom, 13 * PANGO_SCALE);

  // For this user alone.
  struct stat st;
  ASSERT_EQ(stat(f.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(f.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(access((f.file() + ".new").c_str(), F_OK), 0);
}

// What changes no tab (a shell that moved) reaches the file at the next
// hide, and while shown every few seconds.
TEST(SessionSave, WritesAtHidesAndWhileShown)
{
  Fixture f;
  const std::string a = f.dir("a"), b = f.dir("b");
  widget_build_no_autohide({{"-sh", f.shell.path}, {"-r", "tabs"}});
  ASSERT_TRUE(f.starts_reach(1));
  ASSERT_TRUE(widget_show());
  widget_type(mainwindow_terminal_at(0), "cd '" + a + "'");
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs[0].nodes[0].dir == a; }));
  widget_toggle(TOGGLE_AT_START);
  ASSERT_TRUE(widget_pump_until([] { return !gtk_widget_get_visible(mainwindow.window); }));
  widget_type(mainwindow_terminal_at(0), "cd '" + b + "'");
  ASSERT_TRUE(widget_pump_until([&] { return cwd_of(mainwindow_terminal_at(0)) == b; }));
  ASSERT_TRUE(widget_show());
  widget_toggle(TOGGLE_AT_START);
  ASSERT_TRUE(f.saved_until([&](const Session &s) { return s.tabs[0].nodes[0].dir == b; }));
}

// With "text" the last lines each terminal showed come back as plain text
// above the new shell's first words, under a line that says when.
TEST(SessionText, ShowsTheLinesThenTheMarkerThenTheNewShell)
{
  Fixture f("echo fresh-$((6*7)); exec /bin/sh");
  f.write(std::string(HEAD) +
          "current 0\nzoom 0\ntab\nfocus 0\n"
          "leaf \"\" 60 10 \"first line\\nsecond \\x1b[31mred\\x07 line\\nthird\"\n"
          "end\n");
  widget_build_no_autohide({{"-sh", f.shell.path}, {"-r", "text"}, {"-l", "500"}});
  ASSERT_TRUE(f.starts_reach(1));
  GtkWidget *t = mainwindow_terminal_at(0);
  ASSERT_TRUE(widget_pump_until([&] { return widget_screen_text(t).find("fresh-42") != std::string::npos; }))
      << widget_screen_text(t);
  GDateTime *when = g_date_time_new_from_unix_local(1700000000);
  char *stamp = g_date_time_format(when, "%Y-%m-%d %H:%M:%S");
  const std::string marker = std::string("--- restored, saved ") + stamp + " ---";
  g_free(stamp);
  g_date_time_unref(when);
  const std::string screen = widget_screen_text(t);
  const size_t first = screen.find("first line\nsecond [31mred line\nthird\n");
  const size_t mark = screen.find(marker + "\n");
  const size_t fresh = screen.find("fresh-42");
  EXPECT_EQ(first, 0u) << screen;
  EXPECT_NE(mark, std::string::npos) << screen;
  EXPECT_LT(first, mark);
  EXPECT_LT(mark, fresh);
  // Nothing in the text reached the terminal as a command: no colour.
  EXPECT_EQ(screen.find('\x1b'), std::string::npos);

  // What it shows now is what the next start brings back.
  widget_type(t, "echo kept-$((7*7))");
  ASSERT_TRUE(widget_pump_until([&] { return widget_screen_text(t).find("kept-49") != std::string::npos; }));
  session_save_now();
  const Session s = f.saved();
  ASSERT_EQ(s.tabs.size(), 1u);
  const SessionNode &leaf = s.tabs[0].nodes[0];
  EXPECT_NE(leaf.text.find("first line\nsecond [31mred line\nthird\n" + marker + "\n"), std::string::npos)
      << leaf.text;
  EXPECT_NE(leaf.text.find("kept-49"), std::string::npos) << leaf.text;
  EXPECT_EQ(leaf.columns, vte_terminal_get_column_count(VTE_TERMINAL(t)));
  EXPECT_EQ(leaf.rows, vte_terminal_get_row_count(VTE_TERMINAL(t)));
}

// No more lines than "lines" asks.
TEST(SessionText, KeepsTheLastLinesOnly)
{
  Fixture f;
  widget_build_no_autohide({{"-sh", f.shell.path}, {"-r", "text"}, {"-l", "50"}});
  ASSERT_TRUE(f.starts_reach(1));
  GtkWidget *t = mainwindow_terminal_at(0);
  widget_type(t, "seq 1 300; echo end-of-$((100*3))");
  ASSERT_TRUE(widget_pump_until([&] { return widget_screen_text(t).find("end-of-300") != std::string::npos; }));
  session_save_now();
  const std::string text = f.saved().tabs.at(0).nodes.at(0).text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 49) << text;
  EXPECT_NE(text.find("\n300\nend-of-300\n"), std::string::npos) << text;
}

TEST(SessionNone, ReadsAndWritesNothing)
{
  Fixture f;
  const std::string kept = std::string(HEAD) + "current 0\nzoom 0\ntab\nfocus 0\nleaf \"/\"\n"
                           "tab\nfocus 0\nleaf \"/\"\nend\n";
  f.write(kept);
  widget_build_no_autohide({{"-sh", f.shell.path}, {"--restore", "none"}});
  ASSERT_TRUE(f.starts_reach(1));
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 1);
  mainwindow_add_tab();
  mainwindow_name_tab(1, "x");
  session_save_now();
  ASSERT_TRUE(widget_show());
  widget_toggle(TOGGLE_AT_START);
  EXPECT_EQ(file_read(f.file()), kept);
}

TEST(SessionNone, IsTheDefaultAndMakesNoFolder)
{
  Fixture f;
  widget_build_no_autohide({{"-sh", f.shell.path}});
  ASSERT_TRUE(f.starts_reach(1));
  mainwindow_add_tab();
  session_save_now();
  EXPECT_NE(access(f.state.c_str(), F_OK), 0);
}

// A file that is refused is reported once and left as it is: this run
// writes no session at all, also not as it ends.
TEST(SessionRefused, ReportsOnceAndWritesNothing)
{
  Fixture f;
  const std::string other = "kavlor session 2\nfrom a later kavlor\n";
  f.write(other);
  testing::internal::CaptureStderr();
  widget_build_no_autohide({{"-sh", f.shell.path}, {"-r", "tabs"}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "warning: the session file '" + f.file() +
                     "' is of another version (2): starting with one tab, the file stays as it is\n");
  ASSERT_TRUE(f.starts_reach(1));
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 1);
  mainwindow_add_tab();
  ASSERT_TRUE(widget_show());
  widget_toggle(TOGGLE_AT_START);
  session_save_now();
  EXPECT_EQ(file_read(f.file()), other);
}
