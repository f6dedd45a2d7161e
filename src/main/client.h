// SPDX-License-Identifier: GPL-2.0-or-later
// The starter's client of the session bus, for the remote action words, in
// a library of its own: a "--toggle" never loads GIO, and no remote word
// loads the toolkit.
#pragma once

extern "C" {
// Sends the remote action of the command line to this display's instance
// and gives the exit status; CLIENT_START when none runs and this process
// is to become it, holding the display's election lock (`election_fd`).
int kavlor_client_main(int argc, char **argv, int *election_fd);
using KavlorClientMain = int (*)(int, char **, int *);
}

constexpr int CLIENT_START = -1;
