// SPDX-License-Identifier: GPL-2.0-or-later
// kavlor driven by scripts: the remote action words of the command line
// and the methods of its interface on a private session bus (dbus-daemon
// started here), called with gdbus, dbus-send and from this process. Under
// Xvfb and openbox; autohide off, so only the requests decide what is on
// screen.
#include <gio/gio.h>

#include "bus.h"
#include "input.h"
#include "kavlor_run.h"
#include "procfs.h"
#include "shells.h"
#include "xwindows.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Object path of the instance's interface, used by every gdbus and dbus-send call here, by the
// direct GDBus calls, and as the path filter of the PropertiesChanged subscription.
const char *const OBJECT = "/org/kavlor/kavlor";
// Prefix of every method name (Show becomes org.kavlor.kavlor.Show), the interface asked for by
// Properties.Get, and the arg0 filter of PropertiesChanged. The per-display bus name in name()
// starts with the same text.
const char *const INTERFACE = "org.kavlor.kavlor";

// What one process run left: exit status, stdout and stderr. cli() reports -1 as the status when
// it had to kill a run that did not end within 60 seconds.
struct Outcome {
  int status;
  std::string out, err;
};

// One parsed line of --list-tabs. The defaults stay only for a field never filled. A pid of 0 is
// what the list shows for a tab whose command has ended, as
// ACommandTabClosesOnSuccessAndStaysOnFailure checks.
struct Tab {
  int index = -1;
  std::string label, name, dir;
  pid_t pid = 0;
  bool current = false;
};

// One parsed line of --list-panes: the tab's index, the pane's index within that tab, and the
// pane's own title, directory and process.
struct Pane {
  int tab = -1, index = -1;
  std::string title, dir;
  pid_t pid = 0;
  bool focused = false;
};

// The lines of a list, each of six tab-separated fields; none when any
// line is not.
std::vector<std::vector<std::string>> six_fields(const std::string &text)
{
  // Lines are either all kept or all dropped, so a caller sees one malformed line as an empty list
  // and fails on the size.
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline yields no final empty line after a closing newline, so "a\n" is one line. An empty
    // line anywhere else empties the whole result.
    if (line.empty())
      return {};
    std::vector<std::string> f;
    std::istringstream fields(line);
    // getline with a tab delimiter keeps empty fields in the middle, such as an unnamed tab's
    // name, but drops a trailing one. "0\tterm 0\t\t123\t/home\t" splits into five fields here;
    // the empty sixth is added below.
    for (std::string field; std::getline(fields, field, '\t');)
      f.push_back(field);
    if (line.back() == '\t')
      f.push_back("");
    // Any line with other than six fields, after the trailing empty field is restored, discards
    // every line.
    if (f.size() != 6)
      return {};
    lines.push_back(f);
  }
  return lines;
}

// The lines of --list-tabs: index, label, name, pid, directory, current.
std::vector<Tab> parse_tabs(const std::string &text)
{
  std::vector<Tab> tabs;
  // The braces follow Tab's member order (index, label, name, dir, pid, current), while the line
  // has pid before directory, so f[4] comes before f[3]. atoi gives 0 for a field that is not a
  // number, and current is true only for "*".
  for (const auto &f : six_fields(text))
    tabs.push_back({atoi(f[0].c_str()), f[1], f[2], f[4], atoi(f[3].c_str()), f[5] == "*"});
  return tabs;
}

// The lines of --list-panes: tab, pane, title, pid, directory, focused.
std::vector<Pane> parse_panes(const std::string &text)
{
  std::vector<Pane> panes;
  // Same reordering as parse_tabs, into Pane's order (tab, index, title, dir, pid, focused).
  for (const auto &f : six_fields(text))
    panes.push_back({atoi(f[0].c_str()), atoi(f[1].c_str()), f[2], f[4], atoi(f[3].c_str()),
                     f[5] == "*"});
  return panes;
}

// A program that writes its working directory, its process id and its
// arguments, one a line, then stays.
std::string args_program(const std::string &dir)
{
  // The record goes to "$0.out", the script's path plus ".out", which is where tests read it as
  // program + ".out".
  const std::string path = dir + "/record-args";
  // The first line is the directory and the second is $$. exec makes sleep keep that pid, so the
  // recorded pid stays the running child. Each argument goes on its own line, so an argument with
  // spaces stays one line.
  std::ofstream(path) << "#!/bin/sh\n"
                         "{ pwd; echo $$; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.out\"\n"
                         "exec sleep 600\n";
  // Executable, so kavlor can run the path directly as a tab's command with no shell in between.
  chmod(path.c_str(), 0755);
  return path;
}

// Each test gets a fresh X session, home, private session bus and counted shell. Only start() or
// the test itself launches kavlor, so tests without an instance can use the same fixture.
class Remote : public testing::Test {
protected:
  XSession x;
  TestHome home;
  TestBus bus;
  ScriptShell shell;
  Proc kavlor;
  // Stays 0 until start() or a test finds kavlor's window. shown() and hidden() query this window.
  Window win = 0;

  // The X session comes first, with or without a window manager as wm() says. Then the home with
  // /bin/sh, the private bus, and the counted shell whose starts shells_started() reads.
  void SetUp() override
  {
    XSessionOptions opts;
    opts.window_manager = wm();
    ASSERT_TRUE(xsession_start(&x, opts));
    home_make(&home, "/bin/sh");
    ASSERT_TRUE(bus_start(&bus));
    shell = script_shell_make();
  }

  // Called from SetUp, so a subclass such as TwoDisplays decides before the session starts.
  virtual bool wm() const { return true; }

  // kavlor and its children go before the X server and the bus they use.
  void TearDown() override
  {
    stop(&kavlor);
    xsession_stop(&x);
    bus_stop(&bus);
    home_remove(&home);
  }

  // Children are killed first, so shells and tab commands do not outlive the instance. The check
  // skips a Proc that was never started (pid 0) or has already ended. proc_kill then handles
  // kavlor itself.
  static void stop(Proc *p)
  {
    if (p->pid > 0 && proc_alive(p))
      for (pid_t child : procfs_children(p->pid))
        kill(child, SIGKILL);
    proc_kill(p);
  }

  // The environment entry that points a spawned process at this test's private bus; every process
  // started here gets it unless a test replaces it.
  std::vector<std::string> bus_on() const { return {bus_env(bus)}; }

  // The display string without its first character is appended, so a display of ":1" gives
  // "org.kavlor.kavlor.Display1".
  std::string name() const { return "org.kavlor.kavlor.Display" + x.display.substr(1); }

  // kavlor with counted shells and no autohide, started hidden, on the bus.
  void start(const std::vector<std::string> &extra = {})
  {
    // Caller options go after the fixed ones. Without --show the instance starts hidden.
    std::vector<std::string> args = {"-sh", shell.path, "-ah", "false"};
    args.insert(args.end(), extra.begin(), extra.end());
    kavlor = kavlor_start(x, home, args, bus_on());
    // A missing window prints kavlor's stderr with the failure.
    win = kavlor_wait_window(x.dpy, &kavlor);
    ASSERT_NE(win, 0u) << proc_err(kavlor);
    // Waiting until the name has an owner means later cli() calls reach this instance; with no
    // owner, --show and --new-tab would start another, as WithoutAnInstance shows.
    ASSERT_TRUE(wait_until([&] { return on_bus(name()); }, 30.0)) << "not on the bus";
  }

  // Asks the bus daemon through gdbus, whose printed reply tuple is exactly "(true,)\n" when some
  // connection owns the name.
  bool on_bus(const std::string &bus_name)
  {
    const std::string out = run_capture(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", bus_name},
        bus_on());
    return out == "(true,)\n";
  }

  // A run of the command line as a script runs it, to its end.
  Outcome cli(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
  {
    // Extra entries, such as a DISPLAY of another server, come after the bus entry. The command
    // line runs with only the given arguments, as a script would call it.
    std::vector<std::string> all = bus_on();
    all.insert(all.end(), env.begin(), env.end());
    Proc p = kavlor_start(x, home, args, all);
    // On a timeout the process is killed and status -1 is returned, so a hang is not mistaken for
    // an exit code.
    if (!proc_wait(&p, 60.0)) {
      proc_kill(&p);
      return {-1, proc_out(p), proc_err(p)};
    }
    return {proc_exit_code(p), proc_out(p), proc_err(p)};
  }

  // Runs an outside tool such as gdbus or dbus-send on the private bus. Unlike cli(), a killed run
  // still reports whatever proc_exit_code gives.
  Outcome tool(std::vector<std::string> argv)
  {
    Proc p = proc_spawn(argv, bus_on());
    if (!proc_wait(&p, 60.0))
      proc_kill(&p);
    return {proc_exit_code(p), proc_out(p), proc_err(p)};
  }

  // An empty dest means this display's name. gdbus prints the reply as a GVariant text, for
  // example "()\n" for no result or "(1,)\n" for an int.
  Outcome gdbus(const std::string &method, const std::vector<std::string> &args = {},
                const std::string &dest = "")
  {
    std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest",
                                     dest.empty() ? name() : dest, "--object-path", OBJECT,
                                     "--method", std::string(INTERFACE) + "." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return tool(argv);
  }

  // EXPECT rather than ASSERT, so a failed listing returns an empty vector and the caller's size
  // check reports it.
  std::vector<Tab> tabs()
  {
    const Outcome o = cli({"--list-tabs"});
    EXPECT_EQ(o.status, 0) << o.err;
    return parse_tabs(o.out);
  }

  std::vector<Pane> panes()
  {
    const Outcome o = cli({"--list-panes"});
    EXPECT_EQ(o.status, 0) << o.err;
    return parse_panes(o.out);
  }

  // The process ids of the counted shells, in the order they started.
  std::vector<pid_t> shells_started(size_t n)
  {
    // Waits up to 20 seconds for at least n starts, but returns every start found even if fewer,
    // so callers check the size themselves.
    std::vector<pid_t> pids;
    EXPECT_TRUE(wait_until([&] { return script_shell_starts(shell).size() >= n; }, 20.0));
    for (const ShellStart &s : script_shell_starts(shell))
      pids.push_back(s.pid);
    return pids;
  }

  // The two are not opposites: a viewable window without the focus is neither shown() nor
  // hidden().
  bool shown() { return x_shown_and_focused(x.dpy, win); }
  bool hidden() { return !x_is_viewable(x.dpy, win); }

  // What a refused request must leave as it was.
  std::string state()
  {
    // Snapshot compared as one string by BadInput: both lists, visibility and the number of
    // kavlor's children. Settling first lets pending X changes land before visibility is read.
    x_settle(x.dpy, win);
    return cli({"--list-tabs"}).out + cli({"--list-panes"}).out +
           (x_is_viewable(x.dpy, win) ? "shown" : "hidden") + " " +
           std::to_string(procfs_children(kavlor.pid).size()) + " children";
  }

  // mkdir's result is ignored, so asking twice for the same folder reuses it.
  std::string folder(const std::string &name)
  {
    const std::string dir = home.dir + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
  }
};

TEST_F(Remote, TheCommandLineDrivesEveryAction)
{
  // No --show is given, so the window starts hidden.
  start();
  ASSERT_TRUE(x_settle(x.dpy, win));
  EXPECT_TRUE(hidden());

  // A successful --show prints nothing on either stream. The second --show must leave the window
  // shown.
  Outcome o = cli({"--show"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0));
  o = cli({"--show"});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_TRUE(x_settle(x.dpy, win));
  EXPECT_TRUE(shown()) << "a second show leaves it shown";

  // The command gets its arguments as they are: no shell reads them.
  const std::string src = folder("src");
  const std::string program = args_program(folder("bin"));
  // Everything after -- reaches the program unchanged: "$HOME", "*" and ";" would be expanded or
  // split by a shell. --new-tab prints the new tab's index.
  o = cli({"--new-tab", src, "--title", "build", "--", program, "two words", "$HOME", "*", ";"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1\n");
  // ";" is the last argument, so once it is in the record every earlier line is there too.
  ASSERT_TRUE(wait_until([&] { return file_read(program + ".out").find(";\n") != std::string::npos; },
                         20.0));
  std::istringstream record(file_read(program + ".out"));
  std::string cwd, pid_text;
  std::getline(record, cwd);
  std::getline(record, pid_text);
  const std::string args((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  EXPECT_EQ(cwd, src);
  EXPECT_EQ(args, "two words\n$HOME\n*\n;\n");
  // Because of exec, the recorded pid is the sleep itself, and it must be a direct child of
  // kavlor.
  const pid_t command = atoi(pid_text.c_str());
  const auto children = procfs_children(kavlor.pid);
  EXPECT_NE(std::find(children.begin(), children.end(), command), children.end());

  // Tab 0 is the shell tab made at start. With no name, its label is "term 0" and its pid is the
  // first counted shell.
  std::vector<Tab> t = tabs();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].label, "term 0");
  EXPECT_EQ(t[0].name, "");
  EXPECT_EQ(t[0].pid, shells_started(1).at(0));
  EXPECT_FALSE(t[0].current);
  EXPECT_EQ(t[1].index, 1);
  EXPECT_EQ(t[1].label, "build");
  EXPECT_EQ(t[1].name, "build");
  EXPECT_EQ(t[1].pid, command);
  EXPECT_EQ(t[1].dir, src);
  EXPECT_TRUE(t[1].current);

  // Renaming sets both name and label, and an empty name clears the name so the label falls back
  // to the default.
  EXPECT_EQ(cli({"--rename-tab", "0", "main"}).status, 0);
  t = tabs();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].label, "main");
  EXPECT_EQ(t[0].name, "main");
  EXPECT_EQ(cli({"--rename-tab", "0", ""}).status, 0);
  t = tabs();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].label, "term 0") << "an empty name follows the titles again";
  EXPECT_EQ(t[0].name, "");

  // Selecting tab 0 moves the current mark from tab 1 to tab 0.
  EXPECT_EQ(cli({"--select-tab", "0"}).status, 0);
  t = tabs();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(t[0].current);
  EXPECT_FALSE(t[1].current);

  // A command and a line feed run it in that tab's shell.
  const std::string marker = shell.dir + "/typed";
  // The trailing line feed submits the line to tab 0's shell.
  EXPECT_EQ(cli({"--type", "0", "cd " + src + " && touch " + marker + "\n"}).status, 0);
  EXPECT_TRUE(wait_until([&] { return access(marker.c_str(), F_OK) == 0; }, 20.0));
  // The directory column follows the shell's later cd, not the directory the tab started in.
  EXPECT_TRUE(wait_until([&] { return tabs().at(0).dir == src; }, 20.0))
      << "the list shows where the shell is now";

  // Closing tab 1 must end its command, which would otherwise sleep for 600 seconds.
  EXPECT_EQ(cli({"--close-tab", "1"}).status, 0);
  EXPECT_TRUE(wait_until([&] { return !procfs_alive(command); }, 20.0)) << "its command ends";
  EXPECT_EQ(tabs().size(), 1u);

  o = cli({"--hide"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(wait_until([&] { return hidden(); }, 20.0));
  // A second --hide on a hidden window also exits 0.
  EXPECT_EQ(cli({"--hide"}).status, 0);
  ASSERT_TRUE(x_settle(x.dpy, win));
  EXPECT_TRUE(hidden());

  o = cli({"--quit"});
  EXPECT_EQ(o.status, 0) << o.err;
  // --quit ends the instance itself with exit code 0.
  ASSERT_TRUE(proc_wait(&kavlor, 20.0));
  EXPECT_EQ(proc_exit_code(kavlor), 0);
}

// PropertiesChanged of the instance, as a client on the bus sees them.
struct VisibleWatch {
  // The connection is owned by the test and released at the end of GdbusCallsEveryMethod. told
  // collects each Visible value in the order the signals arrived.
  GDBusConnection *bus = nullptr;
  guint subscription = 0;
  std::vector<bool> told;
};

// PropertiesChanged carries (interface, changed dict, invalidated names); child 1 is the dict. A
// signal without a Visible entry adds nothing. The child value is a new reference, so it is
// released.
void on_properties_changed(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                           const gchar *, GVariant *params, gpointer data)
{
  GVariant *changed = g_variant_get_child_value(params, 1);
  gboolean visible;
  if (g_variant_lookup(changed, "Visible", "b", &visible))
    static_cast<VisibleWatch *>(data)->told.push_back(visible);
  g_variant_unref(changed);
}

// MESSAGE_BUS_CONNECTION makes the connection register with the daemon and get a unique name,
// which it needs to receive signals. Returns null on failure; the error is not kept.
GDBusConnection *connect_to(const TestBus &b)
{
  return g_dbus_connection_new_for_address_sync(
      b.address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// What this process has been told, read from its own main loop.
bool told_become(VisibleWatch *w, const std::vector<bool> &expected)
{
  // Signal callbacks run only when this thread iterates the default context, so every pending
  // event is dispatched without blocking before the whole sequence is compared. One value too many
  // or too few fails.
  return wait_until([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return w->told == expected;
  }, 20.0);
}

TEST_F(Remote, GdbusCallsEveryMethod)
{
  start();
  VisibleWatch watch;
  watch.bus = connect_to(bus);
  ASSERT_NE(watch.bus, nullptr);
  // arg0 of PropertiesChanged is the interface name, so only changes of kavlor's interface at
  // OBJECT reach the callback.
  watch.subscription = g_dbus_connection_signal_subscribe(
      watch.bus, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", OBJECT, INTERFACE,
      G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, &watch, nullptr);
  // The match rule is in place once a round trip has come back.
  g_dbus_connection_call_sync(watch.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

  // Properties.Get returns a variant, which gdbus prints wrapped in angle brackets, as
  // "(<false>,)\n".
  auto visible = [&] {
    return tool({"gdbus", "call", "--session", "--dest", name(), "--object-path", OBJECT,
                 "--method", "org.freedesktop.DBus.Properties.Get", INTERFACE, "Visible"}).out;
  };
  EXPECT_EQ(visible(), "(<false>,)\n");
  // Show, Hide and Toggle each take an options dict; "{}" is an empty one.
  Outcome o = gdbus("Show", {"{}"});
  EXPECT_EQ(o.out, "()\n") << o.err;
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0));
  EXPECT_EQ(visible(), "(<true>,)\n");
  EXPECT_EQ(gdbus("Hide", {"{}"}).out, "()\n");
  EXPECT_TRUE(wait_until([&] { return hidden(); }, 20.0));
  EXPECT_EQ(gdbus("Toggle", {"{}"}).out, "()\n");
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0));
  EXPECT_EQ(gdbus("Toggle", {"{}"}).out, "()\n");
  EXPECT_TRUE(wait_until([&] { return hidden(); }, 20.0));
  // The four changes since subscribing, in order. The starting false was never signalled, so it is
  // not in the list.
  EXPECT_TRUE(told_become(&watch, {true, false, true, false}));

  const std::string src = folder("src");
  const std::string program = args_program(folder("bin"));
  // NewTab takes directory, name and command (an array of strings), and replies with the new tab's
  // index.
  o = gdbus("NewTab", {"{'directory': <'" + src + "'>, 'name': <'build'>, 'command': <['" +
                       program + "', 'a b']>}"});
  EXPECT_EQ(o.out, "(1,)\n") << o.err;
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0)) << "a new tab shows the window";
  ASSERT_TRUE(wait_until([&] { return file_read(program + ".out").find("a b\n") != std::string::npos; },
                         20.0));
  // A second NewTab with no options makes tab 2. Its splits below then return pane indexes 1 and
  // 2.
  EXPECT_EQ(gdbus("NewTab", {"{}"}).out, "(2,)\n");
  EXPECT_EQ(gdbus("SelectTab", {"1"}).out, "()\n");
  EXPECT_EQ(gdbus("RenameTab", {"2", "'notes'"}).out, "()\n");
  // A tab beside the current one splits; its panes count from its first.
  EXPECT_EQ(gdbus("SplitRight", {"2"}).out, "(1,)\n");
  EXPECT_EQ(gdbus("SplitDown", {"2"}).out, "(2,)\n");
  // The recorded pid must match the pid ListTabs gives for the command tab's only pane.
  std::istringstream record(file_read(program + ".out"));
  std::string line, command_pid;
  std::getline(record, line);
  std::getline(record, command_pid);
  // ListTabs returns nested dicts, so the checks match substrings of gdbus's printed form.
  const std::string list = gdbus("ListTabs").out;
  EXPECT_NE(list.find("{'index': <1>, 'label': <'build'>, 'name': <'build'>, 'pid': <"),
            std::string::npos) << list;
  EXPECT_NE(list.find("'directory': <'" + src + "'>, 'current': <true>, 'panes': <[{'index': <0>, "
                      "'pid': <" + command_pid + ">, 'directory': <'" + src +
                      "'>, 'focused': <true>}]>}"),
            std::string::npos) << list;
  EXPECT_NE(list.find("{'index': <2>, 'label': <'notes'>, 'name': <'notes'>"), std::string::npos)
      << list;
  // One pane in each of the first two tabs, three in the last, the newest
  // focused.
  size_t focused = 0;
  // One "'focused': <" per pane: 1 + 1 + 3 = 5. Advancing past each match keeps the same one from
  // being counted twice.
  for (size_t at = 0; (at = list.find("'focused': <", at)) != std::string::npos; at++)
    focused++;
  EXPECT_EQ(focused, 5u) << list;
  EXPECT_NE(list.find("{'index': <2>, 'pid': <"), std::string::npos) << list;
  // The last pane of the last tab is the newest split, and it is the focused one.
  EXPECT_TRUE(list.ends_with("'focused': <true>}]>}],)\n")) << list;
  EXPECT_EQ(parse_tabs(cli({"--list-tabs"}).out).size(), 3u);

  const std::string marker = shell.dir + "/typed";
  // In the C++ text "\\n" is a backslash and n, which gdbus's GVariant parser turns into a line
  // feed inside the string.
  EXPECT_EQ(gdbus("Type", {"2", "'touch " + marker + "\\n'"}).out, "()\n");
  EXPECT_TRUE(wait_until([&] { return access(marker.c_str(), F_OK) == 0; }, 20.0));
  EXPECT_EQ(gdbus("CloseTab", {"2"}).out, "()\n");
  // After tab 2 closes, two tabs remain.
  EXPECT_EQ(tabs().size(), 2u);

  // The first instance on the bus also answers to the short name.
  EXPECT_EQ(gdbus("ListTabs", {}, "org.kavlor.kavlor").out, gdbus("ListTabs").out);

  // The reply comes before the end.
  o = gdbus("Quit");
  // gdbus prints "()" only after a reply arrived, so Quit answers before the process ends.
  EXPECT_EQ(o.out, "()\n") << o.err;
  ASSERT_TRUE(proc_wait(&kavlor, 20.0));
  EXPECT_EQ(proc_exit_code(kavlor), 0);
  // The subscription and connection are released only after the instance has exited.
  g_dbus_connection_signal_unsubscribe(watch.bus, watch.subscription);
  g_object_unref(watch.bus);
}

// Panes from the command line: the new pane's index among its tab's, where
// its shell starts, --type going to it, --list-panes, --list-tabs as it
// was, and the window and the current tab left as they are.
TEST_F(Remote, TheCommandLineSplitsAndListsPanes)
{
  start();
  const std::string src = folder("src");
  // The cd comes first, so the split's new shell can be checked to start in src.
  ASSERT_EQ(cli({"--type", "0", "cd " + src + "\n"}).status, 0);
  ASSERT_TRUE(wait_until([&] { return tabs().at(0).dir == src; }, 20.0));

  // The split prints the new pane's index within tab 0.
  Outcome o = cli({"--split-right", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1\n");
  // The two starts are tab 0's shell and then the new pane's.
  std::vector<pid_t> shells = shells_started(2);
  ASSERT_EQ(shells.size(), 2u);
  ASSERT_TRUE(wait_until([&] { return panes().size() == 2 && panes()[1].dir == src; }, 20.0))
      << "the new shell starts where the focused one is";
  std::vector<Pane> p = panes();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].tab, 0);
  EXPECT_EQ(p[0].index, 0);
  EXPECT_EQ(p[0].pid, shells[0]);
  EXPECT_EQ(p[0].dir, src);
  EXPECT_FALSE(p[0].focused);
  EXPECT_EQ(p[1].tab, 0);
  EXPECT_EQ(p[1].index, 1);
  EXPECT_EQ(p[1].pid, shells[1]);
  EXPECT_TRUE(p[1].focused);
  std::vector<Tab> t = tabs();
  ASSERT_EQ(t.size(), 1u) << "--list-tabs keeps its six fields";
  // The tab's pid column is that of its focused pane, the new one.
  EXPECT_EQ(t[0].pid, shells[1]) << "a tab's process is its focused pane's";
  ASSERT_TRUE(x_settle(x.dpy, win));
  // The instance started hidden, and a split does not show it.
  EXPECT_TRUE(hidden()) << "a split leaves the window hidden";

  // --type goes to the focused pane; a title set there is listed, escaped.
  const std::string typed = shell.dir + "/typed";
  EXPECT_EQ(cli({"--type", "0", "printf '\\033]0;a\\\\b\\007'; echo $$ > " + typed + "\n"}).status, 0);
  ASSERT_TRUE(wait_until([&] { return file_read(typed) == std::to_string(shells[1]) + "\n"; }, 20.0))
      << file_read(typed);
  EXPECT_TRUE(wait_until([&] { return panes().at(1).title == "a\\\\b"; }, 20.0))
      << panes().at(1).title;
  // The left pane never set a title, so it is listed empty.
  EXPECT_EQ(panes().at(0).title, "");

  // A split of a tab that is not the current one leaves the current tab.
  o = cli({"--new-tab"});
  ASSERT_EQ(o.out, "1\n") << o.err;
  ASSERT_TRUE(wait_until([&] { return shown(); }, 20.0));
  // Tab 0 already has panes 0 and 1, so the new one is 2, and tab 1 stays current.
  o = cli({"--split-down", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2\n");
  t = tabs();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(t[1].current);
  // Starts so far: tab 0's shell (0), its right pane (1), tab 1's shell (2), and the lower right
  // pane (3).
  shells = shells_started(4);
  ASSERT_EQ(shells.size(), 4u);
  const std::string keys = shell.dir + "/keys";
  // Typed keys go to tab 1's shell, the third started.
  input_type(x.dpy, "echo $$ > " + keys);
  EXPECT_TRUE(wait_until([&] { return file_read(keys) == std::to_string(shells[2]) + "\n"; }, 20.0))
      << "the keys still go to the current tab: " << file_read(keys);

  // The index is the place in the tab, not the order of creation: with the
  // left pane focused, its lower half comes second.
  ASSERT_EQ(cli({"--select-tab", "0"}).status, 0);
  // The move is expected to focus tab 0's left pane, index 0.
  input_key(x.dpy, "ctrl+shift+Left");
  ASSERT_TRUE(wait_until([&] { return panes().at(0).focused; }, 20.0));
  // Splitting pane 0 down puts its lower half at index 1 and moves the right pane and its lower
  // half to 2 and 3.
  o = cli({"--split-down", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1\n");
  shells = shells_started(5);
  ASSERT_EQ(shells.size(), 5u);
  p = panes();
  ASSERT_EQ(p.size(), 5u);
  // tab  pane  pid (shell started)  focused
  const struct { int tab, index; size_t shell; bool focused; } expected[] = {
    {0,   0,    0,                   false},
    {0,   1,    4,                   true},
    {0,   2,    1,                   false},
    {0,   3,    3,                   false},
    {1,   0,    2,                   true},
  };
  // Expected rows: shell 0 upper left, shell 4 the newest lower left and focused, shells 1 and 3
  // the right column, and shell 2 alone in tab 1.
  for (size_t i = 0; i < p.size(); i++) {
    EXPECT_EQ(p[i].tab, expected[i].tab) << i;
    EXPECT_EQ(p[i].index, expected[i].index) << i;
    EXPECT_EQ(p[i].pid, shells[expected[i].shell]) << i;
    EXPECT_EQ(p[i].focused, expected[i].focused) << i;
  }
}

// One command line that must be refused. error is compared with the whole stderr, after the
// "error: " prefix is added.
struct CliCase {
  std::vector<std::string> args;
  std::string error;  // the one line on stderr, without "error: "
};

// A bus call that must be refused. @DEST@ is replaced by this display's bus name before the call.
struct BusCase {
  const char *what;
  std::vector<std::string> argv;  // gdbus or dbus-send, with the destination as @DEST@
  std::string error;              // a part of what the tool prints
};

// Each refused request is checked against one state() snapshot taken before any case.
class BadInput : public Remote {
protected:
  // Two tabs, the first current, the window shown; the second split until
  // its focused pane is too small to split either way.
  void SetUp() override
  {
    // start() uses ASSERTs that only leave start(), so ASSERT_NO_FATAL_FAILURE stops SetUp there
    // too.
    Remote::SetUp();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(cli({"--new-tab"}).out, "1\n");
    ASSERT_EQ(cli({"--select-tab", "0"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return shown(); }, 20.0));
    // One child per tab: the two tabs' shells.
    ASSERT_EQ(procfs_children(kavlor.pid).size(), 2u);
    size_t panes = 1;
    // Tab 1 is split down until refused, then right until refused. Each split's new pane takes the
    // focus, so the focused pane keeps shrinking. panes counts tab 1's panes; the cap of 20 ends a
    // loop that is never refused, and reaching it fails.
    for (const char *split : {"--split-down", "--split-right"}) {
      const size_t before = panes;
      while (panes < 20 && cli({split, "1"}).status == 0)
        panes++;
      ASSERT_GT(panes, before) << split;
      ASSERT_LT(panes, 20u) << split;
    }
    // Every pane of tab 1 plus tab 0's shell must be a child before the snapshot is taken.
    ASSERT_TRUE(wait_until([&] { return procfs_children(kavlor.pid).size() == panes + 1; }, 20.0));
  }

  // Comparing against the one snapshot flags the case that changed something, and every case after
  // it.
  void expect_unchanged(const std::string &before, const std::string &what)
  {
    EXPECT_EQ(state(), before) << what << " changed something";
    EXPECT_TRUE(proc_alive(&kavlor)) << what;
  }
};

TEST_F(BadInput, CommandLineGetsOneErrorLineAndNothingChanges)
{
  const std::string nowhere = home.dir + "/nowhere";
  const std::string file = home.dir + "/file";
  home_write(home, "file", "");
  // One byte over the 4096-byte limit in the expected messages.
  const std::string long_name(4097, 'n');
  // arguments                                           error line
  const CliCase cases[] = {
    {{"--select-tab", "2"},                              "there is no tab 2: the tabs are 0 to 1"},
    {{"--select-tab", "-1"},                             "'-1' is not a tab number"},
    {{"--select-tab", "1x"},                             "'1x' is not a tab number"},
    {{"--select-tab"},                                   "missing N after --select-tab"},
    {{"--close-tab", "9"},                               "there is no tab 9: the tabs are 0 to 1"},
    {{"--split-right", "2"},                             "there is no tab 2: the tabs are 0 to 1"},
    {{"--split-down", "-1"},                             "'-1' is not a tab number"},
    {{"--split-down"},                                   "missing N after --split-down"},
    {{"--split-down", "1"},                              "the focused pane of tab 1 is too small to split: each half would have fewer than 3 rows"},
    {{"--split-right", "1"},                             "the focused pane of tab 1 is too small to split: each half would have fewer than 10 columns"},
    {{"--rename-tab", "0"},                              "missing N NAME after --rename-tab"},
    {{"--rename-tab", "5", "x"},                         "there is no tab 5: the tabs are 0 to 1"},
    {{"--rename-tab", "0", long_name},                   "the tab name is longer than 4096 bytes"},
    {{"--rename-tab", "0", "\xff\xfe"},                  "the tab name is not valid UTF-8"},
    {{"--type", "3", "ls\n"},                            "there is no tab 3: the tabs are 0 to 1"},
    {{"--type", "0", "\xc3"},                            "the text is not valid UTF-8"},
    {{"--new-tab", nowhere},                             "the directory '" + nowhere + "' does not exist"},
    {{"--new-tab", file},                                "'" + file + "' is not a directory"},
    {{"--new-tab", "--"},                                "no command after --"},
    {{"--new-tab", "--title"},                           "--title needs a name"},
    {{"--new-tab", "--title", long_name},                "the tab name is longer than 4096 bytes"},
    {{"--new-tab", "--", "no-such-command-here"},        "no command 'no-such-command-here' in PATH"},
    {{"--new-tab", "--", "/etc/passwd"},                 "Failed to execute child process \xe2\x80\x9c/etc/passwd\xe2\x80\x9d (Permission denied)"},
  };
  // The snapshot is taken once. Each case must leave exactly this, so the order of cases does not
  // matter as long as none changes anything.
  const std::string before = state();
  for (const CliCase &c : cases) {
    std::string line;
    // Failure label: each argument is cut to 40 characters so the 4097-byte name does not flood
    // the output.
    for (const std::string &a : c.args)
      line += " " + a.substr(0, 40);
    const Outcome o = cli(c.args);
    // Every refusal exits 1, with exactly one error line on stderr and nothing on stdout.
    EXPECT_EQ(o.status, 1) << line;
    EXPECT_EQ(o.err, "error: " + c.error + "\n") << line;
    EXPECT_EQ(o.out, "") << line;
    expect_unchanged(before, line);
  }
}

TEST_F(BadInput, BusCallsGetAnErrorNamingTheProblemAndNothingChanges)
{
  // gdbus parses its arguments as GVariant text against the method's signature.
  auto call = [](const char *method, const std::string &arg) {
    return std::vector<std::string>{"gdbus", "call", "--session", "--dest", "@DEST@",
                                    "--object-path", OBJECT, "--method",
                                    std::string(INTERFACE) + "." + method, arg};
  };
  // dbus-send takes each argument with an explicit type, so a case can send a wrong type, too few
  // or too many arguments.
  auto send = [](const char *method, std::vector<std::string> args) {
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply", "--dest=@DEST@",
                                     OBJECT, std::string(INTERFACE) + "." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  // what                           call                                                           error
  const BusCase cases[] = {
    {"unknown option",              call("NewTab", "{'dir': <'/tmp'>}"),                           "InvalidArgs: unknown option 'dir'"},
    {"option of NewTab for Hide",   call("Hide", "{'directory': <'/tmp'>}"),                       "InvalidArgs: unknown option 'directory'"},
    {"option of the wrong type",    call("NewTab", "{'directory': <5>}"),                          "the option 'directory' takes a value of type 's', not 'i'"},
    {"time of the wrong type",      call("Show", "{'timestamp': <'now'>}"),                        "the option 'timestamp' takes a value of type 'u', not 's'"},
    {"relative directory",          call("NewTab", "{'directory': <'src'>}"),                      "the directory 'src' is not an absolute path"},
    {"missing directory",           call("NewTab", "{'directory': <'/no/such/dir'>}"),             "the directory '/no/such/dir' does not exist"},
    {"empty command",               call("NewTab", "{'command': <@as []>}"),                       "InvalidArgs: the command is empty"},
    {"empty program",               call("NewTab", "{'command': <['', 'x']>}"),                    "InvalidArgs: the command is empty"},
    {"command that cannot start",   call("NewTab", "{'command': <['/etc/passwd']>}"),              "org.kavlor.kavlor.Error.CannotStart: Failed to execute child process"},
    {"command not found",           call("NewTab", "{'command': <['no-such-command-here']>}"),     "CannotStart: no command 'no-such-command-here' in PATH"},
    {"negative index",              send("SelectTab", {"int32:-1"}),                               "NoSuchTab: there is no tab -1: the tabs are 0 to 1"},
    {"index past the end",          send("CloseTab", {"int32:2"}),                                 "there is no tab 2"},
    {"split past the end",          send("SplitRight", {"int32:2"}),                               "NoSuchTab: there is no tab 2: the tabs are 0 to 1"},
    {"split of a negative index",   send("SplitDown", {"int32:-1"}),                               "NoSuchTab: there is no tab -1"},
    {"pane too small to split",     call("SplitDown", "1"),                                        "org.kavlor.kavlor.Error.TooSmall: the focused pane of tab 1 is too small to split: each half would have fewer than 3 rows"},
    {"pane too narrow to split",    call("SplitRight", "1"),                                       "TooSmall: the focused pane of tab 1 is too small to split: each half would have fewer than 10 columns"},
    {"split without a tab",         send("SplitRight", {}),                                        "InvalidArgs"},
    {"wrong argument type",         send("SelectTab", {"string:1"}),                               "InvalidArgs"},
    {"missing argument",            send("RenameTab", {"int32:0"}),                                "InvalidArgs"},
    {"extra argument",              send("CloseTab", {"int32:0", "int32:1"}),                      "InvalidArgs"},
  };
  const std::string before = state();
  for (const BusCase &c : cases) {
    std::vector<std::string> argv = c.argv;
    // Every @DEST@ in each argument is replaced; 6 is that placeholder's length.
    for (std::string &a : argv)
      for (size_t at; (at = a.find("@DEST@")) != std::string::npos;)
        a.replace(at, 6, name());
    const Outcome o = tool(argv);
    EXPECT_NE(o.status, 0) << c.what;
    // The tools may print the error on stdout or stderr, so both are searched.
    EXPECT_NE((o.out + o.err).find(c.error), std::string::npos) << c.what << ": " << o.out << o.err;
    expect_unchanged(before, c.what);
  }

  // Sizes no command line can carry, from this process.
  GDBusConnection *b = connect_to(bus);
  ASSERT_NE(b, nullptr);
  // text is 1048577 bytes, one over the limit in its expected message. long_name is 4097 bytes.
  const std::string text((1 << 20) + 1, 'a'), long_name(4097, 'n');
  struct Big {
    const char *method;
    GVariant *params;
    const char *error;
  } bigs[] = {
    {"Type", g_variant_new("(is)", 0, text.c_str()), "the text is longer than 1048576 bytes"},
    {"RenameTab", g_variant_new("(is)", 0, long_name.c_str()), "the tab name is longer than 4096 bytes"},
    {"NewTab", g_variant_new_parsed("({'name': <%s>},)", long_name.c_str()),
     "the tab name is longer than 4096 bytes"},
  };
  for (const Big &big : bigs) {
    GError *error = nullptr;
    // The params from g_variant_new are floating, and the call consumes them, so they are not
    // released here.
    GVariant *reply = g_dbus_connection_call_sync(b, name().c_str(), OBJECT, INTERFACE, big.method,
                                                  big.params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                  nullptr, &error);
    // A refused call gives no reply and sets error; any reply that does arrive is released before
    // the error is checked.
    EXPECT_EQ(reply, nullptr) << big.method;
    if (reply)
      g_variant_unref(reply);
    ASSERT_NE(error, nullptr) << big.method;
    EXPECT_NE(std::string(error->message).find(big.error), std::string::npos)
        << big.method << ": " << error->message;
    g_error_free(error);
    expect_unchanged(before, big.method);
  }
  // The connection is released after the last case.
  g_object_unref(b);
}

// A command's tab closes when it ends well, and keeps its output when it
// fails: it is not run again.
TEST_F(Remote, ACommandTabClosesOnSuccessAndStaysOnFailure)
{
  start();
  const std::string starts = shell.dir + "/command-starts";
  // The command exits 0, so its tab closes and the list goes back to tab 0 alone.
  ASSERT_EQ(cli({"--new-tab", "--", "/bin/sh", "-c", "exit 0"}).out, "1\n");
  EXPECT_TRUE(wait_until([&] { return tabs().size() == 1; }, 20.0));
  // Each run of this command appends one line, so counting lines counts starts.
  ASSERT_EQ(cli({"--new-tab", "--", "/bin/sh", "-c", "echo $$ >> " + starts + "; exit 3"}).out, "1\n");
  // A restart would start it again at once, in the handler that saw it end.
  EXPECT_TRUE(wait_until([&] {
    const std::vector<Tab> t = tabs();
    // The failed tab stays, listed with pid 0 because no program runs in it.
    return t.size() == 2 && t[1].pid == 0;
  }, 20.0));
  std::string lines = file_read(starts);
  // Exactly one start: the failed command was not run again.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  // --type to a tab with no program is refused with its own message.
  const Outcome o = cli({"--type", "1", "x"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error: tab 1 runs no program\n");
  // The command tabs ran /bin/sh directly, not the counted shell, so only tab 0's shell is
  // counted.
  EXPECT_EQ(shells_started(1).size(), 1u) << "the shell of tab 0 is the only one";
}

// The instance keeps its shells when its bus goes away.
TEST_F(Remote, TheInstanceOutlivesItsBus)
{
  start();
  ASSERT_EQ(cli({"--show"}).status, 0);
  ASSERT_TRUE(wait_until([&] { return shown(); }, 20.0));
  // The bus daemon is killed while the window is shown. The test then expects SIGUSR1 to hide the
  // window and the instance to keep its one shell.
  proc_kill(&bus.daemon);
  ASSERT_TRUE(procfs_signal_and_wait(kavlor.pid, SIGUSR1));
  EXPECT_TRUE(wait_until([&] { return hidden(); }, 20.0));
  EXPECT_TRUE(proc_alive(&kavlor));
  EXPECT_EQ(shells_started(1).size(), 1u);
  // A new command line cannot reach the bus; rfind at position 0 checks that stderr starts with
  // the prefix.
  const Outcome o = cli({"--show"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("error: cannot connect to the session bus: ", 0), 0u) << o.err;
}

// Without an instance: --show and --new-tab start one, --hide does
// nothing, and the others say so.
TEST_F(Remote, WithoutAnInstance)
{
  // The message names the display, which cli() passes on through the X session.
  const std::string none = "error: kavlor is not running on display " + x.display + "\n";
  // arguments                        status  stderr
  const struct { std::vector<std::string> args; int status; std::string err; } cases[] = {
    {{"--hide"},                      0,      ""},
    {{"--list-tabs"},                 1,      none},
    {{"--select-tab", "0"},           1,      none},
    {{"--rename-tab", "0", "x"},      1,      none},
    {{"--close-tab", "0"},            1,      none},
    {{"--type", "0", "x"},            1,      none},
    {{"--split-right", "0"},          1,      none},
    {{"--list-panes"},                1,      none},
    {{"--quit"},                      1,      none},
  };
  // With no instance, --hide exits 0 silently and every other word listed exits 1 with the same
  // line; none of them starts an instance.
  for (const auto &c : cases) {
    const Outcome o = cli(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
    EXPECT_EQ(o.out, "") << c.args[0];
  }
  // The search for a window named Kavlor finds none, so no case made a window.
  EXPECT_EQ(x_find_client(x.dpy, "Kavlor"), 0u) << "no window was made";

  // A command that cannot start starts no instance.
  Outcome o = cli({"--new-tab", "--", "no-such-command-here", "-sh", shell.path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error: no command 'no-such-command-here' in PATH\n");

  // The process becomes the instance, shown with that tab alone.
  const std::string src = folder("src");
  const std::string program = args_program(folder("bin"));
  // Options before --new-tab configure the new instance. "-sh" and "x" after -- are arguments of
  // the program.
  kavlor = kavlor_start(x, home, {"-ah", "false", "-sh", shell.path, "--new-tab", src, "--title",
                                  "first", "--", program, "-sh", "x"},
                        bus_on());
  win = kavlor_wait_window(x.dpy, &kavlor);
  ASSERT_NE(win, 0u) << proc_err(kavlor);
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0));
  ASSERT_TRUE(wait_until([&] { return file_read(program + ".out").find("x\n") != std::string::npos; },
                         20.0));
  // The first line of the record is the tab's working directory.
  EXPECT_EQ(file_read(program + ".out").substr(0, src.size() + 1), src + "\n");
  EXPECT_NE(file_read(program + ".out").find("-sh\nx\n"), std::string::npos)
      << "options after -- are the command's";
  const std::vector<Tab> t = tabs();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].name, "first");
  EXPECT_EQ(t[0].dir, src);
  // No counted shell started, so the command's tab is the only one.
  EXPECT_TRUE(script_shell_starts(shell).empty()) << "no shell tab besides";
  EXPECT_EQ(cli({"--quit"}).status, 0);
  ASSERT_TRUE(proc_wait(&kavlor, 20.0));

  // --show starts one shown, which the next --show finds.
  kavlor = kavlor_start(x, home, {"--show", "-ah", "false", "-sh", shell.path}, bus_on());
  win = kavlor_wait_window(x.dpy, &kavlor);
  ASSERT_NE(win, 0u) << proc_err(kavlor);
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0));
  // The second --show finds that instance: still one tab and one window.
  o = cli({"--show"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(tabs().size(), 1u);
  EXPECT_EQ(x_find_client(x.dpy, "Kavlor"), win) << "one window";
}

// Starts that race with none running elect one instance, which the others
// find and ask: one window, shown, and every other start ends well.
TEST_F(Remote, SimultaneousShowsStartOneInstance)
{
  // Five --show starts launched at once, none running before them.
  std::deque<Proc> starters;
  for (int i = 0; i < 5; i++)
    starters.push_back(
        kavlor_start(x, home, {"--show", "-ah", "false", "-sh", shell.path}, bus_on()));
  // Counts the starters that have exited.
  auto ended = [&] {
    int n = 0;
    for (Proc &p : starters)
      n += !proc_alive(&p);
    return n;
  };
  // Four must end; at most one, the instance, stays alive.
  ASSERT_TRUE(wait_until([&] { return ended() >= 4; }, 90.0)) << ended() << " of 5 ended";
  for (Proc &p : starters) {
    if (proc_alive(&p)) {
      // The survivor becomes kavlor, so TearDown stops it and the checks below use it.
      kavlor = p;
      continue;
    }
    // Each start that ended did so with code 0 and empty stderr.
    EXPECT_EQ(proc_exit_code(p), 0) << proc_err(p);
    EXPECT_EQ(proc_err(p), "");
  }
  ASSERT_GT(kavlor.pid, 0) << "no instance left";
  win = kavlor_wait_window(x.dpy, &kavlor);
  ASSERT_NE(win, 0u) << proc_err(kavlor);
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0));
  EXPECT_EQ(x_find_client(x.dpy, "Kavlor"), win) << "one window";
  EXPECT_EQ(tabs().size(), 1u);
}

// No session bus at all: the instance runs as it always did and starts
// none; only the remote words fail, with one line.
TEST_F(Remote, WithoutAnyBus)
{
  // no_bus replaces bus_on() for this instance and for every command line below.
  const std::vector<std::string> no_bus = {"DBUS_SESSION_BUS_ADDRESS"};
  kavlor = kavlor_start(x, home, {"--show", "-ah", "false", "-sh", shell.path}, no_bus);
  win = kavlor_wait_window(x.dpy, &kavlor);
  ASSERT_NE(win, 0u) << proc_err(kavlor);
  EXPECT_TRUE(wait_until([&] { return shown(); }, 20.0)) << "--show starts one without a bus";
  // Without a bus, each remote word exits 1 with this one line, the show and hide words included.
  const std::string none = "error: no session bus to reach kavlor on display " + x.display + "\n";
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--show"}, {"--hide"}, {"--list-tabs"}, {"--new-tab"},
        {"--select-tab", "0"}, {"--quit"}}) {
    Proc p = kavlor_start(x, home, args, no_bus);
    ASSERT_TRUE(proc_wait(&p, 30.0));
    EXPECT_EQ(proc_exit_code(p), 1) << args[0];
    EXPECT_EQ(proc_err(p), none) << args[0];
  }
  // --toggle needs no bus.
  Proc toggle = kavlor_start(x, home, {"--toggle"}, no_bus);
  ASSERT_TRUE(proc_wait(&toggle, 30.0));
  EXPECT_TRUE(wait_until([&] { return hidden(); }, 20.0));
  EXPECT_TRUE(proc_alive(&kavlor));
  EXPECT_EQ(proc_err(kavlor), "");
  // The instance's only child is its shell; it started no bus daemon.
  EXPECT_EQ(procfs_children(kavlor.pid).size(), 1u) << "its shell alone";
  // In a process namespace of our own every process is ours to see: no
  // bus runs but the one of this test, which kavlor was not told of.
  if (getenv("KV_PIDNS")) {
    // Numeric entries of /proc are processes. Apart from the test's own daemon, none may have a
    // comm starting with "dbus-".
    DIR *d = opendir("/proc");
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9' || atoi(e->d_name) == bus.daemon.pid)
        continue;
      const std::string comm = file_read(std::string("/proc/") + e->d_name + "/comm");
      EXPECT_EQ(comm.rfind("dbus-", 0), std::string::npos) << comm;
    }
    closedir(d);
  }
}

// Two displays, one bus: each instance answers for its own display.
class TwoDisplays : public Remote {
protected:
  // Neither display has a window manager: x through this override, y through its options below.
  bool wm() const override { return false; }
};

TEST_F(TwoDisplays, EachInstanceAnswersForItsDisplay)
{
  // A second bare X session, y, next to the fixture's x.
  XSession y;
  XSessionOptions bare;
  bare.window_manager = false;
  ASSERT_TRUE(xsession_start(&y, bare));
  start();
  const std::vector<std::string> on_y = {bus_env(bus), "DISPLAY=" + y.display};
  // This instance gets y through DISPLAY in its environment, which is why its window is looked for
  // on y.
  Proc other = kavlor_start(x, home, {"-sh", shell.path, "-ah", "false"}, on_y);
  const Window other_win = kavlor_wait_window(y.dpy, &other);
  ASSERT_NE(other_win, 0u) << proc_err(other);
  // Built the same way as name(), from y's display string.
  const std::string other_name = "org.kavlor.kavlor.Display" + y.display.substr(1);
  ASSERT_TRUE(wait_until([&] { return on_bus(other_name); }, 30.0));

  // Without DISPLAY in the extra environment, cli() reaches x's instance. The env and --display
  // below each select y's instead.
  EXPECT_EQ(cli({"--new-tab", "--title", "on-x"}).out, "1\n");
  EXPECT_EQ(cli({"--rename-tab", "0", "on-y"}, {"DISPLAY=" + y.display}).status, 0);
  EXPECT_EQ(cli({"--display", y.display, "--show"}).status, 0);
  EXPECT_TRUE(wait_until([&] { return x_is_viewable(y.dpy, other_win); }, 20.0));
  // The new tab on x shows x's window as well.
  EXPECT_TRUE(wait_until([&] { return x_is_viewable(x.dpy, win); }, 20.0)) << "new tab shows x's";

  const std::vector<Tab> tx = tabs();
  const std::vector<Tab> ty = parse_tabs(cli({"--list-tabs"}, {"DISPLAY=" + y.display}).out);
  ASSERT_EQ(tx.size(), 2u);
  ASSERT_EQ(ty.size(), 1u);
  EXPECT_EQ(tx[1].name, "on-x");
  EXPECT_EQ(tx[0].name, "");
  EXPECT_EQ(ty[0].name, "on-y");
  EXPECT_NE(gdbus("ListTabs", {}, other_name).out.find("'on-y'"), std::string::npos);

  // The short name goes to the first instance, and to the other once it
  // quits.
  EXPECT_NE(gdbus("ListTabs", {}, "org.kavlor.kavlor").out.find("'on-x'"), std::string::npos);
  EXPECT_EQ(cli({"--quit"}).status, 0);
  ASSERT_TRUE(proc_wait(&kavlor, 20.0));
  EXPECT_TRUE(wait_until([&] {
    return gdbus("ListTabs", {}, "org.kavlor.kavlor").out.find("'on-y'") != std::string::npos;
  }, 20.0));
  EXPECT_TRUE(proc_alive(&other));
  // y's instance and session are stopped here; TearDown handles x.
  stop(&other);
  xsession_stop(&y);
}

} // namespace
