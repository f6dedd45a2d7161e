// SPDX-License-Identifier: GPL-2.0-or-later
// Tabs of the main window, driven in-process through the tab operations.
#include "harness.h"
#include "widget_util.h"

#include "config/config.h"
#include "mainwindow/mainwindow.h"

#include <string>
#include <utility>
#include <vector>
#include <vte/vte.h>

namespace {

using Options = WidgetOptions;

GtkNotebook *notebook() { return GTK_NOTEBOOK(mainwindow.notebook); }
int pages() { return gtk_notebook_get_n_pages(notebook()); }

// Collects each page's tab label text in page order; the cast assumes every tab label is a
// GtkLabel.
std::vector<std::string> labels()
{
  std::vector<std::string> out;
  for (int i = 0; i < pages(); i++) {
    GtkWidget *page = gtk_notebook_get_nth_page(notebook(), i);
    out.push_back(gtk_label_get_text(GTK_LABEL(gtk_notebook_get_tab_label(notebook(), page))));
  }
  return out;
}

// Shows the window the way the user gets it and lets the toolkit settle.
void show_window()
{
  widget_toggle(TOGGLE_AT_START);
  // The result of the wait is ignored, so a window that never maps within 10 s shows up only in
  // the later assertions; the last pump handles what mapping queued, such as the allocations the
  // Scrollbar test reads.
  wait_until([] { widget_pump(); return gtk_widget_get_mapped(mainwindow.window); }, 10.0);
  widget_pump();
}

// Both checks are needed: show-tabs can be on while the label is still unmapped, so this is only
// meaningful after show_window.
bool tab_bar_visible()
{
  GtkWidget *page = gtk_notebook_get_nth_page(notebook(), mainwindow.current_tab);
  GtkWidget *label = gtk_notebook_get_tab_label(notebook(), page);
  return gtk_notebook_get_show_tabs(notebook()) && gtk_widget_get_mapped(label);
}

} // namespace

// Labels take the tab count at creation, not the position: after closing "term 1" the count is 2,
// so the next tab is "term 2" a second time.
TEST(Tabs, LabelsCarryTheCountAtCreation)
{
  widget_build({});
  EXPECT_EQ(labels(), (std::vector<std::string>{"term 0"}));
  mainwindow_add_tab();
  mainwindow_add_tab();
  EXPECT_EQ(labels(), (std::vector<std::string>{"term 0", "term 1", "term 2"}));
  mainwindow_close_tab(mainwindow_terminal_at(1));
  EXPECT_EQ(labels(), (std::vector<std::string>{"term 0", "term 2"}));
  mainwindow_add_tab();
  EXPECT_EQ(labels(), (std::vector<std::string>{"term 0", "term 2", "term 2"}));
  EXPECT_EQ(mainwindow.tab_count, 3);
  // A new tab becomes current, here at index 2.
  EXPECT_EQ(mainwindow.current_tab, 2);
  EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 2);
}

TEST(Tabs, LabelUsesTheConfiguredText)
{
  widget_build({{"-tl", "shell"}});
  mainwindow_add_tab();
  EXPECT_EQ(labels(), (std::vector<std::string>{"shell 0", "shell 1"}));
}

TEST(Tabs, ClosingTheLastTabReplacesIt)
{
  widget_build({});
  mainwindow_add_tab();
  EXPECT_TRUE(widget_close_tab_usable());
  // A null terminal closes the current tab; with two tabs left this leaves one, and Close Tab is
  // no longer usable.
  mainwindow_close_tab(nullptr);
  EXPECT_FALSE(widget_close_tab_usable());
  ASSERT_EQ(pages(), 1);

  GtkWidget *old = mainwindow_terminal_at(0);
  // The weak pointer is cleared when the terminal is finalized, so the check below proves it was
  // destroyed and not merely removed; the pump lets that destruction run.
  g_object_add_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer *>(&old));
  // Closing the only tab replaces it with a fresh terminal, labelled again from a count of 0.
  mainwindow_close_tab(old);
  widget_pump();
  EXPECT_EQ(old, nullptr) << "the old terminal went with its tab";
  EXPECT_EQ(pages(), 1);
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_EQ(mainwindow.current_tab, 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"term 0"}));
  EXPECT_TRUE(VTE_IS_TERMINAL(mainwindow_terminal_at(0)));
  EXPECT_FALSE(widget_close_tab_usable());

  mainwindow_add_tab();
  EXPECT_TRUE(widget_close_tab_usable()) << "a second tab makes Close Tab usable again";
}

struct ShowtabCase {
  // The three flags are the expected bar visibility with one tab, with two or three, and after
  // closing back to one.
  const char *value;  // nullptr keeps the default
  bool one_tab, two_tabs, back_to_one;
};

// The null case prints as "one", the same name the suite's name generator gives it.
void PrintTo(const ShowtabCase &c, std::ostream *os) { *os << (c.value ? c.value : "one"); }

class TabBar : public testing::TestWithParam<ShowtabCase> {};

TEST_P(TabBar, FollowsShowtab)
{
  const ShowtabCase &c = GetParam();
  widget_build(c.value ? Options{{"-st", c.value}} : Options{});
  show_window();
  EXPECT_EQ(tab_bar_visible(), c.one_tab);
  mainwindow_add_tab();
  widget_pump();
  EXPECT_EQ(tab_bar_visible(), c.two_tabs);
  mainwindow_add_tab();
  widget_pump();
  EXPECT_EQ(tab_bar_visible(), c.two_tabs);
  // Closing one of three leaves two, so the bar must look as it did with two.
  mainwindow_close_tab(nullptr);
  widget_pump();
  EXPECT_EQ(tab_bar_visible(), c.two_tabs) << "two tabs left";
  mainwindow_close_tab(nullptr);
  widget_pump();
  EXPECT_EQ(tab_bar_visible(), c.back_to_one);
}

INSTANTIATE_TEST_SUITE_P(Showtab, TabBar,
                         testing::Values(ShowtabCase{"never", false, false, false},
                                         ShowtabCase{nullptr, false, true, false},
                                         ShowtabCase{"always", true, true, true}),
                         [](const testing::TestParamInfo<ShowtabCase> &i) {
                           return std::string(i.param.value ? i.param.value : "one");
                         });

struct ScrollbarCase {
  const char *value;
  int children;
  // With a scrollbar the box holds two children, and the scrollbar sits at 1 - terminal_child.
  int terminal_child;  // index of the terminal among the box's children
};

void PrintTo(const ScrollbarCase &c, std::ostream *os) { *os << c.value; }

class Scrollbar : public testing::TestWithParam<ScrollbarCase> {};

TEST_P(Scrollbar, TerminalIsFoundBesideIt)
{
  const ScrollbarCase &c = GetParam();
  widget_build({{"-s", c.value}});
  mainwindow_add_tab();
  show_window();
  for (int tab = 0; tab < 2; tab++) {
    GtkWidget *page = gtk_notebook_get_nth_page(notebook(), tab);
    GList *children = gtk_container_get_children(GTK_CONTAINER(page));
    ASSERT_EQ(static_cast<int>(g_list_length(children)), c.children);
    GtkWidget *terminal = mainwindow_terminal_at(tab);
    EXPECT_EQ(terminal, g_list_nth_data(children, c.terminal_child));
    ASSERT_TRUE(VTE_IS_TERMINAL(terminal));
    if (c.children == 2) {
      GtkWidget *bar = GTK_WIDGET(g_list_nth_data(children, 1 - c.terminal_child));
      ASSERT_TRUE(GTK_IS_VSCROLLBAR(bar));
      // The scrollbar drives the terminal's own adjustment, so moving either one moves the other.
      EXPECT_EQ(gtk_range_get_adjustment(GTK_RANGE(bar)),
                vte_terminal_get_adjustment(VTE_TERMINAL(terminal)));
      if (tab == mainwindow.current_tab) {
        // On screen: the scrollbar is on the side the setting names.
        const bool bar_left = bar->allocation.x < terminal->allocation.x;
        EXPECT_EQ(bar_left, c.terminal_child == 1);
      }
    }
    g_list_free(children);
  }
  // Each tab holds its own terminal, not a shared one.
  EXPECT_NE(mainwindow_terminal_at(0), mainwindow_terminal_at(1));
}

INSTANTIATE_TEST_SUITE_P(Positions, Scrollbar,
                         testing::Values(ScrollbarCase{"left", 2, 1},
                                         ScrollbarCase{"right", 2, 0},
                                         ScrollbarCase{"none", 1, 0}),
                         [](const testing::TestParamInfo<ScrollbarCase> &i) {
                           return std::string(i.param.value);
                         });

TEST(Tabs, ClosingAnotherTabByTerminalKeepsTheCurrentOne)
{
  widget_build({});
  mainwindow_add_tab();
  mainwindow_add_tab();
  GtkWidget *first = mainwindow_terminal_at(0), *second = mainwindow_terminal_at(1),
            *third = mainwindow_terminal_at(2);
  ASSERT_EQ(mainwindow.current_tab, 2);

  // Closing a tab before the current one shifts current_tab down: from 2 to 1, still showing the
  // third terminal.
  mainwindow_close_tab(first);
  ASSERT_EQ(pages(), 2);
  EXPECT_EQ(mainwindow_terminal_at(0), second);
  EXPECT_EQ(mainwindow_terminal_at(1), third);
  EXPECT_EQ(mainwindow.current_tab, 1);
  EXPECT_EQ(mainwindow_terminal_at(mainwindow.current_tab), third);

  // current_tab follows a page switch at once, with no pump needed.
  gtk_notebook_set_current_page(notebook(), 0);
  EXPECT_EQ(mainwindow.current_tab, 0);
  // Closing a tab after the current one leaves the index at 0.
  mainwindow_close_tab(third);
  ASSERT_EQ(pages(), 1);
  EXPECT_EQ(mainwindow.current_tab, 0);
  EXPECT_EQ(mainwindow_terminal_at(0), second);
}

TEST(Tabs, ClosingAForeignTerminalClosesTheCurrentTab)
{
  widget_build({});
  mainwindow_add_tab();
  mainwindow_add_tab();
  gtk_notebook_set_current_page(notebook(), 1);
  GtkWidget *first = mainwindow_terminal_at(0), *third = mainwindow_terminal_at(2);
  // The terminal is sunk so the test owns it; it belongs to no tab, so closing it falls back to
  // the current tab, index 1.
  GtkWidget *stray = GTK_WIDGET(g_object_ref_sink(vte_terminal_new()));
  mainwindow_close_tab(stray);
  ASSERT_EQ(pages(), 2);
  EXPECT_EQ(mainwindow_terminal_at(0), first);
  EXPECT_EQ(mainwindow_terminal_at(1), third);
  // After the fallback close, the stored index still agrees with the notebook's visible page.
  EXPECT_EQ(mainwindow.current_tab, gtk_notebook_get_current_page(notebook()));
  gtk_widget_destroy(stray);
  g_object_unref(stray);
}

TEST(Tabs, CurrentTabFollowsAReorder)
{
  widget_build({});
  mainwindow_add_tab();
  mainwindow_add_tab();
  ASSERT_EQ(mainwindow.current_tab, 2);
  GtkWidget *visible = gtk_notebook_get_nth_page(notebook(), 2);
  GtkWidget *terminal = mainwindow_terminal_at(2);

  // Moving the visible page from 2 to 0 moves current_tab with it.
  gtk_notebook_reorder_child(notebook(), visible, 0);
  EXPECT_EQ(mainwindow.current_tab, 0);
  EXPECT_EQ(mainwindow_terminal_at(mainwindow.current_tab), terminal);

  // Moving another page in front of the visible one shifts it too.
  gtk_notebook_reorder_child(notebook(), gtk_notebook_get_nth_page(notebook(), 2), 0);
  EXPECT_EQ(mainwindow.current_tab, 1);
  EXPECT_EQ(mainwindow_terminal_at(mainwindow.current_tab), terminal);

  // Closing the current tab now closes the one the user sees.
  mainwindow_close_tab(nullptr);
  // None of the remaining tabs holds the visible terminal, so the tab closed was the one shown,
  // not the old index.
  for (int i = 0; i < pages(); i++)
    EXPECT_NE(mainwindow_terminal_at(i), terminal);
}
