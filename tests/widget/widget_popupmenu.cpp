// SPDX-License-Identifier: GPL-2.0-or-later
// The right-click menu: its items, the dispatch of each one, and the flag
// that holds autohide while it is up.
#include "input.h"
#include "shells.h"
#include "widget_util.h"

#include "config/config.h"
#include "mainwindow/mainwindow.h"
#include "popupmenu/popupmenu.h"
#include "term/term.h"

#include <cstring>
#include <gdk/gdkkeysyms.h>
#include <string>
#include <vector>
#include <vte/vte.h>
#include <X11/Xlib.h>

namespace {

// Every test below reads the notebook through this one cast of the main window's notebook widget.
GtkNotebook *notebook() { return GTK_NOTEBOOK(mainwindow.notebook); }

// Returns the menu's children in the container's order, separators included, so a test can index
// them the way the expected table lists them; the GList is freed here, but the widgets it pointed
// to are only borrowed.
std::vector<GtkWidget *> menu_items()
{
  std::vector<GtkWidget *> out;
  GList *children = gtk_container_get_children(GTK_CONTAINER(popupmenu.popup_menu));
  for (GList *l = children; l; l = l->next)
    out.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return out;
}

GtkWidget *item_labelled(const char *label)
{
  // Only image items are compared, so separators are skipped; the first exact match wins, and
  // nullptr comes back when no label matches.
  for (GtkWidget *item : menu_items())
    if (GTK_IS_IMAGE_MENU_ITEM(item) && strcmp(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), label) == 0)
      return item;
  return nullptr;
}

// Chooses an item the way a click does once the menu has let go of it.
void choose(const char *label)
{
  GtkWidget *item = item_labelled(label);
  // A failed ASSERT here returns from choose only, so the calling test goes on after the failure
  // is recorded.
  ASSERT_NE(item, nullptr) << label;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  widget_pump();
}

// Mapped rather than visible: the menu widget can be shown while its window is not yet on screen.
bool menu_on_screen() { return gtk_widget_get_mapped(popupmenu.popup_menu); }

// The menu is made at the first right click; most tests take it as that
// makes it.
void build_with_menu(const WidgetOptions &options = {})
{
  widget_build_no_autohide(options);
  // Built straight after the window, so the tests do not need a right click to get the menu they
  // check.
  popupmenu_build();
}

TEST(PopupMenu, ItemsOrderSeparatorsAndIcons)
{
  build_with_menu({});
  // A null label marks a separator; the thirteen rows are five tab items, a separator, three edit
  // items, a separator, Fullscreen, a separator and Quit.
  struct { const char *label; const char *stock; } const expected[] = {
    {"New Tab", "gtk-add"},   {"Split Right", "gtk-go-forward"}, {"Split Down", "gtk-go-down"},
    {"Close Tab", "gtk-close"}, {"Rename Tab…", "gtk-edit"},
    {nullptr, nullptr},
    {"Copy", "gtk-copy"},     {"Paste", "gtk-paste"},     {"Find…", "gtk-find"},
    {nullptr, nullptr},
    {"Toggle Fullscreen", "gtk-fullscreen"},              {nullptr, nullptr},
    {"Quit", "gtk-quit"},
  };
  // Kept so that, after two more terminals exist, the menu can be checked to be the same widget
  // and not a rebuilt one.
  GtkWidget *menu = popupmenu.popup_menu;
  // Later terminals reuse the menu the first one built.
  mainwindow_add_tab();
  mainwindow_add_tab();
  ASSERT_EQ(popupmenu.popup_menu, menu);

  const auto items = menu_items();
  // The count must match exactly, so an extra or missing item fails before any entry is compared.
  ASSERT_EQ(items.size(), G_N_ELEMENTS(expected));
  for (size_t i = 0; i < items.size(); i++) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_TRUE(gtk_widget_get_visible(items[i]));
    if (!expected[i].label) {
      EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[i]));
      continue;
    }
    ASSERT_TRUE(GTK_IS_IMAGE_MENU_ITEM(items[i]));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[i])), expected[i].label);
    GtkWidget *image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(items[i]));
    ASSERT_TRUE(image && GTK_IS_IMAGE(image));
    gchar *stock = nullptr;
    GtkIconSize size;
    gtk_image_get_stock(GTK_IMAGE(image), &stock, &size);
    EXPECT_STREQ(stock, expected[i].stock);
    // Each icon must be at menu size, not only carry the right stock name.
    EXPECT_EQ(size, GTK_ICON_SIZE_MENU);
  }
  // Row 3 of the table is Close Tab, so the pointer the menu keeps for greying that item out must
  // be that very widget.
  EXPECT_EQ(items[3], popupmenu.close_tab_item);
}

TEST(PopupMenu, CloseTabUsableOnlyWithTwoOrMoreTabs)
{
  build_with_menu({});
  // One tab: unusable; two and three: usable; closing back down to one greys it out again.
  EXPECT_FALSE(widget_close_tab_usable());
  mainwindow_add_tab();
  EXPECT_TRUE(widget_close_tab_usable());
  mainwindow_add_tab();
  EXPECT_TRUE(widget_close_tab_usable());
  choose("Close Tab");
  EXPECT_EQ(mainwindow.tab_count, 2);
  EXPECT_TRUE(widget_close_tab_usable());
  choose("Close Tab");
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_FALSE(widget_close_tab_usable());
  // The last tab closed is replaced, and the item stays greyed out.
  mainwindow_close_tab(nullptr);
  // Closing the only tab leaves a count of one, so a replacement tab must have taken its place.
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_FALSE(widget_close_tab_usable());
}

TEST(PopupMenu, NewTabAddsACurrentTabAndLeavesTheFocus)
{
  build_with_menu({});
  GtkWindow *window = GTK_WINDOW(mainwindow.window);
  // With the focus nowhere, the notebook moves none on a page switch.
  gtk_window_set_focus(window, nullptr);
  choose("New Tab");
  EXPECT_EQ(mainwindow.tab_count, 2);
  EXPECT_EQ(mainwindow.current_tab, 1);
  EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 1);
  // The focus stays null after the switch to the new page, so the new tab does not take the focus.
  EXPECT_EQ(gtk_window_get_focus(window), nullptr);
}

TEST(PopupMenu, CloseTabClosesTheCurrentTab)
{
  build_with_menu({});
  mainwindow_add_tab();
  mainwindow_add_tab();
  // The checks below expect a watched widget to read nullptr once it has been destroyed.
  Watch first(mainwindow_terminal_at(0)), middle(mainwindow_terminal_at(1)),
      last(mainwindow_terminal_at(2));
  // Page 1 is the middle of three, so the close hits neither end; afterwards index 0 must still
  // hold the first terminal and index 1 the last.
  gtk_notebook_set_current_page(notebook(), 1);
  ASSERT_EQ(mainwindow.current_tab, 1);
  choose("Close Tab");
  EXPECT_EQ(middle.widget, nullptr);
  ASSERT_EQ(mainwindow.tab_count, 2);
  EXPECT_EQ(mainwindow_terminal_at(0), first.widget);
  EXPECT_EQ(mainwindow_terminal_at(1), last.widget);
  // The stored current tab must follow the notebook's page after the removal.
  EXPECT_EQ(mainwindow.current_tab, gtk_notebook_get_current_page(notebook()));
}

TEST(PopupMenu, ToggleFullscreenFlipsTheState)
{
  build_with_menu({});
  // The window must be on screen, since the fullscreen state is read from its GdkWindow.
  ASSERT_TRUE(widget_show());
  EXPECT_EQ(mainwindow.fullscreen, 0);
  choose("Toggle Fullscreen");
  EXPECT_EQ(mainwindow.fullscreen, 1);
  // The flag flips at once, but the window state changes only when the window system answers, so
  // it is polled.
  EXPECT_TRUE(widget_pump_until([] {
    return gdk_window_get_state(mainwindow.window->window) & GDK_WINDOW_STATE_FULLSCREEN;
  }));
  choose("Toggle Fullscreen");
  EXPECT_EQ(mainwindow.fullscreen, 0);
  EXPECT_TRUE(widget_pump_until([] {
    return !(gdk_window_get_state(mainwindow.window->window) & GDK_WINDOW_STATE_FULLSCREEN);
  }));
}

// Fires only if the main loop is still running after the guard time; it records that and quits the
// loop so the test cannot hang, and FALSE removes the source.
gboolean give_up(gpointer flag)
{
  *static_cast<bool *>(flag) = true;
  gtk_main_quit();
  return FALSE;
}

// Runs from an idle source inside gtk_main, so Quit acts on a running loop; the open flag is set
// first so the test can see Quit clear it, and FALSE makes it run once.
gboolean choose_quit(gpointer)
{
  popupmenu.popup_open = 1;
  choose("Quit");
  return FALSE;
}

TEST(PopupMenu, QuitDestroysTheWindowAndEndsTheMainLoop)
{
  build_with_menu({});
  ASSERT_TRUE(widget_show());
  Watch window(mainwindow.window);
  bool timed_out = false;
  gdk_threads_add_idle(choose_quit, nullptr);
  const guint guard = gdk_threads_add_timeout_seconds(20, give_up, &timed_out);
  gtk_main();
  EXPECT_FALSE(timed_out) << "the main loop did not end";
  // When the guard fired, its FALSE return already removed it, so it is removed here only when it
  // did not fire.
  if (!timed_out)
    g_source_remove(guard);
  EXPECT_EQ(window.widget, nullptr);
  EXPECT_EQ(popupmenu.popup_open, 0);
}

TEST(PopupMenu, EveryItemAndEveryDismissalClearsTheOpenFlag)
{
  build_with_menu({});
  mainwindow_add_tab();
  ASSERT_TRUE(widget_show());
  // Order matters: New Tab makes three tabs, so Close Tab is usable and leaves two; Quit has its
  // own test because it ends the loop.
  for (const char *label : {"New Tab", "Close Tab", "Copy", "Paste", "Toggle Fullscreen"}) {
    popupmenu.popup_open = 1;
    choose(label);
    EXPECT_EQ(popupmenu.popup_open, 0) << label;
  }
  popupmenu.popup_open = 1;
  const int tabs = mainwindow.tab_count;
  // The item data -1 matches no item: the flag must still clear and no tab may be added or closed.
  popupmenu_activate(GINT_TO_POINTER(-1));
  EXPECT_EQ(popupmenu.popup_open, 0);
  EXPECT_EQ(mainwindow.tab_count, tabs);

  // Dismissed without a choice, as Escape does.
  popupmenu_popup(GDK_CURRENT_TIME);
  // The flag is set on the call itself, before the menu maps.
  EXPECT_EQ(popupmenu.popup_open, 1);
  ASSERT_TRUE(widget_pump_until(menu_on_screen));
  // Cancelling the shell dismisses the menu with no item chosen.
  gtk_menu_shell_cancel(GTK_MENU_SHELL(popupmenu.popup_menu));
  widget_pump();
  EXPECT_EQ(popupmenu.popup_open, 0);
  EXPECT_FALSE(menu_on_screen());
}

// Root coordinates of the centre of a widget.
void widget_centre(GtkWidget *widget, int *x, int *y)
{
  // Origin is the root position of the widget's GdkWindow. A windowless widget draws in its
  // parent's window, so its allocation offset is added. For example, origin (100,50) with
  // allocation x=10, y=20, width 200, height 80 gives the centre (210,110).
  gdk_window_get_origin(widget->window, x, y);
  if (!gtk_widget_get_has_window(widget)) {
    *x += widget->allocation.x;
    *y += widget->allocation.y;
  }
  *x += widget->allocation.width / 2;
  *y += widget->allocation.height / 2;
}

// Builds a synthetic press at (20,20) in the widget's window and hands it straight to the widget,
// bypassing the X server; the window is referenced because freeing the event releases it.
void send_press(GtkWidget *widget, GdkEventType type, guint button)
{
  GdkEvent *event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(widget->window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = 20;
  event->button.y = 20;
  event->button.button = button;
  event->button.device = gdk_device_get_core_pointer();
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

TEST(PopupMenu, ASingleRightPressOnATerminalOpensIt)
{
  widget_build_no_autohide({});
  ASSERT_TRUE(widget_show());
  GtkWidget *terminal = mainwindow_terminal_at(0);

  // Double and triple presses of the right button leave it closed.
  send_press(terminal, GDK_2BUTTON_PRESS, 3);
  send_press(terminal, GDK_3BUTTON_PRESS, 3);
  widget_pump();
  EXPECT_EQ(popupmenu.popup_open, 0);
  EXPECT_FALSE(menu_on_screen());

  // The single click goes through a display connection of its own, at the terminal's centre in
  // root coordinates, with button 3.
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int x, y;
  widget_centre(terminal, &x, &y);
  input_click(dpy, x, y, 3);
  EXPECT_TRUE(widget_pump_until([] { return popupmenu.popup_open == 1 && menu_on_screen(); }));
  gtk_menu_shell_cancel(GTK_MENU_SHELL(popupmenu.popup_menu));
  widget_pump();
  EXPECT_EQ(popupmenu.popup_open, 0);
  XCloseDisplay(dpy);
}

// ---- Copy and Paste, from the menu and from the keyboard -------------------

enum class Via { Menu, Keys };

// Via Keys activates the window's accelerator groups with Control+Shift plus the key; EXPECT_TRUE
// checks that some accelerator took it.
void run_command(Via via, const char *label, guint key)
{
  if (via == Via::Menu)
    choose(label);
  else
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(mainwindow.window), key,
                                          static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  widget_pump();
}

std::string terminal_text(GtkWidget *terminal)
{
  char *text = vte_terminal_get_text(VTE_TERMINAL(terminal), nullptr, nullptr, nullptr);
  // A null text from the terminal becomes an empty string.
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Each TEST_P runs once for each Via value given below.
class Clipboard : public testing::TestWithParam<Via> {};

TEST_P(Clipboard, CopyTakesTheSelectionOfTheCurrentTerminal)
{
  // Shells that print nothing, so the screens hold only what is fed here.
  const ScriptShell shell = script_shell_make("exec sleep 1000");
  build_with_menu({{"-sh", shell.path}});
  mainwindow_add_tab();
  ASSERT_TRUE(widget_show());
  GtkWidget *first = mainwindow_terminal_at(0), *second = mainwindow_terminal_at(1);
  // Both screens get distinct text, so a copy taken from the wrong terminal would show BRAVO
  // instead of ALPHA.
  vte_terminal_feed(VTE_TERMINAL(first), "ALPHA-text\r\n", -1);
  vte_terminal_feed(VTE_TERMINAL(second), "BRAVO-text\r\n", -1);
  ASSERT_TRUE(widget_pump_until([&] {
    return terminal_text(first).find("ALPHA-text") != std::string::npos &&
           terminal_text(second).find("BRAVO-text") != std::string::npos;
  }));
  gtk_notebook_set_current_page(notebook(), 0);
  widget_pump();
  vte_terminal_select_all(VTE_TERMINAL(first));
  widget_pump();
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Preset so that a copy that does nothing leaves text without ALPHA-text, and the check fails.
  gtk_clipboard_set_text(clipboard, "before", -1);

  run_command(GetParam(), "Copy", GDK_c);
  // This waits for the clipboard owner's answer.
  gchar *text = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("ALPHA-text"), std::string::npos) << text;
  g_free(text);
}

TEST_P(Clipboard, PasteFeedsTheClipboardToTheCurrentShell)
{
  const ScriptShell shell = script_shell_make();
  build_with_menu({{"-sh", shell.path}});
  // The first tab's shell is the first start only once it has started:
  // two shells that start together may note their starts in either order.
  ASSERT_TRUE(widget_pump_until([&] { return script_shell_starts(shell).size() == 1; }));
  mainwindow_add_tab();
  ASSERT_TRUE(widget_show());
  ASSERT_TRUE(widget_pump_until([&] { return script_shell_starts(shell).size() == 2; }));
  gtk_notebook_set_current_page(notebook(), 0);
  widget_pump();
  const std::string out = shell.dir + "/pasted";
  // $$ writes the shell's own pid, and the trailing newline lets the wait below tell when the line
  // has been completely written.
  const std::string command = "echo $$ > " + out + "\n";
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), command.c_str(), -1);

  run_command(GetParam(), "Paste", GDK_v);
  ASSERT_TRUE(widget_pump_until([&] { return file_read(out).find('\n') != std::string::npos; }))
      << "nothing ran";
  // The shell of the first tab, the current one, ran it.
  EXPECT_EQ(atoi(file_read(out).c_str()), term_shell_pid(VTE_TERMINAL(mainwindow_terminal_at(0))));
}

INSTANTIATE_TEST_SUITE_P(ViaMenuAndKeys, Clipboard, testing::Values(Via::Menu, Via::Keys),
                         [](const testing::TestParamInfo<Via> &info) {
                           // Names the two instances by their route, Menu or Keys.
                           return std::string(info.param == Via::Menu ? "Menu" : "Keys");
                         });

// Rename Tab edits the label of the current tab, with the focus in it.
TEST(PopupMenu, RenameTabEditsTheCurrentLabel)
{
  build_with_menu({});
  mainwindow_add_tab();
  mainwindow_add_tab();
  ASSERT_TRUE(widget_show());
  gtk_notebook_set_current_page(notebook(), 1);
  popupmenu.popup_open = 1;
  choose("Rename Tab…");
  EXPECT_EQ(popupmenu.popup_open, 0);
  GtkWidget *entry = gtk_window_get_focus(GTK_WINDOW(mainwindow.window));
  ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
  // The second tab's default label, with nothing typed yet.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "term 1");
  // It stands in the tab of the second page.
  GtkWidget *tab = gtk_notebook_get_tab_label(notebook(), gtk_notebook_get_nth_page(notebook(), 1));
  // The entry sits inside page 1's tab widget, so the rename acts on the current tab and no other.
  EXPECT_EQ(gtk_widget_get_parent(entry), tab);
}

// Find opens the search of the current tab with the focus in its entry.
TEST(PopupMenu, FindOpensTheSearchOfTheCurrentTab)
{
  build_with_menu({});
  mainwindow_add_tab();
  ASSERT_TRUE(widget_show());
  popupmenu.popup_open = 1;
  choose("Find…");
  EXPECT_EQ(popupmenu.popup_open, 0);
  ASSERT_NE(searchbar.bar, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(searchbar.bar));
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(mainwindow.window)), searchbar.entry);
  // Moving to page 0 hides the bar, so the search belongs to the tab that was current when Find
  // was chosen.
  gtk_notebook_set_current_page(notebook(), 0);
  widget_pump();
  EXPECT_FALSE(gtk_widget_get_visible(searchbar.bar));
}

} // namespace
