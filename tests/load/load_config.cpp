// SPDX-License-Identifier: GPL-2.0-or-later
// Configuration loading through the real program: defaults, ~/.Xdefaults of
// the password entry's home, the command line, the action words and the
// start-up checks, each run with its own X server and home.
#include "input.h"
#include "kavlor_run.h"
#include "procfs.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Args = std::vector<std::string>;

// This text goes to stdout when no key is set after all layers. It is compared byte for byte and
// has no trailing newline.
const std::string HINT =
    "hint: you started kavlor without specifying a shortcut key\n"
    "      to show/hide kavlor run kavlor with the toggle option\n"
    "      like this: kavlor --toggle";

// This text goes to stderr, unlike HINT, and it ends with a newline.
const std::string WAYLAND_HINT =
    "hint: on Wayland the key works only while an X11 window has the focus; "
    "put kavlor --toggle on a desktop shortcut\n";

// Each row gives the resource name, the command-line flag, the value type and the description.
// help_text and info_text build their option lines from these rows in this order, so the rows have
// to match what the program prints.
struct Row { const char *name, *short_name, *type, *description; };
const Row ROWS[] = {
  {"key", "-k", "KEY", "Shortcut key (eg: f12)."},
  {"mod", "-m", "MODIFIER", "meta modifier key: shift, control, alt, windows, none."},
  {"keymod", "-km", "MODIFIER", "Modifier for keyboard shortcuts. Can be a combination (with +) of modifiers (eg: shift+control)."},
  {"autohide", "-ah", "BOOLEAN", "Whether or not to hide kavlor when it looses focus. Default: true."},
  {"font", "-fn", "FONT", "Terminal font and size (eg: Sans 10). Default: Bistream Vera Sans 10."},
  {"background", "-bg", "COLOR", "Background color. Default: Black."},
  {"foreground", "-fg", "COLOR", "Foreground color. Default: White."},
  {"allowbold", "-ab", "BOOLEAN", "Allow bold fonts or not. Default: true."},
  {"border", "-b", "TYPE", "Border type: thin, thick, none. Default: none."},
  {"opacity", "-o", "NUMBER", "Opacity (range: 10 - 100). Default: 100."},
  {"bgimage", "-bgimg", "FILE", "Background image to use on terminal."},
  {"width", "-w", "NUMBER", "Window width, either as an integer or a percentage (eg, 50%). Default: 800."},
  {"height", "-h", "NUMBER", "Window height, either as an integer or a percentage (eg, 50%).. Default: 400."},
  {"position", "-p", "POSITION", "Window position: top, bottom, left, right. Default: top."},
  {"scrollbar", "-s", "POSITION", "Scrollbar position: left, right, none. Default: none."},
  {"shell", "-sh", "STRING", "Terminal Shell. Default: the user's default shell."},
  {"emulation", "-e", "STRING", "Terminal Emulation. Default: xterm"},
  {"lines", "-l", "NUMBER", "Scrollback lines. 0 to disable scrollback. Default: 1000."},
  {"showtab", "-st", "VALUE", "Tabbar visibility (one: only visible when > 1 tabs): never, one, always."},
  {"tabpos", "-tp", "POSITION", "Tabbar position: top, bottom, left, right. Default: bottom."},
  {"tablabel", "-tl", "STRING", "Label of the tabs. Default: term."},
  {"tabfill", "-tf", "BOOLEAN", "Whether tabs fill whole tabbar space. Default: true."},
  {"scroll", "-sc", "BOOLEAN", "Whether to scroll the terminal on output. Default: true."},
  {"fixedx", "-fx", "NUMBER", "Overrides any calculated horizontal position."},
  {"fixedy", "-fy", "NUMBER", "Overrides any calculated vertical position."},
  {"allowreorder", "-ar", "BOOLEAN", "Allow reordering of terminal tabs."},
  {"tabdir", "-td", "VALUE", "Directory of new tabs: start, current (that of the current tab). Default: start."},
  {"colorX", "-cX", "COLOR", "Specify color X of the terminals color palette"},
  {"cursorBlink", "-ub", "BOOLEAN", "Should the cursor blink? Default: true"},
  {"cursorColor", "-uc", "COLOR", "The color of the cursor. Default: white"},
  {"cursorShape", "-us", "STRING", "Cursor shape, one of [block,ibeam,underline]. Default: block"},
  {"monitor", "-mon", "MONITOR", "Monitor to show on: pointer, focus (the active window's), primary or a number from 0. Default: pointer."},
};

// The words the running instance answers, in --help and --info alike.
const char *const REMOTE_WORD_LINES =
    "  --show\tShow the window of the running kavlor, or start one shown\n"
    "  --hide\tHide the window of the running kavlor\n"
    "  --new-tab [DIR] [--title NAME] [-- COMMAND ARG...]\tOpen a tab in DIR, named NAME, running "
    "COMMAND instead of the shell, and show it; without a running kavlor, start one with that tab\n"
    "  --select-tab N\tMake tab N the current one (tabs count from 0, as --list-tabs shows)\n"
    "  --rename-tab N NAME\tName tab N; an empty NAME makes it follow the titles again\n"
    "  --close-tab N\tClose tab N\n"
    "  --type N TEXT\tType TEXT into tab N as if pasted\n"
    "  --list-tabs\tList the tabs, one a line: index, label, name, process id, directory and a * "
    "for the current one, separated by tabs\n"
    "  --quit\tQuit the running kavlor\n";

// Builds the exact --help output for a program started as self. The test compares it byte for
// byte, so every tab, space and blank line counts.
std::string help_text(const std::string &self)
{
  std::string t = "kavlor version " KAVLOR_VERSION "\nUsage: " + self + " [action] [options]\n\n"
      "Actions are:\n"
      "  --help\tDisplay this menu\n"
      "  --info\tDisplay .Xdefault options\n"
      "  --version\tDisplay the current application version\n"
      "  --toggle\tShow/Hide the current kavlor instance\n" +
      std::string(REMOTE_WORD_LINES) +
      "(When using an action command, the options are ignored)\n\n"
      "Options are:\n";
  // Each row becomes one line, "  FLAG TYPE\tDESCRIPTION". For example, the first row gives "  -k
  // KEY\tShortcut key (eg: f12).".
  for (const Row &r : ROWS)
    t += std::string("  ") + r.short_name + " " + r.type + "\t" + r.description + "\n";
  t += "\t\tYou may specify no palette, or a complete one with 16 total colors\n"
       "\t\tFor this you have to use -c0, -c1, ..., -c15.\n\n";
  t += "Note:     any colors in hex codes are entered without the leading '#'.\n\n"
       "Examples: " + self + " -fn \"Bitstream Vera Sans Mono 12\" -bg white -k F12 -sh /bin/bash\n"
       "          " + self + " -bg black -fg green -w 800 -h 405 -s right -m alt -k f -l 10000\n"
       "          " + self + " -b thick -w 500 -p left -t best -o 90 -m shift -k tab -sh /bin/zsh\n\n"
       "Use --info to get a list of available .Xdefaults options for kavlor.\n";
  return t;
}

// Builds the --info output. It shares the action lines with --help, and its option lines use the
// resource names instead of the flags.
std::string info_text(const std::string &self)
{
  std::string t = "kavlor version " KAVLOR_VERSION "\nUsage: " + self + " [action] [options]\n\n"
      "Actions are:\n"
      "  --help\tDisplay command line options menu\n"
      "  --info\tDisplay .Xdefault options\n"
      "  --version\tDisplay current application version\n"
      "  --toggle\tShow/Hide the current kavlor instance\n" +
      std::string(REMOTE_WORD_LINES) +
      "(When using an action command, the .Xdefaults options are ignored)\n\n"
      "The .Xdefault options are read from ~/.Xdefaults.\n"
      "To specify an option in .Xdefaults use this syntax:\n"
      "kavlor.OPTION: VALUE\n"
      "Example: kavlor.key: f12\n\n"
      "Available .Xdefaults options:\n";
  // The first row gives "  key:  \tKEY      \tShortcut key (eg: f12).".
  for (const Row &r : ROWS)
    t += std::string("  ") + r.name + ":  \t" + r.type + "      \t" + r.description + "\n";
  t += "\t\t\t\tYou may specify no palette, or a complete one with 16 total colors.\n"
       "\t\t\t\tFor this you have to use color0, color1, ..., color15.\n";
  return t;
}

const std::string VERSION_TEXT = "kavlor " KAVLOR_VERSION "\n";

// Builds the refusal for an incomplete palette; palette_error(15) names the 15 colours that were
// counted.
std::string palette_error(int n)
{
  return "error: read only " + std::to_string(n) +
         " colors, not 16\nspecify a complete color palette\n";
}

const std::string LINES_ERROR = "error: a scrollback line count < 0 is not allowed\n";

// Builds the refusal for a shell path that cannot be opened; the path is quoted as given.
std::string shell_error(const std::string &path)
{
  return "error: the shell '" + path + "' can't be opened\n";
}

// Resource lines "kavlor.colorI: COLOUR" for I in [from, to).
std::string palette_resources(int from, int to)
{
  std::string t;
  // Odd indices get ff0000 and even ones 00ff00, so palette_resources(0, 3) writes color0, color1
  // and color2. A from equal to to writes nothing.
  for (int i = from; i < to; i++)
    t += "kavlor.color" + std::to_string(i) + ": #" + (i % 2 ? "ff0000" : "00ff00") + "\n";
  return t;
}

// Concatenates pair times. repeat({"-c3", "red"}, 2) gives -c3 red -c3 red, and times 0 gives an
// empty list.
Args repeat(const Args &pair, int times)
{
  Args out;
  for (int i = 0; i < times; i++)
    out.insert(out.end(), pair.begin(), pair.end());
  return out;
}

// Brackets each argument so that empty ones and embedded spaces show in a trace; {"-k", "f12"}
// becomes "[-k] [f12] ".
std::string join(const Args &args)
{
  std::string out;
  for (const std::string &a : args)
    out += "[" + a + "] ";
  return out;
}

// Each test gets its own X server and home through start_session. TearDown takes down whatever
// start launched, so tests do not share processes.
class LoadConfig : public ::testing::Test {
protected:
  void SetUp() override { start_session(); }

  void TearDown() override
  {
    // Kills the started processes before stopping the run, so none of them outlives the display
    // and home it was started with.
    for (Proc &p : procs)
      proc_kill(&p);
    kavlor_run_stop(&run);
  }

  // Tests that need another login shell for the password entry stop the fixture's run first and
  // then call this again. Calling it without stopping would overwrite run.
  void start_session(const std::string &login_shell = "/bin/sh")
  {
    // There is no window manager, so the window's geometry and focus are exactly what the program
    // asks for.
    XSessionOptions opts;
    opts.window_manager = false;
    ASSERT_TRUE(kavlor_run_setup(&run, opts, login_shell));
  }

  // Starts the program on this test's display and home. argv0 sets the name the program sees for
  // itself. procs keeps the process so TearDown can kill it.
  Proc &start(const Args &args, const std::vector<std::string> &env = {},
              const std::string &argv0 = kavlor_path())
  {
    procs.push_back(kavlor_start(run.x, run.home, args, env, argv0));
    return procs.back();
  }

  // Runs to its end; the exit status, stdout and stderr are then checked.
  void expect_exit(Proc &p, const std::string &out, const std::string &err)
  {
    // The test fails if the program has not exited within 20 seconds. The assertion only leaves
    // this helper, so the caller goes on with its next case.
    ASSERT_TRUE(proc_wait(&p, 20.0)) << "still running";
    // Action words and refused starts share status 1, so no case here tells them apart by status.
    EXPECT_EQ(proc_exit_code(p), 1);
    EXPECT_EQ(proc_out(p), out);
    EXPECT_EQ(proc_err(p), err);
  }

  // Start-up went through: the window exists and the process still runs.
  Window expect_running(Proc &p, const std::string &out)
  {
    // A zero window means no window appeared. The failure message then names the exit code and
    // stderr, to show why the start ended.
    const Window w = kavlor_wait_window(run.x.dpy, &p);
    EXPECT_NE(w, 0u) << "ended with " << proc_exit_code(p) << ", stderr: " << proc_err(p);
    EXPECT_EQ(proc_out(p), out);
    return w;
  }

  KavlorRun run;
  std::vector<Proc> procs;
};

} // namespace

TEST_F(LoadConfig, ActionWordsPrintTheirTextAndEndWithStatus1)
{
  // Each case pairs the arguments with the exact expected stdout. Every case expects an empty
  // stderr and status 1.
  struct Case { Args args; std::string out; };
  const std::string self = kavlor_path();
  const Case cases[] = {
    {{"--help"}, help_text(self)},
    {{"--info"}, info_text(self)},
    {{"--version"}, VERSION_TEXT},
    // The first action word wins; later ones never run.
    {{"--version", "--help"}, VERSION_TEXT},
    {{"--info", "--version", "--help"}, info_text(self)},
    {{"--help", "--info"}, help_text(self)},
    // Wherever it stands, also as the value of an option.
    {{"-k", "f12", "--help"}, help_text(self)},
    {{"-tl", "--help"}, help_text(self)},
    {{"-tl", "x", "-k", "--version"}, VERSION_TEXT},
    // Pairs before it are applied but the checks never run.
    {{"-l", "-5", "-sh", "/nonexistent/shell", "-c3", "red", "--version"}, VERSION_TEXT},
    {{"--version", "-l", "-5"}, VERSION_TEXT},
    // Whole words only, case-sensitive.
    {{"--Version", "--versions", "-version", "--info"}, info_text(self)},
  };
  // Each case runs in its own process. SCOPED_TRACE shows the bracketed arguments when a case
  // fails.
  for (const Case &c : cases) {
    SCOPED_TRACE(join(c.args));
    expect_exit(start(c.args), c.out, "");
  }
}

TEST_F(LoadConfig, HelpTextsNameTheProgramAsStarted)
{
  // A bare name found through PATH is printed as the bare name.
  const std::string path = kavlor_path();
  // dir is the binary's directory. Putting it first in PATH lets the bare argv0 resolve to this
  // build, not to some other installed copy.
  const std::string dir = path.substr(0, path.rfind('/'));
  setenv("PATH", (dir + ":" + getenv("PATH")).c_str(), 1);
  expect_exit(start({"--help"}, {}, "kavlor"), help_text("kavlor"), "");
  expect_exit(start({"--info"}, {}, "kavlor"), info_text("kavlor"), "");
  // A path with a detour stays as written.
  const std::string detour = dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/kavlor";
  // For a binary in /b/src, the detour is /b/src/../src/kavlor, and the texts must print it
  // unshortened.
  expect_exit(start({"--help"}, {}, detour), help_text(detour), "");
}

TEST_F(LoadConfig, StartsWithDefaultsAndPrintsTheHint)
{
  // With no arguments and no resource file, no key is set. So the hint goes to stdout and stderr
  // stays empty.
  Proc &p = start({});
  expect_running(p, HINT);
  EXPECT_EQ(proc_err(p), "");
}

// Each case: the resource file, the arguments, and either the stderr of a
// refused start (status 1) or "" for a start that goes through.
struct StartCase {
  const char *what;
  std::string xdefaults;
  Args args;
  // An empty err means the start must bring up a window. A non-empty err must be the whole of
  // stderr for a start that exits with 1.
  std::string err;  // empty: starts
  // When true, HINT is the expected stdout in both outcomes.
  bool hint;        // no key after all layers
};

// Makes GoogleTest print only the case name instead of dumping the struct's bytes.
void PrintTo(const StartCase &c, std::ostream *os) { *os << c.what; }

class LoadConfigStart : public LoadConfig, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LoadConfigStart, Outcome)
{
  const StartCase &c = GetParam();
  // An empty xdefaults writes no file, so the program finds no ~/.Xdefaults at all.
  if (!c.xdefaults.empty())
    home_write(run.home, ".Xdefaults", c.xdefaults);
  Proc &p = start(c.args);
  const std::string out = c.hint ? HINT : "";
  if (c.err.empty())
    expect_running(p, out);
  else
    expect_exit(p, out, c.err);
}

// The palette counts the colour settings applied, not distinct indices. Sixteen -c3 pairs pass,
// and so do sixteen unparsable names. -c16 is not counted, and colorX counts once.
// palette_mixed_sources counts resource colours 0 to 9 plus -c10 and -c11, which makes 12.
INSTANTIATE_TEST_SUITE_P(Checks, LoadConfigStart, ::testing::Values(
  StartCase{"shell_missing", "", {"-sh", "/nonexistent/shell"}, shell_error("/nonexistent/shell"), true},
  StartCase{"shell_directory_passes", "", {"-sh", "/tmp"}, "", true},
  StartCase{"lines_negative", "", {"-l", "-5"}, LINES_ERROR, true},
  StartCase{"lines_zero", "", {"-l", "0"}, "", true},
  StartCase{"lines_huge_negative", "", {"-l", "-99999999999"}, LINES_ERROR, true},
  // Only the first failing check speaks, in the order shell, lines, palette.
  StartCase{"shell_before_lines", "", {"-c1", "red", "-l", "-1", "-sh", "/nonexistent/x"},
            shell_error("/nonexistent/x"), true},
  StartCase{"lines_before_palette", "", {"-c1", "red", "-l", "-1"}, LINES_ERROR, true},
  StartCase{"palette_one", "", {"-c3", "red"}, palette_error(1), true},
  StartCase{"palette_fifteen_from_resources", palette_resources(0, 15), {}, palette_error(15), true},
  StartCase{"palette_colorX_resource_counts_once", "kavlor.colorX: red\n", {}, palette_error(1), true},
  StartCase{"palette_sixteen_from_resources", palette_resources(0, 16), {}, "", true},
  StartCase{"palette_sixteen_plus_one", palette_resources(0, 16), {"-c3", "blue"}, "", true},
  StartCase{"palette_sixteen_naming_entry_3", "", repeat({"-c3", "red"}, 16), "", true},
  StartCase{"palette_failed_colours_count", "", repeat({"-c3", "nocolour"}, 16), "", true},
  StartCase{"palette_index_16_alone_not_counted", "", {"-c16", "red"}, "", true},
  StartCase{"palette_index_16_leaves_fifteen", palette_resources(0, 15), {"-c16", "red"},
            palette_error(15), true},
  StartCase{"palette_mixed_sources", palette_resources(0, 10), {"-c10", "red", "-c11", "red"},
            palette_error(12), true}
), [](const auto &info) { return std::string(info.param.what); });

// Resources are read first and the command line overrides them. Adjacent pairs are scanned with
// overlap, so -tl key f12 applies both (-tl, key) and (key, f12) and sets the key. The toolkit
// removes --sync before the scan, so -l --sync -5 is read as -l -5.
INSTANTIATE_TEST_SUITE_P(Layers, LoadConfigStart, ::testing::Values(
  StartCase{"resource_key", "kavlor.key: f12\n", {}, "", false},
  StartCase{"resource_shell", "kavlor.shell: /nonexistent/res\n", {}, shell_error("/nonexistent/res"), true},
  StartCase{"resource_value_trimmed", "kavlor.shell:    /nonexistent/res   \n", {},
            shell_error("/nonexistent/res"), true},
  StartCase{"resource_lines", "kavlor.lines: -5\n", {}, LINES_ERROR, true},
  StartCase{"other_program_ignored", "other.shell: /nonexistent/res\nxterm.key: f12\n", {}, "", true},
  StartCase{"command_line_wins_shell", "kavlor.shell: /nonexistent/res\n", {"-sh", "/bin/sh"}, "", true},
  StartCase{"command_line_wins_lines", "kavlor.lines: -5\n", {"-l", "100"}, "", true},
  StartCase{"command_line_wins_over_good_value", "kavlor.lines: 100\n", {"lines", "-5"}, LINES_ERROR, true},
  StartCase{"command_line_key_unset", "kavlor.key: f12\n", {"-k", "nosuchkey"}, "", true},
  // Every adjacent pair is applied.
  StartCase{"value_as_name", "", {"-tl", "key", "f12"}, "", false},
  StartCase{"value_as_name_lines", "", {"-tl", "-l", "-5"}, LINES_ERROR, true},
  StartCase{"pairs_overlap", "", {"-k", "f12", "-m", "alt"}, "", false},
  StartCase{"long_names", "", {"key", "F1", "shell", "/bin/sh"}, "", false},
  StartCase{"key_last_forms_no_pair", "", {"-k"}, "", true},
  StartCase{"single_argument", "", {"f12"}, "", true},
  StartCase{"toggle_word_is_no_option", "", {"-tl", "--toggle", "-k", "f2"}, "", false},
  // The toolkit takes --sync out; the scan must stop at what is left.
  StartCase{"toolkit_option_first", "", {"--sync", "-k", "f12"}, "", false},
  StartCase{"toolkit_option_last", "", {"-k", "f12", "--sync"}, "", false},
  StartCase{"toolkit_option_between", "", {"-l", "--sync", "-5"}, LINES_ERROR, true}
), [](const auto &info) { return std::string(info.param.what); });

// One line each, naming the option and the value; the start goes on.
TEST_F(LoadConfig, SizeWithoutDigitsWarnsAndStarts)
{
  // The height warning keeps 300 from the resources, while the width keeps its default of 800.
  // Both warnings appear and the window still starts.
  home_write(run.home, ".Xdefaults", "kavlor.height: 300\n");
  Proc &p = start({"-w", "wide", "-h", "tall", "-k", "f12"});
  expect_running(p, "");
  EXPECT_EQ(proc_err(p), "warning: width 'wide' is no number, keeping 800\n"
                         "warning: height 'tall' is no number, keeping 300\n");
}

// The session's kind and whether a key is set: the Wayland hint goes to
// stderr only when both call for it.
struct WaylandCase {
  const char *what;
  // Entries are NAME=VALUE strings added to the started process's environment.
  std::vector<std::string> env;
  Args args;
  bool wayland_hint;
};

void PrintTo(const WaylandCase &c, std::ostream *os) { *os << c.what; }

class LoadConfigWayland : public LoadConfig, public ::testing::WithParamInterface<WaylandCase> {};

TEST_P(LoadConfigWayland, HintOnStderr)
{
  const WaylandCase &c = GetParam();
  Proc &p = start(c.args, c.env);
  // Every case with arguments passes -k f12. So an empty argument list is exactly the case with no
  // key, and then HINT is expected on stdout.
  const bool key = !c.args.empty();
  ASSERT_NE(expect_running(p, key ? "" : HINT), 0u);
  EXPECT_EQ(proc_err(p), c.wayland_hint ? WAYLAND_HINT : "");
}

// The hint needs a key together with either XDG_SESSION_TYPE=wayland or a non-empty
// WAYLAND_DISPLAY. An empty WAYLAND_DISPLAY or an x11 session type gives no hint.
INSTANTIATE_TEST_SUITE_P(Session, LoadConfigWayland, ::testing::Values(
  WaylandCase{"session_type_with_key", {"XDG_SESSION_TYPE=wayland"}, {"-k", "f12"}, true},
  WaylandCase{"display_with_key", {"WAYLAND_DISPLAY=wayland-0"}, {"-k", "f12"}, true},
  WaylandCase{"both_with_key", {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"},
              {"-k", "f12"}, true},
  WaylandCase{"x11_with_key", {"XDG_SESSION_TYPE=x11"}, {"-k", "f12"}, false},
  WaylandCase{"empty_display_with_key", {"WAYLAND_DISPLAY="}, {"-k", "f12"}, false},
  WaylandCase{"wayland_without_key", {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"},
              {}, false}),
  [](const auto &i) { return std::string(i.param.what); });

TEST_F(LoadConfig, LoginShellFromThePasswordEntry)
{
  // The fixture's run uses /bin/sh as the login shell. Stopping it and setting up again gives a
  // password entry whose shell does not exist.
  kavlor_run_stop(&run);
  start_session("/nonexistent/login-shell");
  expect_exit(start({}), HINT, shell_error("/nonexistent/login-shell"));
}

// A login shell too long for the setting is not cut into another path: the
// message names it whole.
TEST_F(LoadConfig, LongLoginShellIsNamedWhole)
{
  // The path is 253 bytes, 13 for the prefix plus 240, which is more than the 199 bytes a text
  // setting holds.
  const std::string shell = "/nonexistent/" + std::string(240, 's');
  kavlor_run_stop(&run);
  start_session(shell);
  expect_exit(start({"-k", "f12"}), "", shell_error(shell));
}

TEST_F(LoadConfig, ResourcesComeFromThePasswordEntrysHome)
{
  home_write(run.home, ".Xdefaults", "kavlor.shell: /nonexistent/from-passwd-home\n");
  // A second home with its own .Xdefaults. HOME points there, yet the expected error names the
  // shell from the password entry's home.
  TestHome other;
  other.dir = temp_dir("kvother-");
  home_write(other, ".Xdefaults", "kavlor.shell: /nonexistent/from-HOME\n");
  expect_exit(start({}, {"HOME=" + other.dir}), HINT, shell_error("/nonexistent/from-passwd-home"));
  home_remove(&other);
}

TEST_F(LoadConfig, WithoutAPasswordEntry)
{
  // A password database that knows other users only; $HOME holds a file
  // that must not be read.
  const std::string passwd = ".nss-passwd-other";
  // The entry uses the passwd line format, and NSS_WRAPPER_PASSWD names this file as the password
  // database. No line matches the test user.
  home_write(run.home, passwd, "someone:x:54321:54321:Someone:/nonexistent:/bin/false\n");
  // With no entry, this file must not be read. Its key would suppress the hint on stdout, and its
  // shell path would fail the start.
  home_write(run.home, ".Xdefaults", "kavlor.shell: /nonexistent/from-HOME\nkavlor.key: f12\n");
  Proc &p = start({}, {"NSS_WRAPPER_PASSWD=" + run.home.dir + "/" + passwd});
  ASSERT_NE(expect_running(p, HINT), 0u);
  // The terminal runs the fallback shell.
  EXPECT_TRUE(wait_until([&] {
    // The terminal's shell runs as a child of the program. The check polls for up to 20 seconds
    // until a child's command line is exactly /bin/sh.
    for (const std::string &cmd : procfs_child_cmdlines(p.pid))
      if (cmd == "/bin/sh")
        return true;
    return false;
  }, 20.0)) << "no /bin/sh child";
}

TEST_F(LoadConfig, TerminalRunsTheLoginShell)
{
  kavlor_run_stop(&run);
  start_session("/bin/bash");
  Proc &p = start({"-k", "f12"});
  ASSERT_NE(expect_running(p, ""), 0u);
  EXPECT_TRUE(wait_until([&] {
    // Same check as with no password entry, now looking for the login shell set up for this test.
    for (const std::string &cmd : procfs_child_cmdlines(p.pid))
      if (cmd == "/bin/bash")
        return true;
    return false;
  }, 20.0)) << "no /bin/bash child";
}

// Whatever stands at ~/.Xdefaults, at a file it includes or at the file
// XENVIRONMENT names, the start goes on: only regular files are read
// (through a link too), anything else is skipped with one warning line
// naming it. A FIFO there, or one an "#include" named, used to hang the
// start for good.
TEST_F(LoadConfig, ResourceFileOfAnyKind)
{
  // All cases use the same three paths. The loop clears them before each case, so the kinds of
  // file never mix.
  const std::string home = run.home.dir;
  const std::string file = home + "/.Xdefaults", more = home + "/more-resources";
  const std::string key = "kavlor.key: f12\n";
  // The expected single warning line for a path that exists but is not a regular file.
  auto skipped = [](const std::string &path) {
    return "warning: skipping resource file '" + path + "': not a regular file\n";
  };
  struct Case {
    const char *what;
    std::function<void()> make;
    // If true, the key from the files is applied, so stdout stays empty; if false, HINT is
    // printed.
    bool read;  // the key in the files is applied
    std::string err;
    std::vector<std::string> env = {};
  };
  const Case cases[] = {
    {"regular", [&] { home_write(run.home, ".Xdefaults", key); }, true, ""},
    {"fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, false, skipped(file)},
    {"directory", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }, false, skipped(file)},
    {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); }, false,
     skipped(file)},
    {"dangling link", [&] { ASSERT_EQ(symlink("/nonexistent/xdefaults", file.c_str()), 0); }, false,
     ""},
    {"link to a regular file", [&] {
       home_write(run.home, "real-xdefaults", key);
       ASSERT_EQ(symlink((home + "/real-xdefaults").c_str(), file.c_str()), 0);
     }, true, ""},
    // Root reads it all the same.
    {"unreadable", [&] {
       home_write(run.home, ".Xdefaults", key);
       ASSERT_EQ(chmod(file.c_str(), 0), 0);
     }, geteuid() == 0, ""},
    {"include beside it", [&] {
       home_write(run.home, ".Xdefaults", "#include \"more-resources\"\n");
       home_write(run.home, "more-resources", key);
     }, true, ""},
    {"include by absolute path, nested", [&] {
       home_write(run.home, ".Xdefaults", "# include  \"" + more + "\"\n");
       home_write(run.home, "more-resources", "#include \"real-xdefaults\"\n");
       home_write(run.home, "real-xdefaults", key);
     }, true, ""},
    {"include of a fifo", [&] {
       home_write(run.home, ".Xdefaults", "#include \"more-resources\"\n" + key);
       ASSERT_EQ(mkfifo(more.c_str(), 0600), 0);
     }, true, skipped(more)},
    {"include of a fifo, twice", [&] {
       home_write(run.home, ".Xdefaults",
                  "#include \"more-resources\"\n#include \"more-resources\"\n" + key);
       ASSERT_EQ(mkfifo(more.c_str(), 0600), 0);
     }, true, skipped(more)},
    {"include of a directory", [&] {
       home_write(run.home, ".Xdefaults", "#include \"more-resources\"\n" + key);
       ASSERT_EQ(mkdir(more.c_str(), 0700), 0);
     }, true, skipped(more)},
    {"include of /dev/zero", [&] {
       home_write(run.home, ".Xdefaults", "#include \"/dev/zero\"\n" + key);
     }, true, skipped("/dev/zero")},
    {"include of itself", [&] { home_write(run.home, ".Xdefaults", "#include \".Xdefaults\"\n" + key); },
     true, ""},
    // Without ~/.Xdefaults, Xlib's own places: XENVIRONMENT names a file.
    {"XENVIRONMENT", [&] { home_write(run.home, "more-resources", key); }, true, "",
     {"XENVIRONMENT=" + more}},
    {"XENVIRONMENT naming a fifo", [&] { ASSERT_EQ(mkfifo(more.c_str(), 0600), 0); }, false,
     skipped(more), {"XENVIRONMENT=" + more}},
    {"XENVIRONMENT with an include of a fifo", [&] {
       home_write(run.home, "more-resources", "#include \"real-xdefaults\"\n" + key);
       ASSERT_EQ(mkfifo((home + "/real-xdefaults").c_str(), 0600), 0);
     }, true, skipped(home + "/real-xdefaults"), {"XENVIRONMENT=" + more}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Removes whatever the previous case left at .Xdefaults, real-xdefaults and more-resources,
    // including FIFOs and directories.
    run_capture({"rm", "-rf", file, home + "/real-xdefaults", more});
    c.make();
    Proc &p = start({}, c.env);
    // The program must get past reading resources whatever is at these paths. A start that hangs
    // on a FIFO fails here, because no window appears.
    expect_running(p, c.read ? "" : HINT);
    EXPECT_EQ(proc_err(p), c.err);
    // The process is killed before the next case rewrites the files it might still be reading.
    proc_kill(&p);
  }
}

// A text value longer than its setting holds is refused with one warning
// line naming the option, and the value before it stays: the login shell
// for the shell. A shell path cut to fit used to run whatever its first
// 199 bytes named.
TEST_F(LoadConfig, OverlongTextValuesAreRefused)
{
  // A program at the first 199 bytes of a longer path, which must not run.
  std::string dir = run.home.dir + "/";
  // Pads the directory name to at least 150 bytes so that the file name after it fills the path to
  // exactly 199 bytes.
  while (dir.size() < 150)
    dir += "d";
  dir += "/";
  const std::string wrong = dir + std::string(199 - dir.size(), 'p');
  ASSERT_EQ(wrong.size(), 199u);
  const std::string marker = run.home.dir + "/wrong-program-ran";
  // The path is given relative to the home. If ever run, the script creates marker and keeps
  // running as if it were a shell.
  home_write(run.home, wrong.substr(run.home.dir.size() + 1),
             "#!/bin/sh\ntouch '" + marker + "'\nexec sleep 1000\n");
  ASSERT_EQ(chmod(wrong.c_str(), 0755), 0);
  // shell is 201 bytes long, and its first 199 bytes name the script. long_text is 250 bytes.
  const std::string shell = wrong + "xy", long_text(250, 'e');
  // For example, refused("shell", 201, "/bin/sh") is the expected line when the login shell
  // /bin/sh is kept.
  auto refused = [](const std::string &option, size_t size, const std::string &kept) {
    return "warning: " + option + " is too long (" + std::to_string(size) +
           " bytes, at most 199), keeping '" + kept + "'\n";
  };
  struct Case {
    const char *what;
    Args args;
    std::string xdefaults, err, term;
  };
  // Each case gives the arguments, the resource lines, the expected stderr and the TERM of the
  // first tab's shell. The kept value for bgimage is empty, and 199 bytes is still accepted.
  const Case cases[] = {
    {"shell", {"-sh", shell}, "", refused("shell", 201, "/bin/sh"), "xterm"},
    {"shell from the resources", {}, "kavlor.shell: " + shell + "\n",
     refused("shell", 201, "/bin/sh"), "xterm"},
    {"shell after a good one", {"-sh", "/bin/bash", "-sh", shell},  "",
     refused("shell", 201, "/bin/bash"), "xterm"},
    {"emulation", {"-e", long_text}, "", refused("emulation", 250, "xterm"), "xterm"},
    {"emulation after a good one", {"-e", "vt100", "-e", long_text}, "",
     refused("emulation", 250, "vt100"), "vt100"},
    {"bgimage", {"-bgimg", long_text}, "", refused("bgimage", 250, ""), "xterm"},
    {"exactly 199 bytes", {"-e", std::string(199, 'e')}, "", "", std::string(199, 'e')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The key is always set, so no hint appears and stdout must stay empty.
    home_write(run.home, ".Xdefaults", c.xdefaults + "kavlor.key: f12\n");
    Proc &p = start(c.args);
    ASSERT_NE(expect_running(p, ""), 0u);
    EXPECT_EQ(proc_err(p), c.err);
    // The shell of the first tab, with the terminal type the setting kept.
    pid_t child = 0;
    ASSERT_TRUE(wait_until([&] {
      // The first tab's shell is taken to be a child with TERM in its environment whose command
      // line lacks pty-helper. If several match, the last one listed is kept.
      for (pid_t kid : procfs_children(p.pid))
        if (file_read("/proc/" + std::to_string(kid) + "/cmdline").find("pty-helper") ==
                std::string::npos &&
            procfs_environ(kid).count("TERM"))
          child = kid;
      return child != 0;
    }, 20.0));
    // TERM shows which emulation value the program kept. A refused value leaves the earlier one,
    // such as vt100 after a good -e.
    EXPECT_EQ(procfs_environ(child)["TERM"], c.term);
    // If marker is absent, the 199-byte prefix of the refused shell path never ran.
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the cut path ran";
    proc_kill(&p);
  }
}

// A FIFO, a directory or a device as the background image: the window
// comes up and toggles, a new tab opens, with one warning line. The
// library used to open the FIFO whenever it painted, blocking for good.
TEST_F(LoadConfig, BackgroundImageThatIsNoFile)
{
  // The FIFO has no writer, so any blocking open of it would wait forever.
  const std::string fifo = run.home.dir + "/image-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each case is a FIFO, a directory (the home itself) and a character device.
  for (const std::string &image : {fifo, run.home.dir, std::string("/dev/zero")}) {
    SCOPED_TRACE(image);
    // --toggle shows the window at start. -ah false keeps it shown when the focus moves, so the
    // later hide comes only from the signal.
    Proc &p = start({"--toggle", "-bgimg", image, "-ah", "false"});
    const Window w = expect_running(p, HINT);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(wait_until([&] {
      return x_is_viewable(run.x.dpy, w) && x_is_inside(run.x.dpy, x_focus_window(run.x.dpy), w);
    }, 20.0));
    // A second tab, with the same image, and its shell.
    input_key(run.x.dpy, "ctrl+shift+t");
    // A new tab adds a child process, so at least two children means the second tab's shell
    // started.
    EXPECT_TRUE(wait_until([&] { return procfs_children(p.pid).size() >= 2; }, 20.0))
        << "no second tab";
    // SIGUSR1 is expected to hide the shown window. A program blocked while painting the image
    // would leave it viewable.
    ASSERT_EQ(kill(p.pid, SIGUSR1), 0);
    EXPECT_TRUE(wait_until([&] { return !x_is_viewable(run.x.dpy, w); }, 20.0))
        << "the window no longer toggles";
    // Exactly one warning is expected, even though a second tab was opened with the same image.
    EXPECT_EQ(proc_err(p), "warning: bgimage '" + image + "' is not a regular file, no image\n");
    proc_kill(&p);
  }
}

struct GeometryCase {
  const char *what;
  std::string xdefaults;
  Args args;
  int x, y, width, height;
};

void PrintTo(const GeometryCase &c, std::ostream *os) { *os << c.what; }

class LoadConfigGeometry : public LoadConfig, public ::testing::WithParamInterface<GeometryCase> {};

// Shown at start with --toggle on a 1024x768 screen without a window manager,
// the window lands exactly where the settings put it.
TEST_P(LoadConfigGeometry, ShownWindow)
{
  const GeometryCase &c = GetParam();
  if (!c.xdefaults.empty())
    home_write(run.home, ".Xdefaults", c.xdefaults);
  Args args = c.args;
  // --toggle goes first so the window shows at start, and -k f12 is appended so stdout stays
  // empty.
  args.insert(args.begin(), "--toggle");
  args.push_back("-k");
  args.push_back("f12");
  Proc &p = start(args);
  const Window w = expect_running(p, "");
  ASSERT_NE(w, 0u);
  int x = 0, y = 0, width = 0, height = 0;
  // Polls until the geometry matches, so a late move or resize within 20 seconds still passes. On
  // a timeout, the failure shows the last values seen.
  const bool placed = wait_until([&] {
    return x_is_viewable(run.x.dpy, w) && x_geometry(run.x.dpy, w, &x, &y, &width, &height) &&
           x == c.x && y == c.y && width == c.width && height == c.height;
  }, 20.0);
  EXPECT_TRUE(placed) << "at " << x << "," << y << " size " << width << "x" << height;
}

// On 1024x768, the defaults centre 800 across, at x=(1024-800)/2=112. percent_bottom gives 512x192
// at 256,576. topright puts x at 1024-300=724. full_width on the left gives y=(768-200)/2=284. The
// last case gives width 600 at x=212 and a height of 50% of 768, which is 384, at the bottom
// y=384.
INSTANTIATE_TEST_SUITE_P(Screen, LoadConfigGeometry, ::testing::Values(
  GeometryCase{"defaults", "", {}, 112, 0, 800, 400},
  GeometryCase{"percent_bottom", "", {"-w", "50%", "-h", "25%", "-p", "bottom"}, 256, 576, 512, 192},
  GeometryCase{"pixels_topright", "", {"-w", "300", "-h", "200", "-p", "topright"}, 724, 0, 300, 200},
  GeometryCase{"fixed_overrides", "", {"-p", "bottomright", "-w", "400", "-h", "300", "-fx", "0", "-fy", "30"},
               0, 30, 400, 300},
  GeometryCase{"fixedy_only", "", {"-p", "right", "-w", "400", "-h", "300", "-fy", "100"}, 624, 100, 400, 300},
  GeometryCase{"full_width", "", {"-w", "100%", "-h", "200", "-p", "left"}, 0, 284, 1024, 200},
  // A size without digits keeps what the layer before it gave.
  GeometryCase{"width_without_digits", "", {"-w", "wide"}, 112, 0, 800, 400},
  GeometryCase{"height_without_digits_keeps_resource", "kavlor.height: 300\n", {"-h", "tall"},
               112, 0, 800, 300},
  GeometryCase{"resources_and_command_line", "kavlor.width: 500\nkavlor.height: 50%\nkavlor.position: bottom\n",
               {"-w", "600"}, 212, 384, 600, 384}
), [](const auto &info) { return std::string(info.param.what); });

// Without a display (ssh, a package build) the printing action words still
// print their texts; anything else fails with the toolkit's message.
TEST_F(LoadConfig, WithoutADisplayActionWordsStillPrint)
{
  const std::string self = kavlor_path();
  struct Case { Args args; std::string out; std::string display; };
  const Case cases[] = {
    {{"--help"}, help_text(self), ""},
    {{"--info"}, info_text(self), ""},
    {{"--version"}, VERSION_TEXT, ""},
    {{"-k", "f12", "--info", "--help"}, info_text(self), ""},
    // Nothing to signal without a display: a later printing word runs.
    {{"--toggle", "--version"}, VERSION_TEXT, ""},
    // The toolkit's own option is taken out before the scan.
    {{"--display", ":31999", "--version"}, VERSION_TEXT, ""},
    {{}, "", ""},
    {{"-k", "f12", "--toggle"}, "", ""},
    {{"--display", ":31999"}, "", ":31999"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(join(c.args));
    // env -u removes DISPLAY for this process only. The child still gets the test home's
    // environment, without going through start.
    Args argv = {"/usr/bin/env", "-u", "DISPLAY", self};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    procs.push_back(proc_spawn(argv, home_env(run.home)));
    Proc &p = procs.back();
    ASSERT_TRUE(proc_wait(&p, 20.0)) << "still running";
    EXPECT_EQ(proc_exit_code(p), 1);
    EXPECT_EQ(proc_out(p), c.out);
    // Printing cases must leave stderr empty. The others must fail with the toolkit's message
    // alone.
    if (!c.out.empty()) {
      EXPECT_EQ(proc_err(p), "");
      continue;
    }
    // Allows an optional leading newline, any process id and time stamp. The display name is empty
    // without --display and :31999 with it.
    const std::regex toolkit("\\n?\\(kavlor:[0-9]+\\): Gtk-WARNING \\*\\*: [0-9:.]+: "
                             "cannot open display: " + c.display + "\\n");
    EXPECT_TRUE(std::regex_match(proc_err(p), toolkit)) << proc_err(p);
  }
}
