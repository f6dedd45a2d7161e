// SPDX-License-Identifier: GPL-2.0-or-later
#include "widget_util.h"

#include "config/config.h"
#include "mainwindow/mainwindow.h"
#include "popupmenu/popupmenu.h"

#include <vte/vte.h>

void widget_configure(const WidgetOptions &options)
{
  settings_defaults();
  // The -sh pair goes before `options`, so a -sh among them is applied after it and wins.
  WidgetOptions all = {{"-sh", "/bin/sh"}};
  all.insert(all.end(), options.begin(), options.end());
  for (auto [name, value] : all)  // the parser trims in place: copies
    settings_apply_option(name.data(), value.data());
}

void widget_build(const WidgetOptions &options)
{
  widget_configure(options);
  mainwindow_create();
  // The lock is taken once the window exists and stays held; widget_toggle is the only helper here
  // that drops it, and only for the toggle itself.
  gdk_threads_enter();
  widget_pump();
}

void widget_build_no_autohide(const WidgetOptions &options)
{
  WidgetOptions all = {{"-ah", "false"}};
  all.insert(all.end(), options.begin(), options.end());
  widget_build(all);
}

void widget_pump()
{
  // Runs only what is already queued and never blocks waiting for new events.
  while (gtk_events_pending())
    gtk_main_iteration();
}

bool widget_pump_until(const std::function<bool()> &cond, double timeout_s)
{
  // Pumps before every check, so the condition sees the effect of events that came in since the
  // last try.
  return wait_until([&] { widget_pump(); return cond(); }, timeout_s);
}

void widget_toggle(ToggleReason reason)
{
  // Released for the call and taken back after it, so the test still holds the lock when this
  // returns.
  gdk_threads_leave();
  mainwindow_toggle(reason);
  gdk_threads_enter();
}

bool widget_show()
{
  widget_toggle(TOGGLE_AT_START);
  // Focused too: until the window manager has given the focus, it may
  // take a first click for itself.
  const bool shown = widget_pump_until([] {
    return gtk_widget_get_mapped(mainwindow.window) &&
           gdk_window_is_viewable(mainwindow.window->window) &&
           gtk_window_has_toplevel_focus(GTK_WINDOW(mainwindow.window));
  });
  // Let the first allocation and expose go through.
  widget_pump();
  return shown;
}

std::string widget_screen_text(GtkWidget *terminal)
{
  char *text = vte_terminal_get_text(VTE_TERMINAL(terminal), nullptr, nullptr, nullptr);
  // A null from the terminal becomes an empty string; the text is copied before it is freed.
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void widget_type(GtkWidget *terminal, const std::string &line)
{
  const std::string text = line + "\n";
  // The newline makes the shell run the line; the length is passed explicitly.
  vte_terminal_feed_child(VTE_TERMINAL(terminal), text.c_str(), static_cast<glong>(text.size()));
}

std::string widget_start_dir()
{
  char *dir = g_get_current_dir();
  std::string out = dir;
  g_free(dir);
  return out;
}

bool widget_close_tab_usable()
{
  popupmenu_build();
  return gtk_widget_get_sensitive(popupmenu.close_tab_item);
}
