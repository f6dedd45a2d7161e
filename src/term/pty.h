// SPDX-License-Identifier: GPL-2.0-or-later
// The program side of a terminal: its pty, the program started on it, what
// the program prints read by kavlor and handed to the terminal as fast as
// the terminal takes it, and what the terminal sends (keys, pastes, answers
// to the program's queries) written back to the program.
#pragma once

#include <glib.h>
#include <vte/vte.h>

// Called with the GDK lock held when the program started by pty_spawn ends,
// with its wait status; the pty stays the terminal's until pty_close or the
// next pty_spawn.
using PtyExitFunc = void (*)(VteTerminal *terminal, int status);

// Starts argv (looked up in PATH) in `dir` (null: kavlor's own directory) on
// a new pty of the terminal's size, with TERM of the configured emulation
// and the login records asked for, in place of the terminal's pty before.
// False, with `error` set and no pty left, when it cannot.
bool pty_spawn(VteTerminal *terminal, char **argv, const char *dir, PtyExitFunc on_exit,
               GPid *pid, GError **error);
// Leaves the terminal without a pty: its programs see the hang-up; the
// end of the one started there is still reaped, and reported no more.
void pty_close(VteTerminal *terminal);
// The user waits on the window (a toggle, a key): for a moment each
// processing tick is kept short, and terminals out of sight wait.
void pty_make_way();
