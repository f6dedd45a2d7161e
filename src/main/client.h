// SPDX-License-Identifier: GPL-2.0-or-later
// The starter's client of the session bus, for the remote action words:
// GLib only, so that none of them loads GIO or the toolkit.
#pragma once

// Sends the remote action of the command line to this display's instance
// and gives the exit status; CLIENT_START when none runs and this process
// is to become it, holding the display's election lock (`election_fd`).
int client_run(int argc, char **argv, int *election_fd);

constexpr int CLIENT_START = -1;
