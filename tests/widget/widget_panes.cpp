// SPDX-License-Identifier: GPL-2.0-or-later
// Panes of a tab: the tree that splits, closes and focus moves leave, the
// focus after each close, the tab's label, the directory of a new pane's
// shell, the end of a pane's shell, and the other tab features in a pane.
#include "input.h"
#include "procfs.h"
#include "shells.h"
#include "widget_util.h"

#include "config/config.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/panes.h"
#include "popupmenu/popupmenu.h"
#include "term/term.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <gdk/gdkkeysyms.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <vte/vte.h>

namespace {

GtkNotebook *notebook() { return GTK_NOTEBOOK(mainwindow.notebook); }
GtkWidget *page(int tab) { return gtk_notebook_get_nth_page(notebook(), tab); }
GtkWidget *window_focus() { return gtk_window_get_focus(GTK_WINDOW(mainwindow.window)); }

// Terminals carry the number of their creation, 0 for the tab's first.
constexpr char ID_KEY[] = "test-pane-id";

int id_of(GtkWidget *terminal)
{
  return terminal ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(terminal), ID_KEY)) - 1 : -1;
}

void set_id(GtkWidget *terminal, int id)
{
  g_object_set_data(G_OBJECT(terminal), ID_KEY, GINT_TO_POINTER(id + 1));
}

std::string tree_text(const std::vector<PaneNode> &layout, size_t *at)
{
  const PaneNode &n = layout.at((*at)++);
  if (n.kind == PANE_LEAF)
    return std::to_string(id_of(n.terminal));
  const std::string first = tree_text(layout, at);
  return std::string(n.kind == PANE_SPLIT_H ? "H(" : "V(") + first + "," + tree_text(layout, at) + ")";
}

// "H(0,V(1,2))": 0 on the left, 1 above 2 on the right.
std::string tree(int tab = 0)
{
  const auto layout = panes_layout(tab);
  size_t at = 0;
  return layout.empty() ? "" : tree_text(layout, &at);
}

std::string label_text(int tab = 0)
{
  GtkWidget *label = gtk_notebook_get_tab_label(notebook(), page(tab));
  return GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "(editing)";
}

GtkWidget *box_of(GtkWidget *terminal) { return gtk_widget_get_parent(terminal); }

bool gone(pid_t pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

// A shown window whose shells count their starts.
struct Panes {
  ScriptShell shell = script_shell_make();
  int next_id = 1;

  explicit Panes(const WidgetOptions &options = {})
  {
    WidgetOptions all = {{"-sh", shell.path}};
    all.insert(all.end(), options.begin(), options.end());
    widget_build_no_autohide(all);
    set_id(mainwindow_terminal_at(0), 0);
    EXPECT_TRUE(widget_show());
    // Shells started together note their starts in any order: the first
    // tab's goes first, so that the n-th start is the n-th shell asked for.
    shell_of_start(0);
  }

  GtkWidget *terminal(int id)
  {
    for (int tab = 0; tab < mainwindow.tab_count; tab++)
      for (GtkWidget *t : panes_terminals(tab))
        if (id_of(t) == id)
          return t;
    return nullptr;
  }

  GtkWidget *split(PaneSplit how, int tab = 0)
  {
    GtkWidget *fresh = panes_split(tab, how);
    if (fresh)
      set_id(fresh, next_id++);
    widget_pump();
    return fresh;
  }

  // The shells of kavlor that still run, zombies left out.
  std::vector<pid_t> live_shells()
  {
    return script_shell_live(shell, getpid());
  }
  bool shells_become(size_t n)
  {
    return widget_pump_until([&] { return live_shells().size() == n; }, 20.0);
  }
  // Every shell started so far has ended and was reaped, but `keep`.
  bool others_reaped(size_t keep)
  {
    return widget_pump_until([&] {
      size_t running = 0;
      for (const ShellStart &s : script_shell_starts(shell))
        running += !gone(s.pid);
      return running == keep;
    }, 20.0);
  }
  pid_t shell_of_start(size_t n)
  {
    EXPECT_TRUE(widget_pump_until([&] { return script_shell_starts(shell).size() > n; }, 20.0));
    const auto starts = script_shell_starts(shell);
    return n < starts.size() ? starts[n].pid : 0;
  }
};

// ---- the tree after splits, closes and focus moves ------------------------

struct Sequence {
  const char *name;
  std::vector<std::string> steps;  // split-r, split-d, focus-l/r/u/d, close [ID], exit ID
  const char *tree;
  int focused;
};

class PaneTree : public testing::TestWithParam<Sequence> {};

TEST_P(PaneTree, LeavesTheTreeAndTheFocus)
{
  Panes p;
  for (const std::string &step : GetParam().steps) {
    SCOPED_TRACE(step);
    if (step == "split-r") {
      ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
    } else if (step == "split-d") {
      ASSERT_NE(p.split(PANE_SPLIT_DOWN), nullptr);
    } else if (step.rfind("focus-", 0) == 0) {
      const char side = step.back();
      const PaneDirection where = side == 'l' ? PANE_LEFT : side == 'r' ? PANE_RIGHT
                                  : side == 'u' ? PANE_UP : PANE_DOWN;
      EXPECT_TRUE(panes_focus_toward(where));
    } else if (step == "close") {
      panes_close(nullptr);
    } else if (step.rfind("close ", 0) == 0) {
      Watch closing(p.terminal(std::stoi(step.substr(6))));
      ASSERT_NE(closing.widget, nullptr);
      panes_close(closing.widget);
      EXPECT_EQ(closing.widget, nullptr);
    } else if (step.rfind("exit ", 0) == 0) {
      Watch ending(p.terminal(std::stoi(step.substr(5))));
      ASSERT_NE(ending.widget, nullptr);
      widget_type(ending.widget, "exit");
      ASSERT_TRUE(widget_pump_until([&] { return ending.widget == nullptr; }));
    }
    widget_pump();
    // Whatever happened, the keys go to the tab's focused pane.
    EXPECT_EQ(window_focus(), mainwindow_terminal_at(0));
  }
  EXPECT_EQ(tree(), GetParam().tree);
  EXPECT_EQ(id_of(mainwindow_terminal_at(0)), GetParam().focused);
  EXPECT_EQ(mainwindow.tab_count, 1);
  // One shell per pane; those of closed panes ended and were reaped.
  const size_t panes = panes_terminals(0).size();
  EXPECT_TRUE(p.shells_become(panes));
  EXPECT_TRUE(p.others_reaped(panes));
}

const Sequence sequences[] = {
  {"SplitRight", {"split-r"}, "H(0,1)", 1},
  {"SplitDown", {"split-d"}, "V(0,1)", 1},
  {"Nested", {"split-r", "split-d"}, "H(0,V(1,2))", 2},
  {"ThreeInARow", {"split-r", "split-r", "split-r"}, "H(0,H(1,H(2,3)))", 3},
  {"CloseBackToOne", {"split-r", "close"}, "0", 0},
  {"CloseTheFirst", {"split-r", "focus-l", "close"}, "1", 1},
  {"SiblingTakesTheSpaceAndFocus", {"split-r", "split-d", "close"}, "H(0,1)", 1},
  {"SplitSiblingTakesThePlace", {"split-d", "split-r", "focus-u", "close"}, "H(1,2)", 2},
  {"UnfocusedCloseKeepsTheFocus", {"split-r", "split-d", "close 0"}, "V(1,2)", 2},
  {"CloseAllInTurn", {"split-r", "split-d", "close", "close"}, "0", 0},
  {"CloseFirstThenLast", {"split-r", "split-d", "close 0", "close 2"}, "1", 1},
  {"SplitAfterAClose", {"split-r", "close", "split-d"}, "V(0,2)", 2},
  {"ExitOfAnUnfocusedPane", {"split-r", "split-d", "exit 1"}, "H(0,2)", 2},
  {"ExitOfTheFocusedPane", {"split-r", "split-d", "exit 2"}, "H(0,1)", 1},
  {"ExitBackToOne", {"split-d", "exit 0"}, "1", 1},
  {"FocusLeft", {"split-r", "split-d", "focus-l"}, "H(0,V(1,2))", 0},
  {"FocusUp", {"split-r", "split-d", "focus-u"}, "H(0,V(1,2))", 1},
  {"BackToTheLatestOfTwo", {"split-r", "split-d", "focus-l", "focus-r"}, "H(0,V(1,2))", 2},
  {"DownFromTheTop", {"split-d", "split-r", "focus-u", "focus-d"}, "V(0,H(1,2))", 2},
  {"NearestFirst", {"split-r", "split-r", "split-r", "focus-l", "focus-l"}, "H(0,H(1,H(2,3)))", 1},
  {"NothingAtTheRightEdge", {"split-r", "focus-r"}, "H(0,1)", 1},
  {"NothingAtTheLeftEdge", {"split-r", "focus-l", "focus-l"}, "H(0,1)", 0},
  {"NothingAboveTheTop", {"split-d", "focus-u", "focus-u", "focus-l"}, "V(0,1)", 0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, PaneTree, testing::ValuesIn(sequences),
                         [](const testing::TestParamInfo<Sequence> &info) {
                           return std::string(info.param.name);
                         });

// ---- a tab that is not split ----------------------------------------------

class Unsplit : public testing::TestWithParam<const char *> {};

// Today's page: a box of the terminal and its scrollbar in the order the
// setting gives, asking for no size of its own; also after a split closed.
TEST_P(Unsplit, IsTheBoxOfItsTerminal)
{
  Panes p(WidgetOptions{{"-s", GetParam()}});
  auto check = [&] {
    GtkWidget *box = page(0);
    ASSERT_TRUE(GTK_IS_HBOX(box));
    GList *children = gtk_container_get_children(GTK_CONTAINER(box));
    std::vector<GtkWidget *> kids;
    for (GList *c = children; c; c = c->next)
      kids.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
    const std::string bar = GetParam();
    ASSERT_EQ(kids.size(), bar == "none" ? 1u : 2u);
    const size_t at = bar == "left" ? 1 : 0;
    EXPECT_TRUE(VTE_IS_TERMINAL(kids[at]));
    if (kids.size() == 2) {
      EXPECT_TRUE(GTK_IS_VSCROLLBAR(kids[1 - at]));
    }
    EXPECT_EQ(mainwindow_terminal_at(0), kids[at]);
    int w = 0, h = 0;
    gtk_widget_get_size_request(box, &w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
  };
  check();
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  ASSERT_NE(p.split(PANE_SPLIT_DOWN), nullptr);
  // Each pane is such a box too, its scrollbar on the terminal's side.
  for (GtkWidget *t : panes_terminals(0)) {
    GtkWidget *scrollbar = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(box_of(t)));
    for (GList *c = children; c; c = c->next)
      if (GTK_IS_VSCROLLBAR(c->data))
        scrollbar = GTK_WIDGET(c->data);
    const bool first_is_bar = children && GTK_IS_VSCROLLBAR(children->data);
    g_list_free(children);
    EXPECT_EQ(scrollbar != nullptr, std::string(GetParam()) != "none");
    EXPECT_EQ(first_is_bar, std::string(GetParam()) == "left");
    if (scrollbar) {
      EXPECT_EQ(gtk_range_get_adjustment(GTK_RANGE(scrollbar)),
                vte_terminal_get_adjustment(VTE_TERMINAL(t)));
    }
  }
  panes_close(nullptr);
  panes_close(nullptr);
  check();
  EXPECT_EQ(id_of(mainwindow_terminal_at(0)), 0);
}

INSTANTIATE_TEST_SUITE_P(Scrollbars, Unsplit, testing::Values("none", "left", "right"));

// The close key on a tab of one pane closes the tab, the last one replaced.
TEST(Panes, ClosingTheOnlyPaneClosesTheTab)
{
  Panes p;
  mainwindow_add_tab();
  widget_pump();
  panes_close(nullptr);
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_EQ(id_of(mainwindow_terminal_at(0)), 0);
  Watch last(mainwindow_terminal_at(0));
  panes_close(nullptr);
  EXPECT_EQ(last.widget, nullptr);
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_TRUE(p.shells_become(1));
}

// "Close Tab" takes every pane of the tab along, and their shells.
TEST(Panes, CloseTabClosesAllItsPanes)
{
  Panes p;
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  ASSERT_NE(p.split(PANE_SPLIT_DOWN), nullptr);
  mainwindow_add_tab();
  widget_pump();
  ASSERT_TRUE(p.shells_become(4));
  gtk_notebook_set_current_page(notebook(), 0);
  mainwindow_close_tab(nullptr);
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_TRUE(p.shells_become(1));
  EXPECT_TRUE(p.others_reaped(1));
}

// ---- sizes ----------------------------------------------------------------

int width_of(GtkWidget *terminal) { return box_of(terminal)->allocation.width; }
int height_of(GtkWidget *terminal) { return box_of(terminal)->allocation.height; }

TEST(Panes, EachSplitMakesTwoEqualHalvesOfItsSpace)
{
  Panes p;
  GtkWidget *first = mainwindow_terminal_at(0);
  const int whole = page(0)->allocation.width;
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  EXPECT_LE(std::abs(width_of(first) - width_of(right)), 1);
  EXPECT_GE(width_of(first), whole / 2 - 5);
  // Splitting the right half leaves the left one as it was.
  const int left_width = width_of(first);
  const int right_height = height_of(right);
  GtkWidget *below = p.split(PANE_SPLIT_DOWN);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(width_of(first), left_width);
  EXPECT_LE(std::abs(height_of(right) - height_of(below)), 1);
  EXPECT_GE(height_of(right), right_height / 2 - 5);
  // The space of a closed pane goes to its sibling.
  panes_close(below);
  widget_pump();
  EXPECT_EQ(height_of(right), right_height);
}

// The halves keep their shares when the window changes size.
TEST(Panes, SharesFollowTheWindowSize)
{
  Panes p;
  GtkWidget *first = mainwindow_terminal_at(0);
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  gtk_window_resize(GTK_WINDOW(mainwindow.window), 600, 300);
  gtk_widget_set_size_request(mainwindow.window, 600, 300);
  ASSERT_TRUE(widget_pump_until([] { return page(0)->allocation.width <= 600; }));
  widget_pump();
  EXPECT_LE(std::abs(width_of(first) - width_of(right)), 2);
}

// Splits go on until a pane would get fewer rows or columns than the
// minimum; then they are refused, and every pane keeps at least that.
TEST(Panes, FiftyPanesThenSplitsAreRefused)
{
  Panes p(WidgetOptions{{"-w", "100%"}, {"-h", "100%"}, {"-fn", "Monospace 10"}});
  int refused = 0;
  for (int attempt = 0; attempt < 200; attempt++) {
    // The largest pane, along its longer side; the other side when that is refused.
    GtkWidget *largest = nullptr;
    for (GtkWidget *t : panes_terminals(0))
      if (!largest || width_of(t) * height_of(t) > width_of(largest) * height_of(largest))
        largest = t;
    panes_focus(largest);
    const bool wide = width_of(largest) >= height_of(largest) * 2;
    if (p.split(wide ? PANE_SPLIT_RIGHT : PANE_SPLIT_DOWN))
      continue;
    refused++;
    if (p.split(wide ? PANE_SPLIT_DOWN : PANE_SPLIT_RIGHT))
      continue;
    refused++;
    break;
  }
  const auto terminals = panes_terminals(0);
  EXPECT_GE(terminals.size(), 50u);
  EXPECT_GE(refused, 2);
  // Every pane refuses a split along both sides now.
  for (PaneSplit how : {PANE_SPLIT_RIGHT, PANE_SPLIT_DOWN})
    EXPECT_EQ(p.split(how), nullptr);
  widget_pump();
  for (GtkWidget *t : terminals) {
    EXPECT_GE(vte_terminal_get_row_count(VTE_TERMINAL(t)), PANE_MIN_ROWS) << id_of(t);
    EXPECT_GE(vte_terminal_get_column_count(VTE_TERMINAL(t)), PANE_MIN_COLUMNS) << id_of(t);
  }
  EXPECT_TRUE(p.shells_become(terminals.size()));
  EXPECT_EQ(window_focus(), mainwindow_terminal_at(0));

  // Closed in a shuffled order, down to a fresh tab.
  std::vector<GtkWidget *> order = terminals;
  std::mt19937 shuffle(7);
  std::shuffle(order.begin(), order.end(), shuffle);
  for (GtkWidget *t : order) {
    const bool last = panes_terminals(0).size() == 1;
    panes_close(t);
    widget_pump();
    if (!last) {
      ASSERT_EQ(window_focus(), mainwindow_terminal_at(0));
    }
  }
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_EQ(panes_terminals(0).size(), 1u);
  EXPECT_TRUE(p.shells_become(1));
}

// Splits in a row that the toolkit has not allocated yet (a script's, keys
// queued up, a hidden window) stop where allocated ones would, and never
// at the first.
struct RowCase {
  const char *name;
  bool hidden;
  PaneSplit how;
};

void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class SplitsInARow : public testing::TestWithParam<RowCase> {};

TEST_P(SplitsInARow, StopAtTheMinimum)
{
  Panes p(WidgetOptions{{"-w", "800"}, {"-h", "400"}, {"-fn", "Monospace 10"}});
  if (GetParam().hidden) {
    mainwindow_hide_window();
    ASSERT_TRUE(widget_pump_until([] { return !mainwindow_visible(); }));
  }
  int made = 0;
  while (made < 20 && panes_split(0, GetParam().how))
    made++;
  EXPECT_GE(made, 2);
  EXPECT_LT(made, 20);
  if (GetParam().hidden) {
    ASSERT_TRUE(widget_show());
  }
  const auto terminals = panes_terminals(0);
  ASSERT_EQ(terminals.size(), static_cast<size_t>(made + 1));
  // Once allocated, every pane holds the minimum, and the focused one
  // still refuses.
  ASSERT_TRUE(widget_pump_until([&] {
    return width_of(terminals.back()) > 1 && height_of(terminals.back()) > 1;
  }));
  widget_pump();
  for (GtkWidget *t : terminals) {
    EXPECT_GE(vte_terminal_get_row_count(VTE_TERMINAL(t)), PANE_MIN_ROWS);
    EXPECT_GE(vte_terminal_get_column_count(VTE_TERMINAL(t)), PANE_MIN_COLUMNS);
  }
  EXPECT_EQ(panes_split(0, GetParam().how), nullptr);
  EXPECT_EQ(panes_terminals(0).size(), terminals.size());
}

// case                 hidden  split
const RowCase row_cases[] = {
  {"RightShown",        false,  PANE_SPLIT_RIGHT},
  {"DownShown",         false,  PANE_SPLIT_DOWN},
  {"RightHidden",       true,   PANE_SPLIT_RIGHT},
  {"DownHidden",        true,   PANE_SPLIT_DOWN},
};

INSTANTIATE_TEST_SUITE_P(Rows, SplitsInARow, testing::ValuesIn(row_cases),
                         [](const testing::TestParamInfo<RowCase> &info) { return info.param.name; });

// The handle stops where a pane would get fewer rows than the minimum.
TEST(Panes, TheHandleStopsAtTheMinimum)
{
  Panes p(WidgetOptions{{"-fn", "Monospace 10"}});
  GtkWidget *top = mainwindow_terminal_at(0);
  GtkWidget *bottom = p.split(PANE_SPLIT_DOWN);
  ASSERT_NE(bottom, nullptr);
  GtkPaned *paned = GTK_PANED(gtk_widget_get_parent(box_of(top)));
  for (int position : {0, 100000}) {
    gtk_paned_set_position(paned, position);
    widget_pump();
    EXPECT_GE(vte_terminal_get_row_count(VTE_TERMINAL(top)), PANE_MIN_ROWS) << position;
    EXPECT_GE(vte_terminal_get_row_count(VTE_TERMINAL(bottom)), PANE_MIN_ROWS) << position;
  }
}

// ---- focus, label, search, zoom --------------------------------------------

// The terminal reads what it is fed in its own time: waits until it has.
void set_title(GtkWidget *terminal, const char *title)
{
  const std::string osc = std::string("\033]0;") + title + "\007";
  vte_terminal_feed(VTE_TERMINAL(terminal), osc.c_str(), static_cast<glong>(osc.size()));
  EXPECT_TRUE(widget_pump_until([&] {
    const char *now = vte_terminal_get_window_title(VTE_TERMINAL(terminal));
    return now && strcmp(now, title) == 0;
  }));
}

TEST(Panes, TheLabelFollowsTheFocusedPane)
{
  Panes p;
  GtkWidget *left = mainwindow_terminal_at(0);
  set_title(left, "editor");
  ASSERT_TRUE(widget_pump_until([] { return label_text() == "editor"; }));
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  // No title yet: the tab's number.
  EXPECT_EQ(label_text(), "term 0");
  set_title(right, "build log");
  ASSERT_TRUE(widget_pump_until([] { return label_text() == "build log"; }));
  panes_focus(left);
  EXPECT_EQ(label_text(), "editor");
  // A pane without the focus does not take the label.
  set_title(right, "build done");
  widget_pump();
  EXPECT_EQ(label_text(), "editor");
  ASSERT_TRUE(panes_focus_toward(PANE_RIGHT));
  EXPECT_EQ(label_text(), "build done");
  // Its sibling's title once the focused pane is closed.
  panes_close(right);
  widget_pump();
  EXPECT_EQ(label_text(), "editor");
}

// Starts renaming the first tab and types `name` into the entry.
GtkWidget *rename_typing(const char *name)
{
  mainwindow_rename_tab(0);
  widget_pump();
  GtkWidget *entry = window_focus();
  EXPECT_TRUE(GTK_IS_ENTRY(entry));
  if (GTK_IS_ENTRY(entry))
    gtk_entry_set_text(GTK_ENTRY(entry), name);
  return entry;
}

TEST(Panes, ARenamedTabKeepsItsNameAcrossPanes)
{
  Panes p;
  GtkWidget *left = mainwindow_terminal_at(0);
  set_title(left, "editor");
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  GtkWidget *entry = rename_typing("mine");
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  gtk_widget_activate(entry);
  widget_pump();
  ASSERT_EQ(label_text(), "mine");
  set_title(right, "other");
  panes_focus(left);
  widget_pump();
  EXPECT_EQ(label_text(), "mine");
  panes_close(left);
  widget_pump();
  EXPECT_EQ(label_text(), "mine");
}

// Splitting while the tab is renamed keeps the name typed so far, and the
// new pane has the keys.
TEST(Panes, SplitWhileRenaming)
{
  Panes p;
  ASSERT_TRUE(GTK_IS_ENTRY(rename_typing("halfway")));
  GtkWidget *fresh = p.split(PANE_SPLIT_DOWN);
  ASSERT_NE(fresh, nullptr);
  widget_pump();
  EXPECT_EQ(window_focus(), fresh);
  EXPECT_EQ(label_text(), "halfway");
  EXPECT_EQ(tree(), "V(0,1)");
}

// The bar searches the focused pane, and follows the focus between panes.
TEST(Panes, TheSearchBarActsOnTheFocusedPane)
{
  Panes p;
  GtkWidget *left = mainwindow_terminal_at(0);
  vte_terminal_feed(VTE_TERMINAL(left), "needle in the left pane\r\n", -1);
  ASSERT_TRUE(widget_pump_until([&] {
    char *text = vte_terminal_get_text(VTE_TERMINAL(left), nullptr, nullptr, nullptr);
    const bool there = text && strstr(text, "needle");
    g_free(text);
    return there;
  }));
  mainwindow_search_open();
  widget_pump();
  ASSERT_TRUE(gtk_widget_get_visible(searchbar.bar));
  gtk_entry_set_text(GTK_ENTRY(searchbar.entry), "needle");
  widget_pump();
  EXPECT_FALSE(searchbar.failed);
  // Split with the bar open: the new pane has the keys, and no search.
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(window_focus(), right);
  EXPECT_FALSE(gtk_widget_get_visible(searchbar.bar));
  mainwindow_search_open();
  widget_pump();
  gtk_entry_set_text(GTK_ENTRY(searchbar.entry), "needle");
  widget_pump();
  EXPECT_TRUE(searchbar.failed);  // the right pane has no needle
  // Back in the left pane its own search shows again.
  panes_focus(left);
  widget_pump();
  EXPECT_TRUE(gtk_widget_get_visible(searchbar.bar));
  EXPECT_TRUE(mainwindow_search_find(TRUE));
  // The focused pane's shell ends while its bar has the keys: the keys go
  // to the pane that is left.
  gtk_widget_grab_focus(searchbar.entry);
  panes_close(left);
  widget_pump();
  EXPECT_EQ(window_focus(), right);
}

TEST(Panes, ZoomActsOnEveryPaneAndNewPanesFollowIt)
{
  Panes p(WidgetOptions{{"-fn", "Monospace 10"}});
  GtkWidget *first = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(first, nullptr);
  mainwindow_add_tab();
  widget_pump();
  ASSERT_NE(p.split(PANE_SPLIT_DOWN, 1), nullptr);
  gtk_notebook_set_current_page(notebook(), 0);
  widget_pump();
  panes_focus(mainwindow_terminal_at(0));
  auto points = [](GtkWidget *t) {
    return pango_font_description_get_size(vte_terminal_get_font(VTE_TERMINAL(t))) / PANGO_SCALE;
  };
  ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(mainwindow.window), GDK_plus,
                                        static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  for (int tab = 0; tab < 2; tab++)
    for (GtkWidget *t : panes_terminals(tab))
      EXPECT_EQ(points(t), 11) << tab;
  GtkWidget *later = p.split(PANE_SPLIT_DOWN);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(points(later), 11);
}

// Paste, from the keys and from the menu of a right click, goes to the
// focused pane; the click focuses the pane under it first.
TEST(Panes, PasteGoesToTheFocusedPane)
{
  Panes p;
  GtkWidget *left = mainwindow_terminal_at(0);
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  ASSERT_TRUE(p.shells_become(2));
  const std::string left_shell = std::to_string(p.shell_of_start(0));
  const std::string right_shell = std::to_string(p.shell_of_start(1));
  const std::string marker = p.shell.dir + "/pasted";
  const std::string line = "echo $$ >> " + marker + "\n";
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), line.c_str(), -1);
  widget_pump();
  ASSERT_TRUE(mainwindow_paste());
  ASSERT_TRUE(widget_pump_until([&] { return file_read(marker) == right_shell + "\n"; }))
      << file_read(marker);

  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int x, y;
  gdk_window_get_origin(left->window, &x, &y);
  input_click(dpy, x + left->allocation.width / 2, y + left->allocation.height / 2, 3);
  ASSERT_TRUE(widget_pump_until([] { return gtk_widget_get_mapped(popupmenu.popup_menu); }));
  EXPECT_EQ(mainwindow_terminal_at(0), left);
  GtkWidget *paste = nullptr;
  GList *items = gtk_container_get_children(GTK_CONTAINER(popupmenu.popup_menu));
  for (GList *i = items; i; i = i->next)
    if (GTK_IS_MENU_ITEM(i->data) && !GTK_IS_SEPARATOR_MENU_ITEM(i->data) &&
        strcmp(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)), "Paste") == 0)
      paste = GTK_WIDGET(i->data);
  g_list_free(items);
  ASSERT_NE(paste, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(paste));
  gtk_menu_shell_cancel(GTK_MENU_SHELL(popupmenu.popup_menu));
  EXPECT_TRUE(widget_pump_until([&] {
    return file_read(marker) == right_shell + "\n" + left_shell + "\n";
  })) << file_read(marker);
  EXPECT_EQ(window_focus(), left);
  XCloseDisplay(dpy);
}

// ---- where a new pane's shell starts ----------------------------------------

TEST(Panes, ANewPaneStartsWhereTheFocusedShellIs)
{
  Panes p;  // tabdir start: new tabs keep the start directory
  const pid_t first = p.shell_of_start(0);
  const std::string there = p.shell.dir;
  widget_type(mainwindow_terminal_at(0), "cd " + there);
  ASSERT_TRUE(widget_pump_until([&] { return procfs_cwd(first) == there; }));
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  EXPECT_EQ(procfs_cwd(p.shell_of_start(1)), there);
  char *start = g_get_current_dir();
  const std::string start_dir = start;
  g_free(start);
  mainwindow_add_tab();
  EXPECT_EQ(procfs_cwd(p.shell_of_start(2)), start_dir);
  // A shell that is gone has no directory: the start one.
  gtk_notebook_set_current_page(notebook(), 0);
  widget_pump();
  const pid_t second = p.shell_of_start(1);
  ASSERT_EQ(id_of(mainwindow_terminal_at(0)), 1);
  ASSERT_EQ(kill(second, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] {  // not pumped: not yet reaped
    const std::string stat = file_read("/proc/" + std::to_string(second) + "/stat");
    return stat.find(") Z") != std::string::npos;
  }));
  GtkWidget *below = p.split(PANE_SPLIT_DOWN);
  ASSERT_NE(below, nullptr);
  // Known by its process, not by the order of the starts: the killed shell
  // starts again beside it.
  const pid_t third = term_shell_pid(VTE_TERMINAL(below));
  ASSERT_TRUE(widget_pump_until([&] {
    const auto starts = script_shell_starts(p.shell);
    return std::any_of(starts.begin(), starts.end(), [&](const ShellStart &s) { return s.pid == third; });
  }));
  EXPECT_EQ(procfs_cwd(third), start_dir);
}

// ---- the end of a pane's shell ------------------------------------------------

// One that fails starts again in its own pane, which stays where it is.
TEST(Panes, AFailedShellRestartsInItsPane)
{
  Panes p;
  GtkWidget *right = p.split(PANE_SPLIT_RIGHT);
  ASSERT_NE(right, nullptr);
  const pid_t old = p.shell_of_start(1);
  widget_type(right, "exit 3");
  p.shell_of_start(2);
  EXPECT_EQ(tree(), "H(0,1)");
  EXPECT_EQ(p.terminal(1), right);
  EXPECT_TRUE(p.shells_become(2));
  EXPECT_TRUE(p.others_reaped(2));
  EXPECT_TRUE(gone(old));
}

// Shells of several panes, in the current tab and another, end in the same
// moment: each pane goes, the last of a tab closes it.
TEST(Panes, ShellsEndingTogether)
{
  Panes p;
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  ASSERT_NE(p.split(PANE_SPLIT_DOWN), nullptr);
  panes_focus(mainwindow_terminal_at(0));
  ASSERT_NE(p.split(PANE_SPLIT_DOWN), nullptr);
  mainwindow_add_tab();
  widget_pump();
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT, 1), nullptr);
  ASSERT_TRUE(p.shells_become(6));
  // All but one of the first tab, and both of the second.
  std::vector<GtkWidget *> ending = panes_terminals(0);
  GtkWidget *survivor = ending[2];
  ending.erase(ending.begin() + 2);
  for (GtkWidget *t : panes_terminals(1))
    ending.push_back(t);
  for (GtkWidget *t : ending)
    widget_type(t, "exit");
  ASSERT_TRUE(p.shells_become(1));
  ASSERT_TRUE(widget_pump_until([] { return mainwindow.tab_count == 1; }));
  widget_pump();
  EXPECT_EQ(panes_terminals(0), std::vector<GtkWidget *>{survivor});
  EXPECT_EQ(window_focus(), survivor);
  EXPECT_TRUE(p.others_reaped(1));
}

// Each tab keeps its own focused pane across tab switches.
TEST(Panes, SwitchingTabsKeepsEachTabsFocusedPane)
{
  Panes p;
  GtkWidget *left = mainwindow_terminal_at(0);
  set_title(left, "left one");
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  ASSERT_TRUE(panes_focus_toward(PANE_LEFT));
  mainwindow_add_tab();
  mainwindow_focus_terminal();
  widget_pump();
  ASSERT_EQ(mainwindow.current_tab, 1);
  ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(mainwindow.window), GDK_1, GDK_MOD1_MASK));
  widget_pump();
  EXPECT_EQ(mainwindow.current_tab, 0);
  EXPECT_EQ(window_focus(), left);
  EXPECT_EQ(mainwindow_terminal_at(0), left);
  EXPECT_EQ(label_text(), "left one");
}

int open_descriptors()
{
  int n = 0;
  if (GDir *dir = g_dir_open("/proc/self/fd", 0, nullptr)) {
    while (g_dir_read_name(dir))
      n++;
    g_dir_close(dir);
  }
  return n;
}

// Many splits closed again leave nothing behind: no descriptor, no shell.
TEST(Panes, SplitAndCloseCyclesLeaveNothingBehind)
{
  Panes p;
  // One round first: the toolkit opens what it keeps for later on first use.
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  panes_close(nullptr);
  ASSERT_TRUE(p.shells_become(1));
  ASSERT_TRUE(p.others_reaped(1));
  const int before = open_descriptors();
  for (int i = 0; i < 200; i++) {
    GtkWidget *fresh = p.split(i % 2 ? PANE_SPLIT_DOWN : PANE_SPLIT_RIGHT);
    ASSERT_NE(fresh, nullptr) << i;
    // Now and then the older pane goes instead of the new one.
    panes_close(i % 3 == 0 ? panes_terminals(0)[0] : fresh);
    widget_pump();
    ASSERT_EQ(panes_terminals(0).size(), 1u) << i;
  }
  ASSERT_TRUE(p.shells_become(1));
  EXPECT_TRUE(p.others_reaped(1));
  // Not more than before (one the first round left may have closed since).
  EXPECT_TRUE(widget_pump_until([&] { return open_descriptors() <= before; }))
      << open_descriptors() << " descriptors, " << before << " before";
  EXPECT_EQ(mainwindow.tab_count, 1);
  EXPECT_EQ(window_focus(), mainwindow_terminal_at(0));
}

// ---- layouts, for saving and restoring a tab ----------------------------------

// Every order of closing the panes of one layout leaves a tree that holds
// the rest, with the focus on one of them.
TEST(Panes, EveryCloseOrderOfFourPanes)
{
  Panes p;
  const std::vector<PaneNode> layout = {
    {PANE_SPLIT_H, 0.5, nullptr}, {PANE_SPLIT_V, 0.5, nullptr}, {PANE_LEAF, 0, nullptr},
    {PANE_LEAF, 0, nullptr},      {PANE_SPLIT_V, 0.5, nullptr}, {PANE_LEAF, 0, nullptr},
    {PANE_LEAF, 0, nullptr},
  };
  std::vector<int> order = {0, 1, 2, 3};
  int runs = 0;
  do {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                 std::to_string(order[3]));
    const auto leaves = panes_build(mainwindow.current_tab, layout);
    ASSERT_EQ(leaves.size(), 4u);
    std::vector<Watch *> watches;
    for (GtkWidget *t : leaves)
      watches.push_back(new Watch(t));
    for (int i : order) {
      GtkWidget *t = watches[i]->widget;
      ASSERT_NE(t, nullptr);
      // The last pane closes the tab, which moves no focus of its own.
      const bool last = panes_terminals(mainwindow.current_tab).size() == 1;
      panes_close(t);
      widget_pump();
      EXPECT_EQ(watches[i]->widget, nullptr);
      if (!last) {
        EXPECT_EQ(window_focus(), mainwindow_terminal_at(mainwindow.current_tab));
      }
    }
    for (Watch *w : watches)
      delete w;
    EXPECT_EQ(mainwindow.tab_count, 1);
    EXPECT_EQ(panes_terminals(0).size(), 1u);
    runs++;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(runs, 24);
  EXPECT_TRUE(p.shells_become(1));
  EXPECT_TRUE(p.others_reaped(1));
}

// A layout read from one tab builds the same tree, shares and all, in another.
TEST(Panes, LayoutRoundTrip)
{
  Panes p;
  ASSERT_NE(p.split(PANE_SPLIT_RIGHT), nullptr);
  ASSERT_NE(p.split(PANE_SPLIT_DOWN), nullptr);
  GtkPaned *outer = GTK_PANED(gtk_widget_get_parent(box_of(mainwindow_terminal_at(0))));
  gtk_paned_set_position(outer, gtk_paned_get_position(outer) / 2);
  widget_pump();
  const auto layout = panes_layout(0);
  ASSERT_EQ(layout.size(), 5u);
  mainwindow_add_tab();
  widget_pump();
  const auto leaves = panes_build(1, layout);
  ASSERT_EQ(leaves.size(), 3u);
  widget_pump();
  const auto again = panes_layout(1);
  ASSERT_EQ(again.size(), layout.size());
  for (size_t i = 0; i < layout.size(); i++) {
    EXPECT_EQ(again[i].kind, layout[i].kind) << i;
    EXPECT_NEAR(again[i].share, layout[i].share, 0.01) << i;
  }
  EXPECT_EQ(panes_terminals(1), leaves);
  // A split tab, a layout cut short and one with too much: nothing built.
  EXPECT_TRUE(panes_build(1, layout).empty());
  mainwindow_add_tab();
  widget_pump();
  EXPECT_TRUE(panes_build(2, {{PANE_SPLIT_H, 0.5, nullptr}, {PANE_LEAF, 0, nullptr}}).empty());
  EXPECT_TRUE(p.shells_become(panes_terminals(0).size() + panes_terminals(1).size() +
                              panes_terminals(2).size()));
}

// Before the window was ever shown a split has no space to measure: it is
// made, and gets its half once the window is on screen.
TEST(Panes, SplitBeforeTheFirstShow)
{
  const ScriptShell shell = script_shell_make();
  widget_build_no_autohide({{"-sh", shell.path}});
  GtkWidget *first = mainwindow_terminal_at(0);
  GtkWidget *second = panes_split(0, PANE_SPLIT_RIGHT);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(widget_show());
  ASSERT_TRUE(widget_pump_until([&] { return width_of(first) > 1; }));
  EXPECT_LE(std::abs(width_of(first) - width_of(second)), 1);
  EXPECT_EQ(window_focus(), second);
}

// A split of a tab that is not the current one leaves the keys where they are.
TEST(Panes, SplittingAnotherTabKeepsTheKeys)
{
  Panes p;
  mainwindow_add_tab();
  mainwindow_focus_terminal();
  widget_pump();
  GtkWidget *current = mainwindow_terminal_at(1);
  GtkWidget *fresh = p.split(PANE_SPLIT_DOWN, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(window_focus(), current);
  EXPECT_EQ(mainwindow_terminal_at(0), fresh);
  EXPECT_EQ(mainwindow.current_tab, 1);
}

} // namespace
