// SPDX-License-Identifier: GPL-2.0-or-later
// Keyboard accelerators, activated through the window's accelerator groups
// so that the real table is exercised.
#include "widget_util.h"

#include "config/config.h"
#include "mainwindow/mainwindow.h"
#include "popupmenu/popupmenu.h"

#include <gdk/gdkkeysyms.h>
#include <string>
#include <vector>

namespace {

// The modifiers of the keymod rows by default; KeymodSettingMovesOnlyItsRows shows "-km alt"
// moving those rows to Alt.
constexpr auto CS = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
constexpr auto ALT = GDK_MOD1_MASK;

GtkNotebook *notebook() { return GTK_NOTEBOOK(mainwindow.notebook); }

// Activates through the accelerator groups attached to the window, the same table a real key press
// reaches, and pumps pending work so its effects show before the caller checks; returns whether
// any accelerator handled the key.
bool press(guint keyval, GdkModifierType mods)
{
  const bool handled = gtk_accel_groups_activate(G_OBJECT(mainwindow.window), keyval, mods);
  widget_pump();
  return handled;
}

GtkWidget *focus() { return gtk_window_get_focus(GTK_WINDOW(mainwindow.window)); }

// Adds tabs until there are count, so it also works when the build already made some; each new tab
// becomes current, which is why the tests start on the last one.
void build_tabs(int count, const WidgetOptions &options = {})
{
  widget_build_no_autohide(options);
  while (mainwindow.tab_count < count)
    mainwindow_add_tab();
  widget_pump();
}

// The current tab as all three places see it: the record, the notebook and
// the focus, which the switching keys give to the tab's terminal.
void expect_current(int index)
{
  EXPECT_EQ(mainwindow.current_tab, index);
  EXPECT_EQ(gtk_notebook_get_current_page(notebook()), index);
  EXPECT_EQ(focus(), mainwindow_terminal_at(index));
}

// Page_Up steps forward and Page_Down steps back, both wrapping: from tab 2, Page_Up goes to 0,
// and from tab 0, Page_Down goes to 2.
TEST(Accel, NextAndPreviousWrapAround)
{
  build_tabs(3);
  ASSERT_EQ(mainwindow.current_tab, 2);
  struct { guint key; int expected; } const steps[] = {
    {GDK_Page_Up, 0},   {GDK_Page_Up, 1},   {GDK_Page_Up, 2},
    {GDK_Page_Down, 1}, {GDK_Page_Down, 0}, {GDK_Page_Down, 2},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(std::string(step.key == GDK_Page_Up ? "next" : "previous") + " to " +
                 std::to_string(step.expected));
    EXPECT_TRUE(press(step.key, CS));
    expect_current(step.expected);
  }
}

// With one tab, both keys are still reported as handled and leave tab 0 current and focused.
TEST(Accel, NextAndPreviousWithOneTabStayOnIt)
{
  build_tabs(1);
  EXPECT_TRUE(press(GDK_Page_Up, CS));
  expect_current(0);
  EXPECT_TRUE(press(GDK_Page_Down, CS));
  expect_current(0);
}

// Alt+1 to Alt+9 select tabs 0 to 8 and Alt+0 selects tab 9; a digit past the last tab is still
// handled but changes nothing.
TEST(Accel, AltDigitsSelectTabsAndIgnoreMissingOnes)
{
  build_tabs(3);
  struct { guint key; int expected; } const steps[] = {
    {GDK_2, 1}, {GDK_1, 0}, {GDK_3, 2},
    {GDK_4, 2},  // past the last tab: stays
    {GDK_1, 0}, {GDK_0, 0},
  };
  for (const auto &step : steps) {
    // GDK keyvals for the digits equal their ASCII codes, so the cast prints the digit.
    SCOPED_TRACE("Alt+" + std::string(1, static_cast<char>(step.key)));
    EXPECT_TRUE(press(step.key, ALT));
    expect_current(step.expected);
  }
  while (mainwindow.tab_count < 10)
    mainwindow_add_tab();
  // Starting from tab 0 means that landing on 9 can only come from Alt+0.
  gtk_notebook_set_current_page(notebook(), 0);
  EXPECT_TRUE(press(GDK_0, ALT));
  expect_current(9);
  EXPECT_TRUE(press(GDK_9, ALT));
  expect_current(8);
}

TEST(Accel, NewTabIsCurrentAndFocused)
{
  build_tabs(1);
  EXPECT_TRUE(press(GDK_t, CS));
  EXPECT_EQ(mainwindow.tab_count, 2);
  expect_current(1);
}

// Whichever tab becomes current after the middle one closes must hold the notebook page and the
// focus as well; which tab that is is left open.
TEST(Accel, CloseTabFocusesTheTabThatRemains)
{
  build_tabs(3);
  gtk_notebook_set_current_page(notebook(), 1);
  EXPECT_TRUE(press(GDK_w, CS));
  EXPECT_EQ(mainwindow.tab_count, 2);
  expect_current(mainwindow.current_tab);
  EXPECT_GE(mainwindow.current_tab, 0);
}

// Closing the last tab destroys its terminal and puts a fresh "term 0" in its place, and the popup
// menu's close item becomes insensitive because only one tab is left.
TEST(Accel, ClosingTheOnlyTabGivesAFreshFocusedOne)
{
  build_tabs(1);
  // The menu is built first so that close_tab_item exists to be checked.
  popupmenu_build();  // as a right click makes it
  GtkWidget *old = mainwindow_terminal_at(0);
  // The weak pointer sets old to null once the old terminal is finalized, which is how the test
  // sees it destroyed.
  g_object_add_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer *>(&old));
  EXPECT_TRUE(press(GDK_w, CS));
  EXPECT_EQ(old, nullptr);
  ASSERT_EQ(mainwindow.tab_count, 1);
  expect_current(0);
  GtkWidget *page = gtk_notebook_get_nth_page(notebook(), 0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_notebook_get_tab_label(notebook(), page))),
               "term 0");
  EXPECT_FALSE(gtk_widget_get_sensitive(popupmenu.close_tab_item));
}

TEST(Accel, F11TogglesFullscreenAndFocusesTheTerminal)
{
  build_tabs(2);
  // The focus is cleared first, so finding it on the terminal afterwards shows that F11 gave it.
  gtk_window_set_focus(GTK_WINDOW(mainwindow.window), nullptr);
  EXPECT_TRUE(press(GDK_F11, static_cast<GdkModifierType>(0)));
  EXPECT_EQ(mainwindow.fullscreen, 1);
  EXPECT_EQ(focus(), mainwindow_terminal_at(mainwindow.current_tab));
  EXPECT_TRUE(press(GDK_F11, static_cast<GdkModifierType>(0)));
  EXPECT_EQ(mainwindow.fullscreen, 0);
}

// A guard timeout that marks the flag and ends the loop, so a quit key that fails cannot hang the
// test; returning FALSE removes the source.
gboolean give_up(gpointer flag)
{
  *static_cast<bool *>(flag) = true;
  gtk_main_quit();
  return FALSE;
}

// Runs from an idle callback, so the key is pressed only once gtk_main is running and there is a
// loop for quit to end.
gboolean press_quit(gpointer)
{
  press(GDK_q, CS);
  return FALSE;
}

TEST(Accel, QuitEndsTheMainLoop)
{
  build_tabs(1);
  bool timed_out = false;
  gdk_threads_add_idle(press_quit, nullptr);
  const guint guard = gdk_threads_add_timeout_seconds(20, give_up, &timed_out);
  gtk_main();
  EXPECT_FALSE(timed_out) << "the main loop did not end";
  // The guard is removed only if it has not fired; once it fires, it has already removed itself by
  // returning FALSE.
  if (!timed_out)
    g_source_remove(guard);
}

// "-km alt" moves the keymod rows, new tab and next/previous, from Control+Shift to Alt, so
// Control+Shift+T is no longer handled; the tab digits and F11 do not move.
TEST(Accel, KeymodSettingMovesOnlyItsRows)
{
  build_tabs(1, {{"-km", "alt"}});
  // The keymod rows follow the setting...
  EXPECT_FALSE(press(GDK_t, CS));
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_TRUE(press(GDK_t, ALT));
  EXPECT_EQ(mainwindow.tab_count, 2);
  // The new tab 1 was current, so Alt+Page_Down steps back to 0.
  EXPECT_TRUE(press(GDK_Page_Down, ALT));
  expect_current(0);
  // ...while the tab digits stay on Alt and F11 has no modifier.
  EXPECT_TRUE(press(GDK_2, ALT));
  expect_current(1);
  EXPECT_TRUE(press(GDK_F11, static_cast<GdkModifierType>(0)));
  EXPECT_EQ(mainwindow.fullscreen, 1);
}

} // namespace
