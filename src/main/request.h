// SPDX-License-Identifier: GPL-2.0-or-later
// The action words that ask the running instance of this display over the
// session bus, and what both ends of the bus share: the names, the bounds,
// where the bus is. GLib only: the starter's client reads them without the
// toolkit, and the program reads them again when no instance ran.
#pragma once

#include <glib.h>

#include <span>
#include <string>
#include <vector>

enum RequestAction {
  REQUEST_NONE,  // no remote word stands first
  REQUEST_SHOW,
  REQUEST_HIDE,
  REQUEST_NEW_TAB,
  REQUEST_SELECT_TAB,
  REQUEST_RENAME_TAB,
  REQUEST_CLOSE_TAB,
  REQUEST_TYPE,
  REQUEST_LIST_TABS,
  REQUEST_QUIT,
};

struct RequestWord {
  const char *word;
  RequestAction action;
  int takes;           // arguments that always follow (--new-tab reads its own)
  const char *args;    // their names in --help and the manual
  const char *method;  // of the interface, which answers it
  const char *help;    // its line in --help and --info, and in the manual
};

extern const std::span<const RequestWord> request_words;
// The words the program answers itself (--help ...): one of them standing
// first leaves the remote words alone.
extern const std::span<const char *const> request_local_words;

// Bounds of what a request carries, in bytes.
constexpr gsize REQUEST_NAME_MAX = 4096;
constexpr gsize REQUEST_TEXT_MAX = 1 << 20;
constexpr gsize REQUEST_COMMAND_MAX = 1 << 20;

struct Request {
  RequestAction action = REQUEST_NONE;
  int index = 0;                // the tab N
  const char *text = nullptr;   // NAME of --rename-tab, TEXT of --type
  const char *dir = nullptr;    // DIR of --new-tab, as given
  const char *title = nullptr;  // --title NAME of --new-tab
  int command = 0;              // first argument after "--", 0 for no command
  int end = 0;                  // where options end: argc, or the "--"
  std::vector<bool> taken;      // arguments of the action, never options
};

// Reads the first action word of the command line and, when it is a remote
// one, its arguments. False with `error` ("error: ...") when they are wrong.
bool request_parse(int argc, char **argv, Request *req, std::string *error);
// Whether the first action word is a remote one, without checking more.
bool request_is_remote(int argc, char **argv);

// `dir` made absolute against the current directory, as a user means a
// relative one; to be freed.
char *request_absolute_dir(const char *dir);

// The names on the bus, from the program's AppStream id: the bus name of
// the instance of display `key` (instance_display_key; null or "" for the
// name the first instance on the bus also holds), the object and interface.
void request_bus_name(const char *key, char *name, gsize size);
const char *request_object_path();
const char *request_interface();

// The session bus, never one started for us: $DBUS_SESSION_BUS_ADDRESS when
// set (empty: none), else the socket $XDG_RUNTIME_DIR/bus. Null for none.
char *request_bus_address();

// Whether `text` (`what`: "the tab name") is valid UTF-8 of at most `max`
// bytes; false with the reason in `why`.
bool request_check_text(const char *what, const char *text, gsize max, std::string *why);
// Whether `dir` can hold a new tab: an absolute path of a directory that
// can be entered. False with the reason in `why`.
bool request_check_directory(const char *dir, std::string *why);

// One field of a --list-tabs line: backslashes, tabs, line feeds and other
// control characters escaped, so that a line is a tab and a field never
// reaches the terminal as a control sequence.
std::string request_escape_field(const char *text);
