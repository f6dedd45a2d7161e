// SPDX-License-Identifier: GPL-2.0-or-later
// The remote action words and what the two ends of the bus agree on.
#include "main/request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// word             action               takes  arguments                                  method        help
const RequestWord words[] = {
  {"--show",        REQUEST_SHOW,        0,     "",                                         "Show",       "Show the window of the running kavlor, or start one shown"},
  {"--hide",        REQUEST_HIDE,        0,     "",                                         "Hide",       "Hide the window of the running kavlor"},
  {"--new-tab",     REQUEST_NEW_TAB,     0,     "[DIR] [--title NAME] [-- COMMAND ARG...]", "NewTab",     "Open a tab in DIR, named NAME, running COMMAND instead of the shell, and show it; without a running kavlor, start one with that tab"},
  {"--select-tab",  REQUEST_SELECT_TAB,  1,     "N",                                        "SelectTab",  "Make tab N the current one (tabs count from 0, as --list-tabs shows)"},
  {"--rename-tab",  REQUEST_RENAME_TAB,  2,     "N NAME",                                   "RenameTab",  "Name tab N; an empty NAME makes it follow the titles again"},
  {"--close-tab",   REQUEST_CLOSE_TAB,   1,     "N",                                        "CloseTab",   "Close tab N"},
  {"--type",        REQUEST_TYPE,        2,     "N TEXT",                                   "Type",       "Type TEXT into tab N as if pasted"},
  {"--list-tabs",   REQUEST_LIST_TABS,   0,     "",                                         "ListTabs",   "List the tabs, one a line: index, label, name, process id, directory and a * for the current one, separated by tabs"},
  {"--quit",        REQUEST_QUIT,        0,     "",                                         "Quit",       "Quit the running kavlor"},
};

// The words the starter answers by itself rather than over the bus; the same four that
// instance_toggle_early and instance_elect look for.
const char *const local_words[] = {"--help", "--info", "--version", "--toggle"};

// Exact, case-sensitive match against the table; the pointer stays valid for the life of the
// program because the table is static.
const RequestWord *request_word(const char *arg)
{
  for (const RequestWord &w : words)
    if (strcmp(arg, w.word) == 0)
      return &w;
  return nullptr;
}

bool is_local_word(const char *arg)
{
  for (const char *w : local_words)
    if (strcmp(arg, w) == 0)
      return true;
  return false;
}

// The first action word of either kind; its index, 0 when there is none.
int first_word(int argc, char **argv, const RequestWord **remote)
{
  *remote = nullptr;
  // Starts at 1 to skip the program name, and whichever kind comes first wins: "kavlor --toggle
  // --quit" stops at index 1 with *remote null, so the request is not remote.
  for (int i = 1; i < argc; i++) {
    if (is_local_word(argv[i]))
      return i;
    // Assigned on every pass, so when no word is found *remote ends null as well.
    if ((*remote = request_word(argv[i])))
      return i;
  }
  return 0;
}

// Digits only: "-1", "+1" and " 1" are no tab numbers.
bool tab_number(const char *text, int *index)
{
  // At most 9 digits, so atoi cannot overflow: 999999999 is below INT_MAX (2147483647).
  if (!text[0] || strlen(text) > 9)
    return false;
  for (const char *p = text; *p; p++)
    if (!g_ascii_isdigit(*p))
      return false;
  *index = atoi(text);
  return true;
}

// Always false, so callers can `return fail(...)` or end an `||` chain with it.
bool fail(std::string *error, const std::string &why)
{
  *error = "error: " + why;
  return false;
}

// Leaves *error untouched on success; on failure it carries the reason with the "error: " prefix.
bool check_text(const char *what, const char *text, gsize max, std::string *error)
{
  std::string why;
  return request_check_text(what, text, max, &why) || fail(error, why);
}

// An optional directory, then --title in any place, then "--" ending the options: "--new-tab /tmp
// --title x -- vi a" gives dir /tmp, title x, end at "--" and command at "vi".
bool parse_new_tab(int argc, char **argv, int word, Request *req, std::string *error)
{
  int k = word + 1;
  // A directory never begins with "-" here: "./-dir" names one that does.
  if (k < argc && argv[k][0] != '-') {
    req->dir = argv[k];
    req->taken[k++] = true;
  }
  // Arguments that are neither "--" nor --title stay untaken, and parsing goes on past them.
  for (; k < argc; k++) {
    if (strcmp(argv[k], "--") == 0) {
      if (k + 1 >= argc)
        return fail(error, "no command after --");
      // From "--" on, every argument belongs to the request, so none is read as an option.
      req->end = k;
      req->command = k + 1;
      for (int c = k; c < argc; c++)
        req->taken[c] = true;
      break;
    }
    if (strcmp(argv[k], "--title") == 0) {
      if (k + 1 >= argc)
        return fail(error, "--title needs a name");
      req->title = argv[k + 1];
      req->taken[k] = req->taken[k + 1] = true;
      k++;
    }
  }
  if (req->dir && !check_text("the directory", req->dir, G_MAXSIZE, error))
    return false;
  if (req->title && !check_text("the tab name", req->title, REQUEST_NAME_MAX, error))
    return false;
  gsize total = 0;
  // Runs only when "--" set command to a positive index.
  for (int c = req->command; c > 0 && c < argc; c++) {
    if (!check_text("the command", argv[c], REQUEST_COMMAND_MAX, error))
      return false;
    // Each argument counts its terminating byte: "vi" and "a" make 3 + 2 = 5.
    total += strlen(argv[c]) + 1;
  }
  if (total > REQUEST_COMMAND_MAX)
    return fail(error, "the command is longer than " + std::to_string(REQUEST_COMMAND_MAX) + " bytes");
  return true;
}

} // namespace

// Views over the static tables, exposed to other files without copying them.
const std::span<const RequestWord> request_words(words);
const std::span<const char *const> request_local_words(local_words);

// True only when a remote word comes before any local one.
bool request_is_remote(int argc, char **argv)
{
  const RequestWord *remote;
  first_word(argc, argv, &remote);
  return remote != nullptr;
}

// Starts from a fresh Request and marks each argv entry it consumes in taken. With no remote word
// it succeeds with the action left at its default.
bool request_parse(int argc, char **argv, Request *req, std::string *error)
{
  *req = Request();
  req->end = argc;
  // MAX keeps a negative argc from turning into a huge size_t.
  req->taken.assign(static_cast<size_t>(MAX(argc, 0)), false);
  const RequestWord *w;
  const int at = first_word(argc, argv, &w);
  if (!w)
    return true;
  req->action = w->action;
  req->taken[at] = true;
  if (w->action == REQUEST_NEW_TAB)
    return parse_new_tab(argc, argv, at, req, error);
  // "--rename-tab 3" alone: at = 1, takes = 2, and 1 + 2 >= argc = 3 gives "missing N NAME after
  // --rename-tab".
  if (at + w->takes >= argc)
    return fail(error, std::string("missing ") + w->args + " after " + w->word);
  for (int k = 1; k <= w->takes; k++)
    req->taken[at + k] = true;
  // Every word that takes arguments has the tab number first.
  if (w->takes >= 1 && !tab_number(argv[at + 1], &req->index))
    return fail(error, std::string("'") + argv[at + 1] + "' is not a tab number");
  if (w->takes < 2)
    return true;
  req->text = argv[at + 2];
  // A tab name has its own limit; text to type has a larger one.
  return w->action == REQUEST_RENAME_TAB
             ? check_text("the tab name", req->text, REQUEST_NAME_MAX, error)
             : check_text("the text", req->text, REQUEST_TEXT_MAX, error);
}

bool request_check_text(const char *what, const char *text, gsize max, std::string *why)
{
  // The length is checked before UTF-8 validity, and *why is only set on failure.
  const gsize len = strlen(text);
  if (len > max)
    *why = std::string(what) + " is longer than " + std::to_string(max) + " bytes";
  else if (!g_utf8_validate(text, static_cast<gssize>(len), nullptr))
    *why = std::string(what) + " is not valid UTF-8";
  else
    return true;
  return false;
}

void request_bus_name(const char *key, char *name, gsize size)
{
  // Without a key, the name is the bare id. Key "0" gives "<id>.Display0": the "Display" prefix
  // keeps the element from starting with a digit, which bus names forbid.
  if (!key || !key[0]) {
    g_strlcpy(name, KAVLOR_APPSTREAM_ID, size);
    return;
  }
  // An element of a bus name: letters, digits and "_" only.
  GString *element = g_string_new("Display");
  for (const char *p = key; *p; p++)
    g_string_append_c(element, g_ascii_isalnum(*p) ? *p : '_');
  g_snprintf(name, size, "%s.%s", KAVLOR_APPSTREAM_ID, element->str);
  g_string_free(element, TRUE);
}

const char *request_object_path()
{
  return KAVLOR_OBJECT_PATH;
}

const char *request_interface()
{
  return KAVLOR_APPSTREAM_ID;
}

char *request_bus_address()
{
  const char *env = getenv("DBUS_SESSION_BUS_ADDRESS");
  // When the variable is set, the runtime directory is never tried, even if the variable is empty
  // or names an autolaunch address.
  if (env) {
    // An autolaunch address would start a bus that outlives us all.
    if (!env[0] || strstr(env, "autolaunch:"))
      return nullptr;
    return g_strdup(env);
  }
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/')
    return nullptr;
  char path[4096];
  if (static_cast<gsize>(g_snprintf(path, sizeof path, "%s/bus", runtime)) >= sizeof path)
    return nullptr;
  struct stat st;
  // Only a socket owned by this user is taken for the bus.
  if (stat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
    return nullptr;
  // Bytes other than these are escaped in an address, as %XX.
  GString *address = g_string_new("unix:path=");
  // A space in the path becomes "%20"; the listed bytes pass through as they are.
  for (const unsigned char *p = reinterpret_cast<unsigned char *>(path); *p; p++)
    if (g_ascii_isalnum(*p) || strchr("-_/.\\*", *p))
      g_string_append_c(address, static_cast<char>(*p));
    else
      g_string_append_printf(address, "%%%02x", *p);
  return g_string_free(address, FALSE);
}

char *request_absolute_dir(const char *dir)
{
  // Absolute and empty paths come back as copies; every result is newly allocated and is freed
  // with g_free.
  if (dir[0] == '/' || !dir[0])
    return g_strdup(dir);
  char *cwd = g_get_current_dir();
  char *path = g_build_filename(cwd, dir, nullptr);
  g_free(cwd);
  return path;
}

bool request_check_directory(const char *dir, std::string *why)
{
  struct stat st;
  const std::string named = std::string("the directory '") + dir + "'";
  // Checked in order (absolute, exists, is a directory, can be entered); the first failure gives
  // the message.
  if (dir[0] != '/')
    *why = named + " is not an absolute path";
  else if (stat(dir, &st) != 0)
    *why = named + " " + (errno == ENOENT ? "does not exist" : g_strerror(errno));
  else if (!S_ISDIR(st.st_mode))
    *why = std::string("'") + dir + "' is not a directory";
  else if (access(dir, X_OK) != 0)
    *why = named + " cannot be entered: " + g_strerror(errno);
  else
    return true;
  return false;
}

std::string request_escape_field(const char *text)
{
  std::string out;
  // Backslashes are doubled first, so each escape can be read back without doubt. Tab and newline
  // are escaped because --list-tabs separates fields with tabs and entries with lines.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    char code[8];
    // C1 controls are two bytes in UTF-8, 0xC2 then 0x80..0x9F. p[1] is at worst the terminator,
    // which fails the range test.
    const bool c1 = p[0] == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f;  // U+0080..U+009F
    if (*p == '\\')
      out += "\\\\";
    else if (*p == '\t')
      out += "\\t";
    else if (*p == '\n')
      out += "\\n";
    else if (*p == '\r')
      out += "\\r";
    else if (*p < 0x20 || *p == 0x7f || c1) {
      g_snprintf(code, sizeof code, "\\x%02x", *p);
      out += code;
      if (c1) {
        // Moves past the second byte, so U+0085 comes out as "\xc2\x85".
        g_snprintf(code, sizeof code, "\\x%02x", *++p);
        out += code;
      }
    } else
      out += static_cast<char>(*p);
  }
  return out;
}
