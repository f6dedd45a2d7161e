// SPDX-License-Identifier: GPL-2.0-or-later
// The instance on the session bus. GDBus calls the methods from the main
// loop without the GDK lock: each takes it once. Every argument is checked
// before anything changes, so a refused call leaves all as it was.
#include "remote/remote.h"
#include "gptr.h"
#include "main/instance.h"
#include "main/request.h"
#include "mainwindow/mainwindow.h"
#include "remote/interface.h"
#include "term/term.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <vte/vte.h>

namespace {

struct RemoteState {
  GDBusConnection *bus;
  guint visible_idle;
  bool visible;                // as last told on the bus
  std::vector<bool> untold;    // the changes since, in order
  bool quitting;
};

RemoteState remote;

// The kinds of refusal; InvalidArgs is the bus's own name for bad input.
enum Refusal { INVALID_ARGS, NO_SUCH_TAB, CANNOT_START };

G_GNUC_PRINTF(3, 4)
void refuse(GDBusMethodInvocation *call, Refusal kind, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  GCharPtr message(g_strdup_vprintf(format, args));
  va_end(args);
  char name[256];
  if (kind == INVALID_ARGS)
    g_strlcpy(name, "org.freedesktop.DBus.Error.InvalidArgs", sizeof name);
  else
    g_snprintf(name, sizeof name, "%s.Error.%s", request_interface(),
               kind == NO_SUCH_TAB ? "NoSuchTab" : "CannotStart");
  g_dbus_method_invocation_return_dbus_error(call, name, message.get());
}

// The options of the window methods and of a new tab.
struct OptionKey {
  const char *key;
  const char *type;
  bool new_tab;  // of NewTab alone
};

// key                   type   new tab only
const OptionKey option_keys[] = {
  {"desktop-startup-id", "s",   false},
  {"timestamp",          "u",   false},
  {"directory",          "s",   true},
  {"name",               "s",   true},
  {"command",            "as",  true},
};
constexpr int OPTION_COUNT = G_N_ELEMENTS(option_keys);

struct Options {
  GVariant *value[OPTION_COUNT] = {};
  ~Options()
  {
    for (GVariant *v : value)
      if (v)
        g_variant_unref(v);
  }
  const char *text(int i) const { return value[i] ? g_variant_get_string(value[i], nullptr) : nullptr; }
  const char *startup_id() const { return text(0); }
  guint32 timestamp() const { return value[1] ? g_variant_get_uint32(value[1]) : 0; }
  const char *directory() const { return text(2); }
  const char *name() const { return text(3); }
  GVariant *command() const { return value[4]; }
};

bool read_options(GDBusMethodInvocation *call, GVariant *dict, bool new_tab, Options *o)
{
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const char *key;
  GVariant *value;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    int i = 0;
    while (i < OPTION_COUNT && (strcmp(option_keys[i].key, key) != 0 ||
                                (option_keys[i].new_tab && !new_tab)))
      i++;
    if (i == OPTION_COUNT) {
      g_variant_unref(value);
      refuse(call, INVALID_ARGS, "unknown option '%s'", key);
      return false;
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE(option_keys[i].type))) {
      refuse(call, INVALID_ARGS, "the option '%s' takes a value of type '%s', not '%s'", key,
             option_keys[i].type, g_variant_get_type_string(value));
      g_variant_unref(value);
      return false;
    }
    if (o->value[i])
      g_variant_unref(o->value[i]);
    o->value[i] = value;
  }
  std::string why;
  if (o->startup_id() &&
      !request_check_text("the startup id", o->startup_id(), REQUEST_NAME_MAX, &why)) {
    refuse(call, INVALID_ARGS, "%s", why.c_str());
    return false;
  }
  return true;
}

// The launcher's busy cursor ends; the focus is asked with the time of
// the user's request.
guint32 take_startup(const Options &o)
{
  if (o.startup_id() && o.startup_id()[0])
    gdk_notify_startup_complete_with_id(o.startup_id());
  return o.timestamp() ? o.timestamp() : instance_startup_time(o.startup_id());
}

bool window_options(GVariant *params, GDBusMethodInvocation *call, Options *o)
{
  GVariant *dict = g_variant_get_child_value(params, 0);
  const bool ok = read_options(call, dict, false, o);
  g_variant_unref(dict);
  return ok;
}

void remote_toggle(GVariant *params, GDBusMethodInvocation *call)
{
  Options o;
  if (!window_options(params, call, &o))
    return;
  mainwindow_toggle_window(TOGGLE_SIGNAL, take_startup(o));
  g_dbus_method_invocation_return_value(call, nullptr);
}

void remote_show(GVariant *params, GDBusMethodInvocation *call)
{
  Options o;
  if (!window_options(params, call, &o))
    return;
  mainwindow_show_window(take_startup(o));
  g_dbus_method_invocation_return_value(call, nullptr);
}

void remote_hide(GVariant *params, GDBusMethodInvocation *call)
{
  Options o;
  if (!window_options(params, call, &o))
    return;
  take_startup(o);
  mainwindow_hide_window();
  g_dbus_method_invocation_return_value(call, nullptr);
}

bool command_fits(GDBusMethodInvocation *call, const char *const *argv)
{
  if (!argv[0] || !argv[0][0]) {
    refuse(call, INVALID_ARGS, "the command is empty");
    return false;
  }
  gsize total = 0;
  for (const char *const *a = argv; *a; a++)
    total += strlen(*a) + 1;
  if (total > REQUEST_COMMAND_MAX) {
    refuse(call, INVALID_ARGS, "the command is longer than %" G_GSIZE_FORMAT " bytes",
           REQUEST_COMMAND_MAX);
    return false;
  }
  return true;
}

void remote_new_tab(GVariant *params, GDBusMethodInvocation *call)
{
  Options o;
  GVariant *dict = g_variant_get_child_value(params, 0);
  const bool ok = read_options(call, dict, true, &o);
  g_variant_unref(dict);
  if (!ok)
    return;
  std::string why;
  if (o.directory() && !request_check_directory(o.directory(), &why))
    return refuse(call, INVALID_ARGS, "%s", why.c_str());
  if (o.name() && !request_check_text("the tab name", o.name(), REQUEST_NAME_MAX, &why))
    return refuse(call, INVALID_ARGS, "%s", why.c_str());
  GStrvPtr command(o.command() ? g_variant_dup_strv(o.command(), nullptr) : nullptr);
  if (command && !command_fits(call, command.get()))
    return;
  const TabLaunch launch = {o.directory(), command.get(), o.name()};
  GError *error = nullptr;
  if (!mainwindow_open_tab(launch, &error)) {
    refuse(call, CANNOT_START, "%s", error->message);
    g_error_free(error);
    return;
  }
  mainwindow_show_window(take_startup(o));
  mainwindow_focus_terminal();
  g_dbus_method_invocation_return_value(call, g_variant_new("(i)", mainwindow.current_tab));
}

// The terminal of tab `index`; null, refused, when there is no such tab.
GtkWidget *tab_terminal(GDBusMethodInvocation *call, gint32 index)
{
  GtkWidget *terminal = index >= 0 && index < mainwindow.tab_count
                            ? mainwindow_terminal_at(index) : nullptr;
  if (!terminal)
    refuse(call, NO_SUCH_TAB, "there is no tab %d: the tabs are 0 to %d", index,
           mainwindow.tab_count - 1);
  return terminal;
}

void remote_select_tab(GVariant *params, GDBusMethodInvocation *call)
{
  gint32 index;
  g_variant_get(params, "(i)", &index);
  if (!tab_terminal(call, index))
    return;
  mainwindow_select_tab(index);
  g_dbus_method_invocation_return_value(call, nullptr);
}

// The tab and the text (`what`, at most `max` bytes) of a call that takes
// both; null, refused, when either is wrong.
GtkWidget *tab_and_text(GVariant *params, GDBusMethodInvocation *call, const char *what,
                        gsize max, gint32 *index, const char **text)
{
  g_variant_get(params, "(i&s)", index, text);
  GtkWidget *terminal = tab_terminal(call, *index);
  std::string why;
  if (terminal && !request_check_text(what, *text, max, &why)) {
    refuse(call, INVALID_ARGS, "%s", why.c_str());
    return nullptr;
  }
  return terminal;
}

void remote_rename_tab(GVariant *params, GDBusMethodInvocation *call)
{
  gint32 index;
  const char *name;
  if (!tab_and_text(params, call, "the tab name", REQUEST_NAME_MAX, &index, &name))
    return;
  mainwindow_name_tab(index, name);
  g_dbus_method_invocation_return_value(call, nullptr);
}

void remote_close_tab(GVariant *params, GDBusMethodInvocation *call)
{
  gint32 index;
  g_variant_get(params, "(i)", &index);
  GtkWidget *terminal = tab_terminal(call, index);
  if (!terminal)
    return;
  mainwindow_close_tab(terminal);
  mainwindow_focus_terminal();
  g_dbus_method_invocation_return_value(call, nullptr);
}

// As a paste: line feeds go as carriage returns, the Enter key.
void remote_type(GVariant *params, GDBusMethodInvocation *call)
{
  gint32 index;
  const char *text;
  GtkWidget *terminal = tab_and_text(params, call, "the text", REQUEST_TEXT_MAX, &index, &text);
  if (!terminal)
    return;
  if (term_shell_pid(VTE_TERMINAL(terminal)) <= 0)
    return refuse(call, CANNOT_START, "tab %d runs no program", index);
  std::string keys = text;
  for (char &c : keys)
    if (c == '\n')
      c = '\r';
  vte_terminal_feed_child(VTE_TERMINAL(terminal), keys.data(), static_cast<glong>(keys.size()));
  g_dbus_method_invocation_return_value(call, nullptr);
}

// One dictionary a tab, so that later keys (panes) add to it.
GVariant *tab_entry(int index)
{
  GVariantBuilder tab;
  g_variant_builder_init(&tab, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&tab, "{sv}", "index", g_variant_new_int32(index));
  bool named = false;
  const char *label = mainwindow_tab_text(index, &named);
  g_variant_builder_add(&tab, "{sv}", "label", g_variant_new_string(label ? label : ""));
  if (named && label)
    g_variant_builder_add(&tab, "{sv}", "name", g_variant_new_string(label));
  VteTerminal *terminal = VTE_TERMINAL(mainwindow_terminal_at(index));
  g_variant_builder_add(&tab, "{sv}", "pid", g_variant_new_int32(term_shell_pid(terminal)));
  // A path that is no UTF-8 cannot travel as a string: left out.
  GCharPtr dir(term_shell_dir(terminal));
  if (dir && g_utf8_validate(dir.get(), -1, nullptr))
    g_variant_builder_add(&tab, "{sv}", "directory", g_variant_new_string(dir.get()));
  g_variant_builder_add(&tab, "{sv}", "current",
                        g_variant_new_boolean(index == mainwindow.current_tab));
  return g_variant_builder_end(&tab);
}

void remote_list_tabs(GVariant *, GDBusMethodInvocation *call)
{
  GVariantBuilder tabs;
  g_variant_builder_init(&tabs, G_VARIANT_TYPE("aa{sv}"));
  for (int i = 0; i < mainwindow.tab_count; i++)
    g_variant_builder_add_value(&tabs, tab_entry(i));
  g_dbus_method_invocation_return_value(call, g_variant_new("(aa{sv})", &tabs));
}

void remote_quit_now()
{
  if (remote.quitting)
    return;
  remote.quitting = true;
  mainwindow_quit();
}

void remote_on_flushed(GObject *, GAsyncResult *result, gpointer)
{
  g_dbus_connection_flush_finish(remote.bus, result, nullptr);
  gdk_threads_enter();
  remote_quit_now();
  gdk_threads_leave();
}

// A bus that takes nothing more must not keep the process from quitting.
gboolean remote_quit_anyway(gpointer)
{
  remote_quit_now();
  return FALSE;
}

// The reply has to leave before the process ends.
void remote_quit(GVariant *, GDBusMethodInvocation *call)
{
  g_dbus_method_invocation_return_value(call, nullptr);
  g_dbus_connection_flush(remote.bus, nullptr, remote_on_flushed, nullptr);
  gdk_threads_add_timeout(1000, remote_quit_anyway, nullptr);
}

using MethodHandler = void (*)(GVariant *params, GDBusMethodInvocation *call);

struct RemoteMethod {
  const char *name;
  MethodHandler handle;
};

// method        handler
const RemoteMethod methods[] = {
  {"Toggle",     remote_toggle},
  {"Show",       remote_show},
  {"Hide",       remote_hide},
  {"NewTab",     remote_new_tab},
  {"SelectTab",  remote_select_tab},
  {"RenameTab",  remote_rename_tab},
  {"CloseTab",   remote_close_tab},
  {"Type",       remote_type},
  {"ListTabs",   remote_list_tabs},
  {"Quit",       remote_quit},
};

// GDBus has checked the arguments' types against the interface already.
void remote_method_call(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                        const gchar *method, GVariant *params, GDBusMethodInvocation *call,
                        gpointer)
{
  for (const RemoteMethod &m : methods)
    if (strcmp(m.name, method) == 0) {
      gdk_threads_enter();
      m.handle(params, call);
      gdk_threads_leave();
      return;
    }
  g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "no method '%s'", method);
}

GVariant *remote_get_property(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                              const gchar *, GError **, gpointer)
{
  gdk_threads_enter();
  const bool visible = mainwindow_visible();
  gdk_threads_leave();
  return g_variant_new_boolean(visible);
}

const GDBusInterfaceVTable remote_vtable = {remote_method_call, remote_get_property, nullptr, {}};

// Told once nothing else waits, after the window is up: nothing is added
// to the show path.
gboolean remote_tell_visible(gpointer)
{
  remote.visible_idle = 0;
  for (const bool visible : remote.untold) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "Visible", g_variant_new_boolean(visible));
    g_dbus_connection_emit_signal(remote.bus, nullptr, request_object_path(),
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", request_interface(), &changed,
                                                nullptr),
                                  nullptr);
    remote.visible = visible;
  }
  remote.untold.clear();
  return FALSE;
}

// Each change is noted when it happens, so that a show and the hide right
// after it are both told. A storm of them keeps its last few: dropping two
// at a time keeps the order of shown and hidden.
void remote_window_changed()
{
  const bool visible = mainwindow_visible();
  if (visible == (remote.untold.empty() ? remote.visible : remote.untold.back()))
    return;
  if (remote.untold.size() >= 8)
    remote.untold.erase(remote.untold.begin(), remote.untold.begin() + 2);
  remote.untold.push_back(visible);
  if (!remote.visible_idle)
    remote.visible_idle = gdk_threads_add_idle_full(G_PRIORITY_LOW, remote_tell_visible, nullptr,
                                                    nullptr);
}

void remote_on_visible_notify(GObject *, GParamSpec *, gpointer)
{
  remote_window_changed();
}

gboolean remote_on_map_change(GtkWidget *, GdkEvent *, gpointer)
{
  remote_window_changed();
  return FALSE;
}

// With the GDK lock, on the main thread: the object first, so that whoever
// sees the names can call.
gboolean remote_on_connected(gpointer data)
{
  remote.bus = G_DBUS_CONNECTION(data);
  g_dbus_connection_set_exit_on_close(remote.bus, FALSE);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(REMOTE_INTERFACE_XML, nullptr);
  GDBusInterfaceInfo *interface =
      node ? g_dbus_node_info_lookup_interface(node, request_interface()) : nullptr;
  if (!interface || !g_dbus_connection_register_object(remote.bus, request_object_path(),
                                                       interface, &remote_vtable, nullptr,
                                                       nullptr, nullptr)) {
    if (node)
      g_dbus_node_info_unref(node);
    return FALSE;
  }
  remote.visible = mainwindow_visible();
  g_signal_connect(mainwindow.window, "notify::visible", G_CALLBACK(remote_on_visible_notify),
                   nullptr);
  g_signal_connect(mainwindow.window, "map-event", G_CALLBACK(remote_on_map_change), nullptr);
  g_signal_connect(mainwindow.window, "unmap-event", G_CALLBACK(remote_on_map_change), nullptr);
  char name[256];
  // This display's name, then the one the first instance on the bus holds;
  // either waits in the bus's queue while another instance has it.
  for (const char *key : {instance_own_key(), static_cast<const char *>(nullptr)}) {
    if (key && !key[0])
      continue;
    request_bus_name(key, name, sizeof name);
    g_bus_own_name_on_connection(remote.bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                 nullptr, nullptr);
  }
  return FALSE;
}

// A bus that does not answer keeps this thread waiting, and nothing else.
gpointer remote_connect(gpointer data)
{
  GCharPtr address(static_cast<char *>(data));
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus)
    gdk_threads_add_idle(remote_on_connected, bus);
  return nullptr;
}

gboolean remote_connect_later(gpointer)
{
  if (char *address = request_bus_address())
    g_thread_unref(g_thread_new("bus-connect", remote_connect, address));
  return FALSE;
}

} // namespace

void remote_start()
{
  g_idle_add_full(G_PRIORITY_LOW, remote_connect_later, nullptr, nullptr);
}
