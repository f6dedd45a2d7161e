// SPDX-License-Identifier: GPL-2.0-or-later
// The remote action words, answered by this display's instance over the
// session bus. The running instance is found from its pid file first, as
// "--toggle" finds it: no instance, no bus needed; one that runs but has
// not yet taken its name on the bus (it takes it once its window is up) is
// waited for.
#include "main/client.h"
#include "gptr.h"
#include "main/instance.h"
#include "main/request.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gio/gio.h>

namespace {

// How old an instance may be and still be on its way to the bus.
constexpr double NAME_WAIT_S = 30.0;

struct Target {
  const char *display;  // null: the instance started last
  char key[128];
  char name[256];
};

G_GNUC_PRINTF(1, 2) int error_line(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  fputs("error: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return 1;
}

std::string target_text(const Target &t)
{
  return t.display ? std::string(" on display ") + t.display : std::string();
}

// The directory a new tab is asked for, absolute, and whether it can hold
// one.
bool absolute_directory(const char *dir, std::string *out)
{
  GCharPtr path(request_absolute_dir(dir));
  *out = path.get();
  char why[512];
  if (request_check_directory(out->c_str(), why, sizeof why))
    return true;
  error_line("%s", why);
  return false;
}

// The launcher's startup id, which the instance completes and takes the
// focus time from.
void add_startup_id(GVariantBuilder *options)
{
  const char *id = getenv("DESKTOP_STARTUP_ID");
  if (id && id[0] && g_utf8_validate(id, -1, nullptr))
    g_variant_builder_add(options, "{sv}", "desktop-startup-id", g_variant_new_string(id));
}

GVariant *window_options()
{
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_startup_id(&options);
  return g_variant_new("(a{sv})", &options);
}

GVariant *new_tab_options(const Request &req, const std::string &dir, int argc, char **argv)
{
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  if (req.dir)
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_string(dir.c_str()));
  if (req.title)
    g_variant_builder_add(&options, "{sv}", "name", g_variant_new_string(req.title));
  if (req.command > 0)
    g_variant_builder_add(&options, "{sv}", "command",
                          g_variant_new_strv(argv + req.command, argc - req.command));
  add_startup_id(&options);
  return g_variant_new("(a{sv})", &options);
}

GVariant *parameters(const Request &req, const std::string &dir, int argc, char **argv)
{
  switch (req.action) {
  case REQUEST_SHOW:
  case REQUEST_HIDE:
    return window_options();
  case REQUEST_NEW_TAB:
    return new_tab_options(req, dir, argc, argv);
  case REQUEST_SELECT_TAB:
  case REQUEST_CLOSE_TAB:
    return g_variant_new("(i)", req.index);
  case REQUEST_RENAME_TAB:
  case REQUEST_TYPE:
    return g_variant_new("(is)", req.index, req.text);
  case REQUEST_NONE:
  case REQUEST_LIST_TABS:
  case REQUEST_QUIT:
    break;
  }
  return nullptr;
}

const char *method_of(RequestAction action)
{
  for (const RequestWord &w : request_words)
    if (w.action == action)
      return w.method;
  return "";
}

struct NameWait {
  GMainLoop *loop;
  int pid;
  guint timer;
  bool appeared;
};

void on_name_appeared(GDBusConnection *, const gchar *, const gchar *, gpointer data)
{
  auto *wait = static_cast<NameWait *>(data);
  wait->appeared = true;
  g_main_loop_quit(wait->loop);
}

// An instance that ended, or that has run long enough to have its name,
// will not answer.
gboolean check_instance(gpointer data)
{
  auto *wait = static_cast<NameWait *>(data);
  const double age = instance_age(wait->pid);
  if (age > 0 && age < NAME_WAIT_S)
    return G_SOURCE_CONTINUE;
  wait->timer = 0;
  g_main_loop_quit(wait->loop);
  return G_SOURCE_REMOVE;
}

bool wait_for_name(GDBusConnection *bus, const char *name, int pid)
{
  if (instance_age(pid) >= NAME_WAIT_S)
    return false;
  NameWait wait = {g_main_loop_new(nullptr, FALSE), pid, 0, false};
  const guint watch = g_bus_watch_name_on_connection(bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     on_name_appeared, nullptr, &wait, nullptr);
  wait.timer = g_timeout_add(50, check_instance, &wait);
  g_main_loop_run(wait.loop);
  g_bus_unwatch_name(watch);
  if (wait.timer)
    g_source_remove(wait.timer);
  g_main_loop_unref(wait.loop);
  return wait.appeared;
}

GVariant *call(GDBusConnection *bus, const char *name, const char *method, GVariant *params,
               GError **error)
{
  return g_dbus_connection_call_sync(bus, name, request_object_path(), request_interface(),
                                     method, params, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     -1, nullptr, error);
}

bool name_unknown(const GError *error)
{
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

const char *string_in(GVariant *tab, const char *key)
{
  const char *value = nullptr;
  return g_variant_lookup(tab, key, "&s", &value) ? value : "";
}

// One line a tab: index, label, name, process id, directory, current.
void print_tabs(GVariant *reply)
{
  GVariantIter *tabs = nullptr;
  g_variant_get(reply, "(aa{sv})", &tabs);
  GVariant *tab;
  while (g_variant_iter_next(tabs, "@a{sv}", &tab)) {
    gint32 index = -1, pid = 0;
    gboolean current = FALSE;
    g_variant_lookup(tab, "index", "i", &index);
    g_variant_lookup(tab, "pid", "i", &pid);
    g_variant_lookup(tab, "current", "b", &current);
    printf("%d\t%s\t%s\t%d\t%s\t%s\n", index,
           request_escape_field(string_in(tab, "label")).c_str(),
           request_escape_field(string_in(tab, "name")).c_str(), pid,
           request_escape_field(string_in(tab, "directory")).c_str(), current ? "*" : "");
    g_variant_unref(tab);
  }
  g_variant_iter_free(tabs);
}

void print_reply(RequestAction action, GVariant *reply)
{
  if (action == REQUEST_LIST_TABS && g_variant_is_of_type(reply, G_VARIANT_TYPE("(aa{sv})")))
    print_tabs(reply);
  else if (action == REQUEST_NEW_TAB && g_variant_is_of_type(reply, G_VARIANT_TYPE("(i)"))) {
    gint32 index = -1;
    g_variant_get(reply, "(i)", &index);
    printf("%d\n", index);
  }
}

int ask(GDBusConnection *bus, const Target &t, int pid, const Request &req, GVariant *params)
{
  const char *method = method_of(req.action);
  if (params)
    g_variant_ref_sink(params);
  GError *error = nullptr;
  GVariant *reply = call(bus, t.name, method, params, &error);
  if (!reply && name_unknown(error)) {
    g_clear_error(&error);
    if (!wait_for_name(bus, t.name, pid)) {
      if (params)
        g_variant_unref(params);
      return error_line("kavlor%s does not answer on this session bus", target_text(t).c_str());
    }
    reply = call(bus, t.name, method, params, &error);
  }
  if (params)
    g_variant_unref(params);
  if (!reply) {
    g_dbus_error_strip_remote_error(error);
    const int status = error_line("%s", error->message);
    g_error_free(error);
    return status;
  }
  print_reply(req.action, reply);
  g_variant_unref(reply);
  return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int kavlor_client_main(int argc, char **argv, int *election_fd)
{
  Request req;
  char problem[512];
  if (!request_parse(argc, argv, &req, problem, sizeof problem)) {
    fprintf(stderr, "%s\n", problem);
    return 1;
  }
  std::string dir;
  if (req.dir && !absolute_directory(req.dir, &dir))
    return 1;
  Target t = {};
  t.display = instance_display_of(argc, argv);
  if (t.display)
    instance_display_key(t.display, t.key);
  request_bus_name(t.display ? t.key : nullptr, t.name, sizeof t.name);
  // Two of these at once with none running elect one instance, as
  // "--toggle" does; the lock goes to the instance this process becomes.
  const bool starts = req.action == REQUEST_SHOW || req.action == REQUEST_NEW_TAB;
  const int pid = instance_running(t.display ? t.key : nullptr, starts && t.display);
  if (!pid) {
    if (starts) {
      *election_fd = instance_lock_fd();
      return CLIENT_START;
    }
    if (req.action == REQUEST_HIDE)
      return 0;
    return error_line("kavlor is not running%s", target_text(t).c_str());
  }
  GCharPtr address(request_bus_address());
  if (!address)
    return error_line("no session bus to reach kavlor%s", target_text(t).c_str());
  GError *error = nullptr;
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    const int status = error_line("cannot connect to the session bus: %s", error->message);
    g_error_free(error);
    return status;
  }
  const int status = ask(bus, t, pid, req, parameters(req, dir, argc, argv));
  g_object_unref(bus);
  return status;
}
