// SPDX-License-Identifier: GPL-2.0-or-later
// The pane tree of a tab: splits, closes and the focused pane.
#include "mainwindow/panes.h"
#include "mainwindow/mainwindow.h"
#include "config/config.h"
#include "session/session.h"
#include "term/term.h"

#include <vte/vte.h>

#include <algorithm>

namespace {

constexpr char FOCUS_KEY[] = "kv-pane-focus";   // on a terminal: when it last had the focus
constexpr char LABEL_KEY[] = "kv-pane-label";   // on a page: the tab's label
constexpr char NUMBER_KEY[] = "kv-pane-number"; // on a label: its numbered text
constexpr char SHARE_KEY[] = "kv-pane-share";   // on a split until its first allocation: its first part's share

guint focus_clock;

GtkNotebook *notebook() { return GTK_NOTEBOOK(mainwindow.notebook); }

// The page of tab `tab`; null when there is no such tab (the notebook
// takes -1 for its last page).
GtkWidget *page_at(int tab)
{
  return tab >= 0 ? gtk_notebook_get_nth_page(notebook(), tab) : nullptr;
}

// The split a split tab's page holds; null on a page that holds its terminal.
GtkWidget *split_root(GtkWidget *page)
{
  GList *children = gtk_container_get_children(GTK_CONTAINER(page));
  GtkWidget *first = children ? GTK_WIDGET(children->data) : nullptr;
  g_list_free(children);
  return first && GTK_IS_PANED(first) ? first : nullptr;
}

GtkWidget *box_child(GtkWidget *box, GType type)
{
  GList *children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget *found = nullptr;
  for (GList *c = children; c && !found; c = c->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(c->data, type))
      found = GTK_WIDGET(c->data);
  g_list_free(children);
  return found;
}

GtkWidget *box_terminal(GtkWidget *box) { return box_child(box, VTE_TYPE_TERMINAL); }

void collect_boxes(GtkWidget *node, std::vector<GtkWidget *> *boxes)
{
  if (GTK_IS_PANED(node)) {
    collect_boxes(gtk_paned_get_child1(GTK_PANED(node)), boxes);
    collect_boxes(gtk_paned_get_child2(GTK_PANED(node)), boxes);
  } else if (node) {
    boxes->push_back(node);
  }
}

// The boxes of the leaves under `node` (a page: all of its tab's).
std::vector<GtkWidget *> leaf_boxes(GtkWidget *node)
{
  std::vector<GtkWidget *> boxes;
  GtkWidget *root = GTK_IS_PANED(node) ? node : split_root(node);
  collect_boxes(root ? root : node, &boxes);
  return boxes;
}

guint focus_stamp(GtkWidget *terminal)
{
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(terminal), FOCUS_KEY));
}

void stamp_focus(GtkWidget *terminal)
{
  g_object_set_data(G_OBJECT(terminal), FOCUS_KEY, GUINT_TO_POINTER(++focus_clock));
}

// The terminal under `node` that had the focus last.
GtkWidget *latest_focused(GtkWidget *node)
{
  GtkWidget *best = nullptr;
  for (GtkWidget *box : leaf_boxes(node)) {
    GtkWidget *terminal = box_terminal(box);
    if (terminal && (!best || focus_stamp(terminal) > focus_stamp(best)))
      best = terminal;
  }
  return best;
}

GtkWidget *page_of(GtkWidget *widget)
{
  while (widget) {
    GtkWidget *parent = gtk_widget_get_parent(widget);
    if (parent == mainwindow.notebook)
      return widget;
    widget = parent;
  }
  return nullptr;
}

bool page_is_current(GtkWidget *page)
{
  return mainwindow.current_tab >= 0 &&
         gtk_notebook_get_nth_page(notebook(), mainwindow.current_tab) == page;
}

// The tab's label shows the title of its focused pane, or its number
// while that pane's programs set none; a name the user gave stays.
void follow_focused_pane(GtkWidget *page)
{
  GtkWidget *label = GTK_WIDGET(g_object_get_data(G_OBJECT(page), LABEL_KEY));
  GtkWidget *terminal = panes_focused(page);
  if (label && terminal && !mainwindow_tab_renamed(label)) {
    const char *title = vte_terminal_get_window_title(VTE_TERMINAL(terminal));
    const char *number = static_cast<const char *>(g_object_get_data(G_OBJECT(label), NUMBER_KEY));
    const std::string text = title ? term_tab_title(title) : number ? number : "";
    gtk_label_set_label(GTK_LABEL(label), text.c_str());
  }
  if (page_is_current(page))
    mainwindow_search_follow(mainwindow.current_tab);
  session_changed();
}

// A terminal as a tab's page holds it: expanding, its scrollbar beside it.
void pack_terminal(GtkWidget *box, GtkWidget *terminal, GtkWidget *bar)
{
  if (!bar) {
    gtk_box_pack_start(GTK_BOX(box), terminal, TRUE, TRUE, 0);
  } else if (settings_get_scrollbar() == SCROLLBAR_LEFT) {
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(box), terminal, TRUE, TRUE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(box), terminal, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
  }
}

GtkWidget *scrollbar_new(GtkWidget *terminal)
{
  if (settings_get_scrollbar() == SCROLLBAR_NONE)
    return nullptr;
  return gtk_vscrollbar_new(vte_terminal_get_adjustment(VTE_TERMINAL(terminal)));
}

// Moves the terminal and scrollbar of box `from` into box `to`.
void move_terminal(GtkWidget *from, GtkWidget *to)
{
  GtkWidget *terminal = box_terminal(from);
  GtkWidget *bar = box_child(from, GTK_TYPE_SCROLLBAR);
  for (GtkWidget *w : {terminal, bar})
    if (w) {
      g_object_ref(w);
      gtk_container_remove(GTK_CONTAINER(from), w);
    }
  pack_terminal(to, terminal, bar);
  for (GtkWidget *w : {terminal, bar})
    if (w)
      g_object_unref(w);
}

struct PaneMinimum {
  int width, height;
};

// The pixels of the fewest rows and columns a pane may have, with the
// terminal's inner border and the scrollbar.
PaneMinimum pane_minimum(GtkWidget *box)
{
  GtkWidget *terminal = box_terminal(box);
  if (!terminal)
    return {1, 1};
  VteTerminal *vte = VTE_TERMINAL(terminal);
  const int width = static_cast<int>(vte_terminal_get_char_width(vte));
  const int height = static_cast<int>(vte_terminal_get_char_height(vte));
  // The terminal asks for its rows and columns and its inner border: what
  // is left over is that border, whatever the style made it.
  GtkRequisition asked;
  gtk_widget_size_request(terminal, &asked);
  const int border_x = asked.width - width * static_cast<int>(vte_terminal_get_column_count(vte));
  const int border_y = asked.height - height * static_cast<int>(vte_terminal_get_row_count(vte));
  PaneMinimum m = {width * PANE_MIN_COLUMNS + MAX(border_x, 0),
                   height * PANE_MIN_ROWS + MAX(border_y, 0)};
  if (GtkWidget *bar = box_child(box, GTK_TYPE_SCROLLBAR)) {
    GtkRequisition r;
    gtk_widget_size_request(bar, &r);
    m.width += r.width;
  }
  return m;
}

// A pane's box asks for its minimum, which its split keeps it from going
// below (its parts do not shrink); a tab's own page asks for nothing.
void request_minimum(GtkWidget *box)
{
  const PaneMinimum m = pane_minimum(box);
  gtk_widget_set_size_request(box, MAX(m.width, 1), MAX(m.height, 1));
}

// The font changed (zoom, the first realize): so did the minimum.
void on_char_size_changed(GtkWidget *terminal, guint, guint, gpointer)
{
  GtkWidget *box = gtk_widget_get_parent(terminal);
  if (box && GTK_IS_PANED(gtk_widget_get_parent(box)))
    request_minimum(box);
}

// A press of any button in a pane makes it the focused one, so that the
// menu of a right click acts on the pane under it; the terminal itself
// takes the focus only for the left and middle buttons.
gboolean on_button_press(GtkWidget *terminal, GdkEventButton *, gpointer)
{
  GtkWidget *box = gtk_widget_get_parent(terminal);
  if (box && GTK_IS_PANED(gtk_widget_get_parent(box)))
    panes_focus(terminal);
  return FALSE;
}

void watch_terminal(GtkWidget *terminal)
{
  g_signal_connect(terminal, "char-size-changed", G_CALLBACK(on_char_size_changed), nullptr);
  g_signal_connect(terminal, "button-press-event", G_CALLBACK(on_button_press), nullptr);
}

int handle_size(GtkWidget *paned)
{
  gint size = 5;
  gtk_widget_style_get(paned, "handle-size", &size, nullptr);
  return size;
}

bool allocated(GtkWidget *widget)
{
  return widget->allocation.width > 1 && widget->allocation.height > 1;
}

int space_along(GtkWidget *widget, bool across)
{
  return across ? widget->allocation.width : widget->allocation.height;
}

void set_share(GtkWidget *paned, double share, int space)
{
  space -= handle_size(paned);
  gtk_paned_set_position(GTK_PANED(paned), static_cast<int>(share * MAX(space, 0) + 0.5));
}

// A split keeps its share until its first allocation: a split made before
// its space is known gets its position only then (until then its parts
// would go by their requests), and a key that comes before the toolkit
// allocated finds the panes where they will be.
void on_first_allocation(GtkWidget *paned, GtkAllocation *, gpointer)
{
  if (!allocated(paned))
    return;
  if (const double *share = static_cast<const double *>(g_object_get_data(G_OBJECT(paned), SHARE_KEY)))
    set_share(paned, *share, space_along(paned, GTK_IS_HPANED(paned)));
  g_signal_handlers_disconnect_by_func(paned, gpointer(on_first_allocation), nullptr);
  g_object_set_data(G_OBJECT(paned), SHARE_KEY, nullptr);
}

// `space`: what the split divides, -1 while that is not known.
void give_share(GtkWidget *paned, double share, int space)
{
  if (space > 0)
    set_share(paned, share, space);
  auto *kept = g_new(double, 1);
  *kept = share;
  g_object_set_data_full(G_OBJECT(paned), SHARE_KEY, kept, g_free);
  g_signal_connect_after(paned, "size-allocate", G_CALLBACK(on_first_allocation), nullptr);
}

// Puts `child` where `old` was: in the page box, or in the same part of
// the split that held `old`. `old` must already be out.
void put_in_place(GtkWidget *holder, bool first, GtkWidget *child)
{
  if (!GTK_IS_PANED(holder))
    gtk_box_pack_start(GTK_BOX(holder), child, TRUE, TRUE, 0);
  else if (first)
    gtk_paned_pack1(GTK_PANED(holder), child, TRUE, FALSE);
  else
    gtk_paned_pack2(GTK_PANED(holder), child, TRUE, FALSE);
}

// The first part's share of a split's space.
double share_of(GtkWidget *paned)
{
  if (const double *kept = static_cast<const double *>(g_object_get_data(G_OBJECT(paned), SHARE_KEY)))
    return *kept;
  const int space = space_along(paned, GTK_IS_HPANED(paned)) - handle_size(paned);
  const double share = space > 0 ? static_cast<double>(gtk_paned_get_position(GTK_PANED(paned))) / space
                                 : 0.5;
  return CLAMP(share, 0.0, 1.0);
}

// The space of `node` (a pane's box or a split) along a split: its own
// allocation, else its part of the split above it by that split's share.
// The toolkit has allocated neither a split just made nor a tab opened
// while the window was hidden; every page is as large as the others. -1
// when nothing tells.
int space_of(GtkWidget *node, bool across)
{
  if (allocated(node))
    return space_along(node, across);
  GtkWidget *parent = gtk_widget_get_parent(node);
  if (!parent)
    return -1;
  if (!GTK_IS_PANED(parent)) {
    for (int i = 0; GtkWidget *page = page_at(i); i++)
      if (allocated(page))
        return space_along(page, across);
    return -1;
  }
  const int outer = space_of(parent, across);
  if (outer < 0 || GTK_IS_HPANED(parent) != across)
    return outer;
  const int inner = MAX(outer - handle_size(parent), 0);
  const int first = static_cast<int>(share_of(parent) * inner + 0.5);
  return gtk_paned_get_child1(GTK_PANED(parent)) == node ? first : inner - first;
}

// Too small to split when the halves would not hold the minimum. Splits
// made in a row before the toolkit allocates any of them (a script's,
// keys queued up, a hidden window) are each measured against the space
// they will get.
bool room_to_split(GtkWidget *box, bool across, int handle)
{
  const int space = space_of(box, across);
  if (space < 0)
    return true;
  const PaneMinimum m = pane_minimum(box);
  const int need = 2 * (across ? m.width : m.height) + handle;
  return space >= need;
}

// Splits the pane of `terminal`: the new terminal gets the second part,
// its shell in `dir`, or where the shell of `terminal` is.
GtkWidget *split_pane(GtkWidget *terminal, bool across, double share, const char *dir = nullptr)
{
  GtkWidget *page = page_of(terminal);
  GtkWidget *box = gtk_widget_get_parent(terminal);
  if (!page || !box)
    return nullptr;
  GtkWidget *paned = across ? gtk_hpaned_new() : gtk_vpaned_new();
  if (!room_to_split(box, across, handle_size(paned))) {
    g_object_ref_sink(paned);
    g_object_unref(paned);
    return nullptr;
  }
  // Taken now: a widget taken out of its parent forgets its allocation.
  const int space = allocated(box) ? space_along(box, across) : -1;
  GtkWidget *label = GTK_WIDGET(g_object_get_data(G_OBJECT(page), LABEL_KEY));
  // As a new tab's terminal is made, but where this pane's shell is.
  GtkWidget *fresh = term_new_running(dir, nullptr, nullptr, terminal);
  term_setup_transparency(fresh);
  g_signal_connect(fresh, "window-title-changed", G_CALLBACK(term_on_title_changed), label);
  watch_terminal(fresh);
  GtkWidget *fresh_box = gtk_hbox_new(FALSE, 0);
  pack_terminal(fresh_box, fresh, scrollbar_new(fresh));

  GtkWidget *old_box;
  GtkWidget *holder;
  bool first = true;
  if (box == page) {
    // The first split: the page keeps its place in the notebook and takes
    // the split in place of its terminal.
    old_box = gtk_hbox_new(FALSE, 0);
    move_terminal(page, old_box);
    holder = page;
  } else {
    old_box = box;
    holder = gtk_widget_get_parent(box);
    first = gtk_paned_get_child1(GTK_PANED(holder)) == box;
    g_object_ref(old_box);
    gtk_container_remove(GTK_CONTAINER(holder), old_box);
  }
  gtk_paned_pack1(GTK_PANED(paned), old_box, TRUE, FALSE);
  gtk_paned_pack2(GTK_PANED(paned), fresh_box, TRUE, FALSE);
  if (old_box == box)
    g_object_unref(old_box);
  request_minimum(old_box);
  request_minimum(fresh_box);
  give_share(paned, share, space);
  put_in_place(holder, first, paned);
  gtk_widget_show_all(paned);
  return fresh;
}

// A split that lost a part gives its place to the other part. Back to a
// single pane, the terminal goes back into the page itself.
void join_pane(GtkWidget *box)
{
  GtkWidget *paned = gtk_widget_get_parent(box);
  GtkPaned *p = GTK_PANED(paned);
  GtkWidget *sibling = gtk_paned_get_child1(p) == box ? gtk_paned_get_child2(p)
                                                      : gtk_paned_get_child1(p);
  GtkWidget *holder = gtk_widget_get_parent(paned);
  const bool first = GTK_IS_PANED(holder) && gtk_paned_get_child1(GTK_PANED(holder)) == paned;
  g_object_ref(sibling);
  gtk_container_remove(GTK_CONTAINER(paned), sibling);
  // Takes the closed pane along: its terminal goes, and with it its shell.
  gtk_widget_destroy(paned);
  if (!GTK_IS_PANED(holder) && !GTK_IS_PANED(sibling)) {
    move_terminal(sibling, holder);
    gtk_widget_destroy(sibling);
  } else {
    put_in_place(holder, first, sibling);
  }
  g_object_unref(sibling);
}

// Where a pane lies in its tab, the tab being 1 by 1: from the tree and
// its shares, so it holds before the toolkit has allocated a new split.
struct Place {
  GtkWidget *terminal;
  double x, y, width, height;
};

void place_panes(GtkWidget *node, Place area, std::vector<Place> *out)
{
  if (!GTK_IS_PANED(node)) {
    area.terminal = box_terminal(node);
    out->push_back(area);
    return;
  }
  const double share = share_of(node);
  Place first = area, second = area;
  if (GTK_IS_HPANED(node)) {
    first.width = area.width * share;
    second.x = area.x + first.width;
    second.width = area.width - first.width;
  } else {
    first.height = area.height * share;
    second.y = area.y + first.height;
    second.height = area.height - first.height;
  }
  place_panes(gtk_paned_get_child1(GTK_PANED(node)), first, out);
  place_panes(gtk_paned_get_child2(GTK_PANED(node)), second, out);
}

constexpr double EDGE_SLACK = 1e-9;

// How far `to` lies from `from` on that side; -1 when it does not lie
// there or has no edge facing it.
double distance_toward(const Place &from, const Place &to, PaneDirection where)
{
  const bool across = where == PANE_LEFT || where == PANE_RIGHT;
  const bool overlap =
      across ? to.y < from.y + from.height - EDGE_SLACK && from.y < to.y + to.height - EDGE_SLACK
             : to.x < from.x + from.width - EDGE_SLACK && from.x < to.x + to.width - EDGE_SLACK;
  if (!overlap)
    return -1;
  double d = -1;
  switch (where) {
  case PANE_LEFT: d = from.x - (to.x + to.width); break;
  case PANE_RIGHT: d = to.x - (from.x + from.width); break;
  case PANE_UP: d = from.y - (to.y + to.height); break;
  case PANE_DOWN: d = to.y - (from.y + from.height); break;
  }
  return d > -EDGE_SLACK ? MAX(d, 0.0) : -1;
}

void describe(GtkWidget *node, std::vector<PaneNode> *out)
{
  if (!GTK_IS_PANED(node)) {
    out->push_back({PANE_LEAF, 0.0, box_terminal(node)});
    return;
  }
  out->push_back({GTK_IS_HPANED(node) ? PANE_SPLIT_H : PANE_SPLIT_V, share_of(node), nullptr});
  describe(gtk_paned_get_child1(GTK_PANED(node)), out);
  describe(gtk_paned_get_child2(GTK_PANED(node)), out);
}

// Where the subtree at layout[at] ends; past the end when it is cut short.
size_t subtree_end(const std::vector<PaneNode> &layout, size_t at)
{
  for (size_t open = 1; open > 0; at++) {
    if (at >= layout.size())
      return layout.size() + 1;
    open += layout[at].kind == PANE_LEAF ? -1 : 1;
  }
  return at;
}

// Builds the subtree of layout[*at] in the pane of `terminal`; false on a
// malformed layout or a refused split.
bool build(GtkWidget *terminal, const std::vector<PaneNode> &layout, size_t *at,
           std::vector<GtkWidget *> *leaves)
{
  if (*at >= layout.size())
    return false;
  const size_t here = (*at)++;
  const PaneNode &node = layout[here];
  if (node.kind == PANE_LEAF) {
    leaves->push_back(terminal);
    return true;
  }
  // The second part's pane is the first leaf after the first part, in
  // pre-order the leftmost of the second part.
  size_t second_leaf = subtree_end(layout, here + 1);
  while (second_leaf < layout.size() && layout[second_leaf].kind != PANE_LEAF)
    second_leaf++;
  if (second_leaf >= layout.size())
    return false;
  GtkWidget *second = split_pane(terminal, node.kind == PANE_SPLIT_H, CLAMP(node.share, 0.0, 1.0),
                                 layout[second_leaf].dir);
  return second && build(terminal, layout, at, leaves) && build(second, layout, at, leaves);
}

// Gives the keyboard focus back to the current tab when a change of its
// widgets took it away.
void keep_keyboard_focus(GtkWidget *page)
{
  if (page_is_current(page) && !gtk_window_get_focus(GTK_WINDOW(mainwindow.window)))
    mainwindow_focus_terminal();
}

} // namespace

GtkWidget *panes_new_tab(GtkWidget *terminal, GtkWidget *label)
{
  GtkWidget *box = gtk_hbox_new(FALSE, 0);
  pack_terminal(box, terminal, scrollbar_new(terminal));
  g_object_set_data(G_OBJECT(box), LABEL_KEY, label);
  g_object_set_data_full(G_OBJECT(label), NUMBER_KEY,
                         g_strdup(gtk_label_get_text(GTK_LABEL(label))), g_free);
  stamp_focus(terminal);
  watch_terminal(terminal);
  return box;
}

GtkWidget *panes_focused(GtkWidget *page)
{
  if (!page)
    return nullptr;
  GtkWidget *root = split_root(page);
  return root ? latest_focused(root) : box_terminal(page);
}

int panes_tab_of(GtkWidget *terminal)
{
  GtkWidget *page = page_of(terminal);
  return page ? gtk_notebook_page_num(notebook(), page) : -1;
}

bool panes_is_focused(GtkWidget *terminal)
{
  GtkWidget *page = page_of(terminal);
  return page && panes_focused(page) == terminal;
}

std::vector<GtkWidget *> panes_terminals(int tab)
{
  std::vector<GtkWidget *> out;
  GtkWidget *page = tab >= 0 ? gtk_notebook_get_nth_page(notebook(), tab) : nullptr;
  if (!page)
    return out;
  for (GtkWidget *box : leaf_boxes(page))
    if (GtkWidget *terminal = box_terminal(box))
      out.push_back(terminal);
  return out;
}

void panes_focus(GtkWidget *terminal)
{
  GtkWidget *page = page_of(terminal);
  if (!page)
    return;
  GtkWidget *before = panes_focused(page);
  stamp_focus(terminal);
  if (page_is_current(page))
    gtk_window_set_focus(GTK_WINDOW(mainwindow.window), terminal);
  if (before != terminal)
    follow_focused_pane(page);
}

GtkWidget *panes_split(int tab, PaneSplit how)
{
  GtkWidget *fresh = panes_try_split(tab, how);
  if (!fresh)
    if (GtkWidget *terminal = panes_focused(page_at(tab)))
      gtk_widget_error_bell(terminal);
  return fresh;
}

GtkWidget *panes_try_split(int tab, PaneSplit how)
{
  GtkWidget *terminal = panes_focused(page_at(tab));
  GtkWidget *fresh = terminal ? split_pane(terminal, how == PANE_SPLIT_RIGHT, 0.5) : nullptr;
  if (fresh) {
    panes_focus(fresh);
    session_changed();
  }
  return fresh;
}

void panes_close(GtkWidget *terminal)
{
  if (!terminal)
    terminal = mainwindow_terminal_at(mainwindow.current_tab);
  GtkWidget *box = terminal ? gtk_widget_get_parent(terminal) : nullptr;
  GtkWidget *page = page_of(terminal);
  if (!box || !page || !GTK_IS_PANED(gtk_widget_get_parent(box))) {
    mainwindow_close_tab(terminal);
    return;
  }
  const bool was_focused = panes_focused(page) == terminal;
  GtkPaned *paned = GTK_PANED(gtk_widget_get_parent(box));
  GtkWidget *sibling = gtk_paned_get_child1(paned) == box ? gtk_paned_get_child2(paned)
                                                          : gtk_paned_get_child1(paned);
  // The sibling's most recent pane takes the focus: after a join the
  // sibling may be a box that goes, or the page itself.
  GtkWidget *heir = latest_focused(sibling);
  join_pane(box);
  if (was_focused && heir) {
    // Back to one pane, the page no longer tells a focused pane from
    // others: the heir is focused as such.
    stamp_focus(heir);
    if (page_is_current(page))
      gtk_window_set_focus(GTK_WINDOW(mainwindow.window), heir);
    follow_focused_pane(page);
  }
  keep_keyboard_focus(page);
  session_changed();
}

gboolean panes_focus_toward(PaneDirection where)
{
  GtkWidget *page = gtk_notebook_get_nth_page(notebook(), mainwindow.current_tab);
  GtkWidget *root = page ? split_root(page) : nullptr;
  if (!root)
    return FALSE;
  GtkWidget *focused = panes_focused(page);
  std::vector<Place> places;
  place_panes(root, {nullptr, 0.0, 0.0, 1.0, 1.0}, &places);
  const auto from = std::find_if(places.begin(), places.end(),
                                 [&](const Place &p) { return p.terminal == focused; });
  GtkWidget *best = nullptr;
  double best_distance = 0;
  for (const Place &to : places) {
    const double d = from == places.end() || !to.terminal || to.terminal == focused
                         ? -1 : distance_toward(*from, to, where);
    // The nearest; of equals, the one the user was in last.
    if (d >= 0 && (!best || d < best_distance - EDGE_SLACK ||
                   (d < best_distance + EDGE_SLACK && focus_stamp(to.terminal) > focus_stamp(best)))) {
      best = to.terminal;
      best_distance = d;
    }
  }
  if (best)
    panes_focus(best);
  return TRUE;
}

void panes_on_set_focus(GtkWindow *, GtkWidget *widget, gpointer)
{
  if (!widget || !VTE_IS_TERMINAL(widget))
    return;
  GtkWidget *page = page_of(widget);
  if (!page || panes_focused(page) == widget)
    return;
  stamp_focus(widget);
  follow_focused_pane(page);
}

std::vector<PaneNode> panes_layout(int tab)
{
  std::vector<PaneNode> out;
  GtkWidget *page = tab >= 0 ? gtk_notebook_get_nth_page(notebook(), tab) : nullptr;
  if (!page)
    return out;
  GtkWidget *root = split_root(page);
  describe(root ? root : page, &out);
  return out;
}

std::vector<GtkWidget *> panes_build(int tab, const std::vector<PaneNode> &layout)
{
  std::vector<GtkWidget *> leaves;
  GtkWidget *page = tab >= 0 ? gtk_notebook_get_nth_page(notebook(), tab) : nullptr;
  if (!page || split_root(page))
    return leaves;
  size_t at = 0;
  if (!build(box_terminal(page), layout, &at, &leaves) || at != layout.size()) {
    // What was built stays: each of its panes is a working shell.
    leaves.clear();
  }
  keep_keyboard_focus(page);
  return leaves;
}
