// SPDX-License-Identifier: GPL-2.0-or-later
// The remote action words as the command line gives them, the names on the
// bus, where the bus is found, and the fields of --list-tabs.
#include <gtest/gtest.h>

#include "main/actions.h"
#include "main/request.h"
#include "remote/interface.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>

namespace {

// One row of parse_cases: the arguments that follow the program's name, and either everything
// request_parse must fill in from them or the exact error it must give.
struct ParseCase {
  std::vector<std::string> args;  // after the program's name
  RequestAction action;
  // The tab number N that the action carries; it stays 0 where the action takes none and on every
  // failing row.
  int index;
  // Compared with EXPECT_STREQ against req.text, req.dir and req.title, so nullptr here means that
  // field must stay null after the parse.
  const char *text, *dir, *title;
  // Rebuilt from argv starting at req.command; for example, after --new-tab the words {"~/src",
  // "--title", "build", "--", "make", "-j4"} must give "make|-j4", and a row with no "--" expects
  // the empty string.
  std::string command;  // its words joined by "|"
  // The first character stands for argv[1]; a failing row leaves this empty, because it is checked
  // only on good lines.
  std::string taken;    // one character an argument: "x" taken, "." an option or word
  // On a failing row, only the result and this message are checked; the other columns keep their
  // empty values.
  const char *error;    // null when the line is good
};

// arguments                                                       action               N   text   dir     title  command       taken           error
const ParseCase parse_cases[] = {
  {{},                                                             REQUEST_NONE,        0,  nullptr, nullptr, nullptr, "",       "",             nullptr},
  {{"-w", "50%"},                                                  REQUEST_NONE,        0,  nullptr, nullptr, nullptr, "",       "..",           nullptr},
  {{"--toggle", "--show"},                                         REQUEST_NONE,        0,  nullptr, nullptr, nullptr, "",       "..",           nullptr},
  {{"--help", "--list-tabs"},                                      REQUEST_NONE,        0,  nullptr, nullptr, nullptr, "",       "..",           nullptr},
  {{"--show", "--help"},                                           REQUEST_SHOW,        0,  nullptr, nullptr, nullptr, "",       "x.",           nullptr},
  {{"-k", "F12", "--show"},                                        REQUEST_SHOW,        0,  nullptr, nullptr, nullptr, "",       "..x",          nullptr},
  {{"--hide"},                                                     REQUEST_HIDE,        0,  nullptr, nullptr, nullptr, "",       "x",            nullptr},
  {{"--list-tabs"},                                                REQUEST_LIST_TABS,   0,  nullptr, nullptr, nullptr, "",       "x",            nullptr},
  {{"--quit"},                                                     REQUEST_QUIT,        0,  nullptr, nullptr, nullptr, "",       "x",            nullptr},
  {{"--select-tab", "3"},                                          REQUEST_SELECT_TAB,  3,  nullptr, nullptr, nullptr, "",       "xx",           nullptr},
  {{"--close-tab", "0"},                                           REQUEST_CLOSE_TAB,   0,  nullptr, nullptr, nullptr, "",       "xx",           nullptr},
  {{"--rename-tab", "1", "--help"},                                REQUEST_RENAME_TAB,  1,  "--help", nullptr, nullptr, "",      "xxx",          nullptr},
  {{"--rename-tab", "1", ""},                                      REQUEST_RENAME_TAB,  1,  "",     nullptr, nullptr, "",        "xxx",          nullptr},
  {{"--type", "2", "ls\n"},                                        REQUEST_TYPE,        2,  "ls\n", nullptr, nullptr, "",        "xxx",          nullptr},
  {{"--new-tab"},                                                  REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "x",            nullptr},
  {{"--new-tab", "src"},                                           REQUEST_NEW_TAB,     0,  nullptr, "src",  nullptr, "",        "xx",           nullptr},
  {{"--new-tab", "-w", "50%"},                                     REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "x..",          nullptr},
  {{"--new-tab", "~/src", "--title", "build", "--", "make", "-j4"}, REQUEST_NEW_TAB,    0,  nullptr, "~/src", "build", "make|-j4", "xxxxxxx",      nullptr},
  {{"-w", "50%", "--new-tab", "--title", "t", "-h", "20%", "--", "x", "-fg", "red"},
                                                                   REQUEST_NEW_TAB,     0,  nullptr, nullptr, "t",    "x|-fg|red", "..xxx..xxxx", nullptr},
  {{"--new-tab", "--", "--title", "x"},                            REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "--title|x", "xxxx",      nullptr},
  {{"--new-tab", "--title", "--", "--", "cmd"},                    REQUEST_NEW_TAB,     0,  nullptr, nullptr, "--",  "cmd",      "xxxxx",        nullptr},
  {{"--title", "x", "--new-tab"},                                  REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "..x",          nullptr},
  {{"--select-tab"},                                               REQUEST_SELECT_TAB,  0,  nullptr, nullptr, nullptr, "",       "",             "error: missing N after --select-tab"},
  {{"--select-tab", "-1"},                                         REQUEST_SELECT_TAB,  0,  nullptr, nullptr, nullptr, "",       "",             "error: '-1' is not a tab number"},
  {{"--select-tab", "+1"},                                         REQUEST_SELECT_TAB,  0,  nullptr, nullptr, nullptr, "",       "",             "error: '+1' is not a tab number"},
  {{"--select-tab", ""},                                           REQUEST_SELECT_TAB,  0,  nullptr, nullptr, nullptr, "",       "",             "error: '' is not a tab number"},
  {{"--close-tab", "9999999999"},                                  REQUEST_CLOSE_TAB,   0,  nullptr, nullptr, nullptr, "",       "",             "error: '9999999999' is not a tab number"},
  {{"--rename-tab", "0"},                                          REQUEST_RENAME_TAB,  0,  nullptr, nullptr, nullptr, "",       "",             "error: missing N NAME after --rename-tab"},
  {{"--type"},                                                     REQUEST_TYPE,        0,  nullptr, nullptr, nullptr, "",       "",             "error: missing N TEXT after --type"},
  {{"--rename-tab", "0", "\xff"},                                  REQUEST_RENAME_TAB,  0,  nullptr, nullptr, nullptr, "",       "",             "error: the tab name is not valid UTF-8"},
  {{"--new-tab", "--"},                                            REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "",             "error: no command after --"},
  {{"--new-tab", "--title"},                                       REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "",             "error: --title needs a name"},
  {{"--new-tab", "\xfe"},                                          REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "",             "error: the directory is not valid UTF-8"},
  {{"--new-tab", "--", "a", "\xfe"},                               REQUEST_NEW_TAB,     0,  nullptr, nullptr, nullptr, "",       "",             "error: the command is not valid UTF-8"},
};

// Puts each argument in brackets, so {"-w", "50%"} shows as " [-w] [50%]", and an empty argument
// or one holding a newline stays visible in a failure's trace.
std::string shown(const std::vector<std::string> &args)
{
  std::string out;
  for (const std::string &a : args)
    out += " [" + a + "]";
  return out;
}

// For each row, builds a real argv with a program name and a closing null, runs request_parse, and
// checks every Request field that the row fixes.
TEST(RequestParse, EachLineGivesItsActionArgumentsAndOptions)
{
  for (const ParseCase &c : parse_cases) {
    // storage owns the strings that argv points into, so it must outlive every use of argv;
    // argv[0] is a program name, so the row's words start at index 1, where command and taken
    // count from.
    std::vector<std::string> storage = {"kavlor"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &s : storage)
      argv.push_back(s.data());
    // argv ends in a null as a real one does; argc counts only storage, so it leaves that null
    // out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    Request req;
    std::string error;
    const bool ok = request_parse(argc, argv.data(), &req, &error);
    // Set after the parse so that it labels every check below with the row's arguments.
    SCOPED_TRACE(shown(c.args));
    // Checked before the error branch, so even a line that fails, such as "--select-tab" alone,
    // must still be seen as remote.
    EXPECT_EQ(request_is_remote(argc, argv.data()), c.action != REQUEST_NONE);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(req.action, c.action);
    EXPECT_EQ(req.index, c.index);
    EXPECT_STREQ(req.text, c.text);
    EXPECT_STREQ(req.dir, c.dir);
    EXPECT_STREQ(req.title, c.title);
    // req.command is the argv index of the first command word, and 0 means none; in the ~/src row
    // it is 6, and the loop joins storage[6] and storage[7] into "make|-j4".
    std::string command;
    for (int i = req.command; i > 0 && i < argc; i++)
      command += (command.empty() ? "" : "|") + storage[i];
    EXPECT_EQ(command, c.command);
    std::string taken;
    // req.taken is indexed like argv, so index 0, the program's name, gets no character.
    for (int i = 1; i < argc; i++)
      taken += req.taken[i] ? 'x' : '.';
    EXPECT_EQ(taken, c.taken);
    // req.end marks where the request's own words stop: at the "--" just before the command (index
    // 5 in the ~/src row), and otherwise at argc.
    EXPECT_EQ(req.end, req.command > 0 ? req.command - 1 : argc);
  }
}

// A name or text of exactly its maximum length passes and one byte more fails; the reason starts
// with the label passed in and gives the bound in bytes.
TEST(RequestParse, BoundsOfNamesAndTexts)
{
  // Both strings are one character repeated, so they are valid UTF-8 and only their length can
  // make them fail.
  std::string name(REQUEST_NAME_MAX, 'n'), text(REQUEST_TEXT_MAX, 't');
  std::string why;
  EXPECT_TRUE(request_check_text("the tab name", name.c_str(), REQUEST_NAME_MAX, &why));
  EXPECT_TRUE(request_check_text("the text", text.c_str(), REQUEST_TEXT_MAX, &why));
  name += 'n';
  text += 't';
  EXPECT_FALSE(request_check_text("the tab name", name.c_str(), REQUEST_NAME_MAX, &why));
  EXPECT_EQ(why, "the tab name is longer than 4096 bytes");
  EXPECT_FALSE(request_check_text("the text", text.c_str(), REQUEST_TEXT_MAX, &why));
  EXPECT_EQ(why, "the text is longer than 1048576 bytes");
}

// Each display key gets its own well-known bus name; null and empty share the plain name, and '-'
// and '.' in a key become '_', so "my-host.lan_1" gives "Displaymy_host_lan_1".
TEST(RequestNames, BusNamesAndPathAreValidAndOnePerDisplay)
{
  // display key        bus name
  const struct { const char *key, *name; } cases[] = {
    {nullptr,           "org.kavlor.kavlor"},
    {"",                "org.kavlor.kavlor"},
    {"0",               "org.kavlor.kavlor.Display0"},
    {"12",              "org.kavlor.kavlor.Display12"},
    {"my-host.lan_1",   "org.kavlor.kavlor.Displaymy_host_lan_1"},
  };
  for (const auto &c : cases) {
    char name[256];
    // sizeof name passes the buffer's length to the function.
    request_bus_name(c.key, name, sizeof name);
    EXPECT_STREQ(name, c.name);
    // g_dbus_is_name accepts both well-known and unique names, so the second test is what rules
    // out a unique name.
    EXPECT_TRUE(g_dbus_is_name(name) && !g_dbus_is_unique_name(name)) << name;
  }
  // The object path and the interface name must also be ones GDBus accepts as valid.
  EXPECT_STREQ(request_object_path(), "/org/kavlor/kavlor");
  EXPECT_TRUE(g_variant_is_object_path(request_object_path()));
  EXPECT_TRUE(g_dbus_is_interface_name(request_interface()));
}

// The served interface answers every remote word.
TEST(RequestNames, TheInterfaceHasTheMethodOfEveryWord)
{
  GError *error = nullptr;
  // The introspection XML of the served interface; if it fails to parse, the test stops and shows
  // GLib's message.
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(REMOTE_INTERFACE_XML, &error);
  ASSERT_NE(node, nullptr) << error->message;
  // Looked up under the same name request_interface returns, so the XML and the name the interface
  // is served under must agree.
  GDBusInterfaceInfo *interface = g_dbus_node_info_lookup_interface(node, request_interface());
  ASSERT_NE(interface, nullptr);
  // Every entry of request_words must name a method that the XML declares; the word is printed if
  // one is missing.
  for (const RequestWord &w : request_words)
    EXPECT_NE(g_dbus_interface_info_lookup_method(interface, w.method), nullptr) << w.word;
  g_dbus_node_info_unref(node);
}

// Every word --help lists is either the program's own or a remote one,
// and the remote words know which are the program's.
TEST(RequestWords, LocalWordsAreTheProgramsActionWords)
{
  // request_local_words must match action_words entry for entry, with the same count and the same
  // order.
  ASSERT_EQ(request_local_words.size(), static_cast<size_t>(ACTION_WORD_COUNT));
  for (int i = 0; i < ACTION_WORD_COUNT; i++)
    EXPECT_STREQ(request_local_words[i], action_words[i].word);
  // No remote word may also be one of the program's action words, so no word on the command line
  // can mean both.
  for (const RequestWord &w : request_words)
    for (const ActionWord &a : action_words)
      EXPECT_STRNE(w.word, a.word);
}

// Gives each test a fresh runtime directory under /tmp and no session bus address, so
// request_bus_address sees only what the test puts there.
class BusAddress : public testing::Test {
protected:
  std::string dir;
  void SetUp() override
  {
    // mkdtemp replaces the Xs in place, so tmpl holds the name of the directory it made.
    char tmpl[] = "/tmp/kvaddr-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // With the variable unset, only a socket in the runtime directory can give an address.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override
  {
    // The socket file must go first, because rmdir fails on a directory that is not empty; a test
    // that makes a subfolder removes it itself.
    unlink((dir + "/bus").c_str());
    rmdir(dir.c_str());
    // Unset again because a test may have set it, and the environment is shared by every later
    // test in the process.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  std::string address()
  {
    // request_bus_address returns a string freed with g_free, or null; null is turned into
    // "(none)" so the checks can compare strings.
    char *a = request_bus_address();
    std::string out = a ? a : "(none)";
    g_free(a);
    return out;
  }
  // A socket at `folder`/bus, where a session bus listens.
  static void make_socket(const std::string &folder)
  {
    // bind creates the socket file, and closing the descriptor leaves the file in place; nothing
    // listens on it, and the tests show that a file at that path is enough to be found.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // g_strlcpy keeps the path within sun_path's fixed size.
    g_strlcpy(sa.sun_path, (folder + "/bus").c_str(), sizeof sa.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    close(fd);
  }
};

// With no variable set, an address is given only when the socket exists; once the variable is set,
// it wins even though the socket is still there, and an empty value or any autolaunch transport
// gives none.
TEST_F(BusAddress, NeverOneThatWouldStartABus)
{
  EXPECT_EQ(address(), "(none)") << "no address and no socket";
  make_socket(dir);
  EXPECT_EQ(address(), "unix:path=" + dir + "/bus");
  // value of DBUS_SESSION_BUS_ADDRESS          address taken
  const struct { const char *value, *address; } cases[] = {
    {"unix:path=/run/user/1/bus",               "unix:path=/run/user/1/bus"},
    {"",                                        "(none)"},
    {"autolaunch:",                             "(none)"},
    {"unix:path=/x;autolaunch:",                "(none)"},
  };
  for (const auto &c : cases) {
    // The last argument, 1, makes setenv overwrite the value left by the case before.
    setenv("DBUS_SESSION_BUS_ADDRESS", c.value, 1);
    EXPECT_EQ(address(), c.address) << c.value;
  }
}

// Characters outside what a D-Bus address allows in a path are escaped: the space becomes %20 and
// ',' becomes %2c, while '/' is kept.
TEST_F(BusAddress, ARuntimeDirectoryWithOddCharactersIsEscaped)
{
  const std::string odd = dir + "/a b,c";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", odd.c_str(), 1);
  make_socket(odd);
  const std::string a = address();
  // Removed here because TearDown removes only dir/bus and dir, and rmdir(dir) needs this
  // subfolder gone first.
  unlink((odd + "/bus").c_str());
  rmdir(odd.c_str());
  EXPECT_EQ(a, "unix:path=" + dir + "/a%20b%2cc/bus");
  // Beyond the exact text, GIO itself must accept the result as an address.
  EXPECT_TRUE(g_dbus_is_supported_address(a.c_str(), nullptr)) << a;
}

// A relative directory is joined to the current one without being normalised, so "../up" keeps its
// ".."; an absolute one comes back unchanged, and an empty one stays empty.
TEST(RequestDirectory, ARelativeOneIsTheCurrentDirectorysAsGiven)
{
  char *cwd = g_get_current_dir();
  // directory     absolute
  const struct { const char *dir; std::string absolute; } cases[] = {
    {"/srv/x",      "/srv/x"},
    {"src",         std::string(cwd) + "/src"},
    {"../up",       std::string(cwd) + "/../up"},
    {"",            ""},
  };
  for (const auto &c : cases) {
    // Returns a newly allocated string; EXPECT_EQ compares its contents with the std::string.
    char *got = request_absolute_dir(c.dir);
    EXPECT_EQ(got, c.absolute) << c.dir;
    g_free(got);
  }
  g_free(cwd);
}

// Only an absolute path that names an existing directory is accepted; each kind of failure has its
// own reason, and on success the reason stays empty.
TEST(RequestDirectory, OnlyAnAbsoluteDirectoryThatExists)
{
  std::string why;
  // directory        good   reason
  const struct { const char *dir; bool good; const char *why; } cases[] = {
    {"/",              true,  ""},
    {"/tmp",           true,  ""},
    {"tmp",            false, "the directory 'tmp' is not an absolute path"},
    {"",               false, "the directory '' is not an absolute path"},
    {"/no/such/dir",   false, "the directory '/no/such/dir' does not exist"},
    {"/etc/passwd",    false, "'/etc/passwd' is not a directory"},
  };
  for (const auto &c : cases) {
    // Cleared for each case, so a reason left over from an earlier case cannot pass for this
    // one's.
    why.clear();
    EXPECT_EQ(request_check_directory(c.dir, &why), c.good) << c.dir;
    EXPECT_EQ(why, c.why) << c.dir;
  }
}

// Tab, newline and carriage return print as \t, \n and \r, a backslash is doubled, other control
// bytes and DEL print as lowercase \x escapes, the two-byte C1 character in the csi row is escaped
// byte by byte, and other UTF-8 passes through unchanged.
TEST(RequestField, ControlCharactersNeverReachTheTerminal)
{
  // field                          as printed
  const struct { const char *text, *printed; } cases[] = {
    {"term 0",                      "term 0"},
    {"a\tb",                        "a\\tb"},
    {"two\nlines\r",                "two\\nlines\\r"},
    {"back\\slash",                 "back\\\\slash"},
    {"\x1b]0;title\x07",            "\\x1b]0;title\\x07"},
    {"del\x7f",                     "del\\x7f"},
    {"csi \xc2\x9b" "2J",           "csi \\xc2\\x9b2J"},
    {"caf\xc3\xa9 \xe2\x80\xa6",    "caf\xc3\xa9 \xe2\x80\xa6"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(request_escape_field(c.text), c.printed) << c.text;
}

} // namespace
