// SPDX-License-Identifier: GPL-2.0-or-later
// Tabs: one notebook page per tab, holding its panes.
#include "mainwindow/mainwindow.h"
#include "mainwindow/panes.h"
#include "config/config.h"
#include "gptr.h"
#include "popupmenu/popupmenu.h"
#include "session/session.h"
#include "term/term.h"

// Keeps the notebook of tabs and the shared counters mainwindow.tab_count and current_tab in step.
// Adding builds a terminal, wraps it with its panes into a page labelled with the configured label
// and a running number, makes it the current page and reports a session change. Closing removes a
// page, and when none is left a fresh tab takes its place. The popup menu's close item is made
// sensitive only while two or more tabs exist. Focus always goes to the focused pane of the
// current page.
static void mainwindow_set_close_sensitive(gboolean sensitive)
{
  if (popupmenu.close_tab_item)
    gtk_widget_set_sensitive(popupmenu.close_tab_item, sensitive);
}

TabLaunch mainwindow_first_tab;

// Without `error`, a command that cannot start is told in its tab.
static bool mainwindow_add_tab_running(const char *dir, char **command, GError **error)
{
  MainWindow &mw = mainwindow;
  GtkNotebook *notebook = GTK_NOTEBOOK(mw.notebook);
  GtkWidget *terminal = term_new_running(dir, command, error);
  if (!terminal)
    return false;
  // The label is cut to fit rather than overrun.
  char text[SETTINGS_TEXT_SIZE + 16];
  // The number is the count before this tab is added, so with two tabs open the new one is
  // labelled 2; g_snprintf cuts the text at the buffer size.
  g_snprintf(text, sizeof text, "%s %d", settings_get_tablabel(), mw.tab_count);
  GtkWidget *label = gtk_label_new(text);
  GtkWidget *box = panes_new_tab(terminal, label);
  term_setup_transparency(terminal);
  g_signal_connect(terminal, "window-title-changed", G_CALLBACK(term_on_title_changed), label);
  mw.tab_count++;
  gtk_widget_show_all(box);
  gtk_notebook_append_page(notebook, box, label);
  if (settings_get_tabfill())
    gtk_container_child_set(GTK_CONTAINER(notebook), box,
                            "tab-expand", TRUE, "tab-fill", TRUE, nullptr);
  // Under SHOWTAB_ONE the tab bar appears once a second tab exists.
  if (settings_get_showtab() == SHOWTAB_ONE && mw.tab_count >= 2)
    gtk_notebook_set_show_tabs(notebook, TRUE);
  // The page is appended, so its index is the last one, count minus one.
  mw.current_tab = mw.tab_count - 1;
  gtk_notebook_set_current_page(notebook, mw.current_tab);
  if (settings_get_allowreorder())
    gtk_notebook_set_tab_reorderable(notebook, box, TRUE);
  if (mw.tab_count >= 2)
    mainwindow_set_close_sensitive(TRUE);
  session_changed();
  return true;
}

void mainwindow_add_tab()
{
  mainwindow_add_tab_running(nullptr, nullptr, nullptr);
}

bool mainwindow_open_tab(const TabLaunch &launch, GError **error)
{
  GStrvPtr command;
  // The program is looked up first, and a failure leaves nothing built. The caller's vector is
  // copied, and the copy's first word is replaced by the full path that was found.
  if (launch.command) {
    char *path = term_find_command(launch.command[0], error);
    if (!path)
      return false;
    command.reset(g_strdupv(launch.command));
    g_free(command.get()[0]);
    command.get()[0] = path;
  }
  if (!mainwindow_add_tab_running(launch.dir, command.get(), error))
    return false;
  // An empty name keeps the numbered label; current_tab is the tab just made.
  if (launch.name && launch.name[0])
    mainwindow_name_tab(mainwindow.current_tab, launch.name);
  return true;
}

void mainwindow_select_tab(int index)
{
  GtkNotebook *notebook = GTK_NOTEBOOK(mainwindow.notebook);
  gtk_notebook_set_current_page(notebook, index);
  // The index is read back from the notebook instead of trusting `index`.
  mainwindow.current_tab = gtk_notebook_get_current_page(notebook);
  mainwindow_focus_terminal();
}

void mainwindow_close_tab(GtkWidget *terminal)
{
  MainWindow &mw = mainwindow;
  GtkNotebook *notebook = GTK_NOTEBOOK(mw.notebook);
  // A terminal found in no tab, or no terminal at all, closes the current tab.
  const int held = terminal ? panes_tab_of(terminal) : -1;
  const int index = held >= 0 ? held : mw.current_tab;
  mw.tab_count--;
  gtk_notebook_remove_page(notebook, index);
  mw.current_tab = gtk_notebook_get_current_page(notebook);
  if (mw.tab_count == 1) {
    if (settings_get_showtab() == SHOWTAB_ONE)
      gtk_notebook_set_show_tabs(notebook, FALSE);
    mainwindow_set_close_sensitive(FALSE);
  } else if (mw.tab_count == 0) {
    mainwindow_add_tab();
    mainwindow_set_close_sensitive(FALSE);
  }
  session_changed();
}

GtkWidget *mainwindow_terminal_at(int index)
{
  return panes_focused(gtk_notebook_get_nth_page(GTK_NOTEBOOK(mainwindow.notebook), index));
}

void mainwindow_focus_terminal()
{
  // A negative index means there is no tab to focus.
  if (mainwindow.current_tab < 0)
    return;
  GtkWidget *terminal = mainwindow_terminal_at(mainwindow.current_tab);
  if (terminal)
    gtk_window_set_focus(GTK_WINDOW(mainwindow.window), terminal);
}

void mainwindow_on_switch_page(GtkNotebook *, gpointer, guint page_num, gpointer)
{
  mainwindow.current_tab = static_cast<int>(page_num);
  mainwindow_search_follow(mainwindow.current_tab);
  session_changed();
}
