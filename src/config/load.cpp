// SPDX-License-Identifier: GPL-2.0-or-later
// Settings from the defaults and ~/.Xdefaults, and the checks that end
// start-up when the result is unusable.
#include "config/config.h"
#include "gptr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk/gdkx.h>
#include <X11/Xresource.h>

namespace {

// Xlib owns the strings XGetDefault returns; the parser trims in place.
void apply_resource(Display *dpy, const char *name)
{
  const char *value = XGetDefault(dpy, "kavlor", name);
  if (!value)
    return;
  GCharPtr n(g_strdup(name)), v(g_strdup(value));
  settings_apply_option(n.get(), v.get());
}

void settings_read_resources()
{
  Display *dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XrmInitialize();
  // The real user's home, not $HOME; without a password entry no file is read.
  const struct passwd *pw = getpwuid(getuid());
  if (pw && pw->pw_dir) {
    GCharPtr path(g_build_filename(pw->pw_dir, ".Xdefaults", nullptr));
    settings_read_resource_file(dpy, path.get());
  } else {
    settings_read_resource_file(dpy, nullptr);
  }
}

} // namespace

bool settings_wayland_session()
{
  const char *type = getenv("XDG_SESSION_TYPE");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (type && strcmp(type, "wayland") == 0) || (wayland && *wayland);
}

void settings_check()
{
  if (settings.key == NoSymbol) {
    printf("hint: you started kavlor without specifying a shortcut key\n"
           "      to show/hide kavlor run kavlor with the toggle option\n"
           "      like this: kavlor --toggle");
    // No newline ends the hint, so flush it or a long run would hold it back.
    fflush(stdout);
  } else if (settings_wayland_session()) {
    // The grab lives on the X server, which sees no key while a native
    // Wayland window has the focus.
    fputs("hint: on Wayland the key works only while an X11 window has the focus; "
          "put kavlor --toggle on a desktop shortcut\n",
          stderr);
  }
  struct stat st;
  if (stat(settings.shell, &st) != 0) {
    fprintf(stderr, "error: the shell '%s' can't be opened\n", settings_shell_named());
    exit(1);
  }
  if (settings.lines < 0) {
    fputs("error: a scrollback line count < 0 is not allowed\n", stderr);
    exit(1);
  }
  if (settings.palette_count >= 1 && settings.palette_count <= 15) {
    fprintf(stderr, "error: read only %d colors, not 16\nspecify a complete color palette\n",
            settings.palette_count);
    exit(1);
  }
}

namespace {

// More than any resource file needs, for a file and all it includes; a
// regular file that keeps growing (a link to a log) must not hold up the
// start.
constexpr size_t RESOURCE_FILE_MAX = 16 << 20;
// As deep as Xlib follows "#include".
constexpr int RESOURCE_INCLUDE_DEPTH = 100;

enum class ResourceFile { missing, not_regular, read };

// Xlib's own reader opens a path blocking and reads whatever it names: a
// FIFO there hangs the start for good, a device never ends. Every file of
// the chain (the file, its includes, XENVIRONMENT) is read here instead,
// only when it is a regular file, and never past what is left of the bound.
struct ResourceChain {
  size_t left = RESOURCE_FILE_MAX;
  std::set<std::string> skipped;  // said once each
};

ResourceFile resource_file_read(const char *path, std::string *text, ResourceChain *chain)
{
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return ResourceFile::missing;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (chain->skipped.insert(path).second)
      fprintf(stderr, "warning: skipping resource file '%s': not a regular file\n", path);
    return ResourceFile::not_regular;
  }
  char buf[65536];
  while (chain->left > 0) {
    const ssize_t n = read(fd, buf, std::min(sizeof buf, chain->left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    text->append(buf, static_cast<size_t>(n));
    chain->left -= static_cast<size_t>(n);
  }
  close(fd);
  // Xlib's parse of a file ends at its first NUL.
  text->resize(strlen(text->c_str()));
  return ResourceFile::read;
}

ResourceFile resource_expand_file(const std::string &path, std::string *out, int depth,
                                  ResourceChain *chain);

// The file name of an "#include" line (the text after its "#"), as Xlib
// reads it: the word, blanks, and a name in double quotes.
bool resource_include_name(std::string_view directive, std::string *name)
{
  const size_t word = directive.find_first_not_of(" \t");
  if (word == std::string_view::npos || directive.substr(word, 7) != "include")
    return false;
  const size_t quote = directive.find_first_not_of(" \t", word + 7);
  if (quote == std::string_view::npos || directive[quote] != '"')
    return false;
  const size_t close = directive.find_first_of("\"\n", quote + 1);
  if (close == std::string_view::npos || directive[close] != '"' || close == quote + 1)
    return false;
  *name = directive.substr(quote + 1, close - quote - 1);
  return true;
}

// `text` with every "#" line taken out, and each "#include" replaced by the
// file it names (beside `base`, a file path, or from the working directory
// without one), so that Xlib's parse never opens a file itself.
void resource_expand_text(std::string_view text, const char *base, std::string *out, int depth,
                          ResourceChain *chain)
{
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '#') {
      out->append(line);
      continue;
    }
    std::string name;
    if (depth < RESOURCE_INCLUDE_DEPTH && resource_include_name(line.substr(first + 1), &name)) {
      const char *slash = base ? strrchr(base, '/') : nullptr;
      if (name[0] != '/' && slash)
        name.insert(0, base, static_cast<size_t>(slash - base) + 1);
      resource_expand_file(name, out, depth + 1, chain);
    }
    out->push_back('\n');
  }
}

ResourceFile resource_expand_file(const std::string &path, std::string *out, int depth,
                                  ResourceChain *chain)
{
  std::string text;
  const ResourceFile got = resource_file_read(path.c_str(), &text, chain);
  if (got == ResourceFile::read)
    resource_expand_text(text, path.c_str(), out, depth, chain);
  return got;
}

// The database Xlib would build by itself when there is no ~/.Xdefaults:
// the server's resources, else $HOME/.Xdefaults, and over them the file
// XENVIRONMENT names, else ~/.Xdefaults-HOSTNAME; each read as above.
XrmDatabase resource_default_database(Display *dpy, ResourceChain *chain)
{
  const char *home = g_getenv("HOME");
  const struct passwd *pw = home ? nullptr : getpwuid(getuid());
  const std::string dir = home ? home : pw && pw->pw_dir ? pw->pw_dir : "";
  std::string text;
  if (const char *server = XResourceManagerString(dpy))
    resource_expand_text(server, nullptr, &text, 0, chain);
  else
    resource_expand_file(dir + "/.Xdefaults", &text, 0, chain);
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  std::string user_path;
  if (const char *env = getenv("XENVIRONMENT")) {
    user_path = env;
  } else {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0)
      host[0] = '\0';
    user_path = dir + "/.Xdefaults-" + host;
  }
  std::string user;
  resource_expand_file(user_path, &user, 0, chain);
  XrmDatabase user_db = XrmGetStringDatabase(user.c_str());
  XrmMergeDatabases(user_db, &db);
  return db;
}

} // namespace

void settings_read_resource_file(Display *dpy, const char *path)
{
  ResourceChain chain;
  if (path) {
    std::string text;
    // A file that is not there, or not a file, leaves the resources to
    // the database Xlib would build.
    if (resource_expand_file(path, &text, 0, &chain) == ResourceFile::read)
      XrmSetDatabase(dpy, XrmGetStringDatabase(text.c_str()));
    else
      XrmSetDatabase(dpy, resource_default_database(dpy, &chain));
  } else {
    // Xlib's own database would read $HOME/.Xdefaults: give it an empty one.
    XrmSetDatabase(dpy, XrmGetStringDatabase(""));
  }
  for (const OptionInfo &row : option_table)
    if (row.resource)
      apply_resource(dpy, row.name);
  for (int i = 0; i < PALETTE_SIZE; i++) {
    char name[16];
    g_snprintf(name, sizeof name, "color%d", i);
    apply_resource(dpy, name);
  }
}

void settings_load()
{
  settings_defaults();
  settings_read_resources();
}
