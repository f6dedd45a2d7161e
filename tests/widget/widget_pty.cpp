// SPDX-License-Identifier: GPL-2.0-or-later
// A terminal's program started by kavlor on a pty of its own: the command
// and directory it is given, what it prints, its end and its status.
#include "procfs.h"
#include "widget_util.h"

#include "term/pty.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vte/vte.h>

namespace {

struct Ended {
  VteTerminal *terminal = nullptr;
  int status = -1;
  int count = 0;
};
Ended ended;

void on_exit(VteTerminal *terminal, int status)
{
  ended.terminal = terminal;
  ended.status = status;
  ended.count++;
}

std::string screen_text(VteTerminal *terminal)
{
  char *text = vte_terminal_get_text(terminal, nullptr, nullptr, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// A terminal of its own in a window on screen.
VteTerminal *shown_terminal()
{
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *terminal = vte_terminal_new();
  gtk_container_add(GTK_CONTAINER(window), terminal);
  gtk_widget_show_all(window);
  widget_pump();
  return VTE_TERMINAL(terminal);
}

class Pty : public testing::Test {
protected:
  void SetUp() override
  {
    widget_configure({{"-e", "xterm-256color"}});
    // The test is the main loop's thread, as after widget_build.
    gdk_threads_enter();
    ended = {};
  }
};

TEST_F(Pty, RunsTheCommandInItsDirectoryAndReportsItsStatus)
{
  VteTerminal *terminal = shown_terminal();
  const std::string dir = temp_dir("kvpty-");
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                  const_cast<char *>("echo \"in $(pwd) as $TERM, $(stty size)\"; exit 7"), nullptr};
  GPid pid = 0;
  GError *error = nullptr;
  ASSERT_TRUE(pty_spawn(terminal, argv, dir.c_str(), on_exit, &pid, &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(widget_pump_until([&] { return ended.count == 1; }));
  EXPECT_EQ(ended.terminal, terminal);
  ASSERT_TRUE(WIFEXITED(ended.status));
  EXPECT_EQ(WEXITSTATUS(ended.status), 7);
  const std::string expected = "in " + dir + " as xterm-256color, " +
                               std::to_string(vte_terminal_get_row_count(terminal)) + " " +
                               std::to_string(vte_terminal_get_column_count(terminal));
  EXPECT_TRUE(widget_pump_until([&] {
    return screen_text(terminal).find(expected) != std::string::npos;
  })) << screen_text(terminal);
  EXPECT_FALSE(procfs_alive(pid)) << "not reaped";
  pty_close(terminal);
}

TEST_F(Pty, AProgramThatCannotStartLeavesAnError)
{
  VteTerminal *terminal = shown_terminal();
  char *argv[] = {const_cast<char *>("/nonexistent/program"), nullptr};
  GPid pid = 0;
  GError *error = nullptr;
  EXPECT_FALSE(pty_spawn(terminal, argv, nullptr, on_exit, &pid, &error));
  ASSERT_NE(error, nullptr);
  g_clear_error(&error);
  // Closing what is not there does nothing.
  pty_close(terminal);
  widget_pump();
  EXPECT_EQ(ended.count, 0);
}

// The program leads a session of its own with the pty as its terminal, in
// the foreground (so Control+C and job control reach it), and gets the
// signals kavlor ignores back at their defaults.
TEST_F(Pty, TheProgramLeadsASessionOnThePtyWithDefaultSignals)
{
  VteTerminal *terminal = shown_terminal();
  // fields of /proc/PID/stat: pid comm state ppid pgrp session tty tpgid
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                  const_cast<char *>("set -- $(cat /proc/$$/stat); "
                                     "echo \"session $6 of $1, tty $7, foreground $8 of $5\"; "
                                     "grep SigIgn /proc/$$/status; exit 0"),
                  nullptr};
  struct sigaction ignore = {}, old_int = {}, old_pipe = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  GPid pid = 0;
  const bool started = pty_spawn(terminal, argv, nullptr, on_exit, &pid, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(started);
  ASSERT_TRUE(widget_pump_until([&] { return ended.count == 1; }));
  const std::string leader = "session " + std::to_string(pid) + " of " + std::to_string(pid);
  const std::string foreground = "foreground " + std::to_string(pid) + " of " + std::to_string(pid);
  std::string text;
  EXPECT_TRUE(widget_pump_until([&] {
    text = screen_text(terminal);
    return text.find("SigIgn") != std::string::npos;
  })) << text;
  EXPECT_NE(text.find(leader), std::string::npos) << text;
  EXPECT_NE(text.find(foreground), std::string::npos) << text;
  EXPECT_EQ(text.find(", tty 0,"), std::string::npos) << "no controlling terminal: " << text;
  EXPECT_NE(text.find("SigIgn:\t0000000000000000"), std::string::npos) << text;
  pty_close(terminal);
}

// A program replaced by another, or left by a closed terminal, sees the
// hang-up and is reaped, its end reported to no one.
TEST_F(Pty, AReplacedProgramIsReapedUnreported)
{
  VteTerminal *terminal = shown_terminal();
  char *sleeper[] = {const_cast<char *>("sleep"), const_cast<char *>("600"), nullptr};
  char *waiter[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                    const_cast<char *>("read line; exit 3"), nullptr};
  GPid first = 0, second = 0;
  ASSERT_TRUE(pty_spawn(terminal, waiter, nullptr, on_exit, &first, nullptr));
  ASSERT_TRUE(pty_spawn(terminal, sleeper, nullptr, on_exit, &second, nullptr));
  EXPECT_TRUE(widget_pump_until([&] { return !procfs_alive(first); })) << "the first kept running";
  pty_close(terminal);
  EXPECT_TRUE(widget_pump_until([&] { return !procfs_alive(second); }));
  widget_pump();
  EXPECT_EQ(ended.count, 0);
}

// What the terminal sends reaches the program in order, also when the
// program reads it only later.
TEST_F(Pty, InputReachesTheProgramInOrder)
{
  VteTerminal *terminal = shown_terminal();
  const std::string dir = temp_dir("kvpty-");
  const std::string out = dir + "/got";
  const std::string script = "stty -echo; sleep 1; head -c 300000 > " + out + "; exit 0";
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                  const_cast<char *>(script.c_str()), nullptr};
  GPid pid = 0;
  ASSERT_TRUE(pty_spawn(terminal, argv, nullptr, on_exit, &pid, nullptr));
  // Three hundred lines of a thousand bytes, more than the pty holds.
  std::string sent;
  for (int i = 0; i < 300; i++) {
    std::string line = std::to_string(i) + ":";
    line.resize(999, static_cast<char>('a' + i % 26));
    sent += line + "\n";
  }
  vte_terminal_feed_child(terminal, sent.c_str(), static_cast<glong>(sent.size()));
  ASSERT_TRUE(widget_pump_until([&] { return ended.count == 1; }, 30.0));
  EXPECT_EQ(WEXITSTATUS(ended.status), 0);
  EXPECT_TRUE(file_read(out) == sent) << file_read(out).size() << " bytes";
  pty_close(terminal);
}

} // namespace
