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
#include "main/wire.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// How old an instance may be and still be on its way to the bus, and how
// often it is asked again meanwhile.
constexpr double NAME_WAIT_S = 30.0;
constexpr int NAME_RETRY_MS = 20;
// As long as GDBus waits for a reply.
constexpr int CALL_TIMEOUT_MS = 25000;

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
  std::string why;
  if (request_check_directory(out->c_str(), &why))
    return true;
  error_line("%s", why.c_str());
  return false;
}

// The launcher's startup id, which the instance completes and takes the
// focus time from.
void add_startup_id(GVariantBuilder *options)
{
  const char *id = getenv("DESKTOP_STARTUP_ID");
  std::string why;
  if (id && id[0] && request_check_text("the startup id", id, REQUEST_NAME_MAX, &why))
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

bool name_unknown(const WireReply &reply)
{
  return reply.error_name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         reply.error_name == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

// An instance that ended, or that has run long enough to have its name,
// will not answer.
bool on_its_way(int pid)
{
  const double age = instance_age(pid);
  return age > 0 && age < NAME_WAIT_S;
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

int ask(WireLink *bus, const Target &t, int pid, const Request &req, GVariant *params)
{
  const char *method = method_of(req.action);
  if (params)
    g_variant_ref_sink(params);
  WireReply reply;
  std::string error;
  bool answered;
  while ((answered = wire_call(bus, t.name, request_object_path(), request_interface(), method,
                               params, CALL_TIMEOUT_MS, &reply, &error)) &&
         name_unknown(reply) && on_its_way(pid)) {
    reply = WireReply();
    poll(nullptr, 0, NAME_RETRY_MS);
  }
  if (params)
    g_variant_unref(params);
  if (!answered)
    return error_line("%s", error.c_str());
  if (name_unknown(reply))
    return error_line("kavlor%s does not answer on this session bus", target_text(t).c_str());
  // The message names what was asked: a control character in it must not
  // reach the terminal as one.
  if (!reply.error_name.empty())
    return error_line("%s", request_escape_field(reply.error_message.c_str()).c_str());
  print_reply(req.action, reply.body);
  g_variant_unref(reply.body);
  return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int client_run(int argc, char **argv, int *election_fd)
{
  Request req;
  std::string problem;
  if (!request_parse(argc, argv, &req, &problem)) {
    fprintf(stderr, "%s\n", problem.c_str());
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
  WireLink bus;
  std::string error;
  if (!wire_connect(&bus, address.get(), &error))
    return error_line("cannot connect to the session bus: %s", error.c_str());
  const int status = ask(&bus, t, pid, req, parameters(req, dir, argc, argv));
  wire_close(&bus);
  return status;
}
