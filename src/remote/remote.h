// SPDX-License-Identifier: GPL-2.0-or-later
// The running instance on the session bus, for scripts: show and hide, new
// tabs with their directory, name and command, and the other tab actions.
#pragma once

// Once the main loop is idle after the window is built, connects to the
// session bus in a thread of its own (never one started for us) and takes
// the names of this display's instance; without a bus, nothing at all.
void remote_start();
