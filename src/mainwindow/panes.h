// SPDX-License-Identifier: GPL-2.0-or-later
// Panes: the terminals of one tab, side by side or one above the other.
#pragma once

#include <gtk/gtk.h>

#include <vector>

// A tab that is not split is a box of its terminal and scrollbar, its page.
// A split tab's page box holds one GtkPaned instead, whose two parts are
// such boxes or further splits. Each terminal keeps when it last had the
// focus: the latest of a tab is its focused pane, the one the keys, the
// menu, the search and the tab's label follow.

enum PaneSplit { PANE_SPLIT_RIGHT, PANE_SPLIT_DOWN };
enum PaneDirection { PANE_LEFT, PANE_RIGHT, PANE_UP, PANE_DOWN };

// Fewer rows or columns than this leave a pane useless: splits stop there
// and the handle between two panes stops there.
constexpr int PANE_MIN_ROWS = 3;
constexpr int PANE_MIN_COLUMNS = 10;

// The page of a new tab around its terminal; `label` is the tab's label,
// which follows the title of the tab's focused pane.
GtkWidget *panes_new_tab(GtkWidget *terminal, GtkWidget *label);
// The focused terminal of a page; null when `page` is none.
GtkWidget *panes_focused(GtkWidget *page);
// The index of the tab that holds `terminal`; -1 when none does.
int panes_tab_of(GtkWidget *terminal);
// Whether `terminal` is the focused one of its tab.
bool panes_is_focused(GtkWidget *terminal);
// The terminals of tab `tab`, the left or upper part of each split first;
// empty when there is no such tab.
std::vector<GtkWidget *> panes_terminals(int tab);

// Splits the focused pane of tab `tab` in two equal halves; the new
// terminal, right or below, becomes the tab's focused pane and, on the
// current tab, takes the keyboard focus. Null, with the error bell, when
// the halves would have fewer rows or columns than the minimum.
GtkWidget *panes_split(int tab, PaneSplit how);
// Closes the pane of `terminal` (null: the current tab's focused one); its
// space goes to its sibling, which becomes focused when the closed pane
// was. The only pane of a tab closes the tab.
void panes_close(GtkWidget *terminal);
// Makes `terminal` its tab's focused pane; on the current tab it also
// takes the keyboard focus.
void panes_focus(GtkWidget *terminal);
// Moves the focus of the current tab to the nearest pane on that side.
// False on a tab that is not split, where the key is the terminal's.
gboolean panes_focus_toward(PaneDirection where);
// "set-focus" of the main window: the pane that got the focus.
void panes_on_set_focus(GtkWindow *window, GtkWidget *widget, gpointer data);

// A tab's layout, for saving and restoring it: in pre-order, each split
// followed by its first part (left or upper) and then its second.
enum PaneKind { PANE_LEAF, PANE_SPLIT_H, PANE_SPLIT_V };
struct PaneNode {
  PaneKind kind;
  double share;          // of a split: the first part's share of the space
  GtkWidget *terminal;   // of a leaf
};
std::vector<PaneNode> panes_layout(int tab);
// Splits the one pane of tab `tab` into `layout` (terminals of its leaves
// are not read); the new terminals start in the directory of that pane's
// shell. The terminals in leaf order; empty when the tab is already split,
// the layout is malformed, or a split is refused.
std::vector<GtkWidget *> panes_build(int tab, const std::vector<PaneNode> &layout);
