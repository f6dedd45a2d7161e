// SPDX-License-Identifier: GPL-2.0-or-later
// Start where the user left off. With the restore setting, the tabs in
// order, their names and panes, each shell's directory, the current tab
// and the zoom (with "text" also the last lines each terminal showed) are
// kept in a file of the display under $XDG_STATE_HOME/kavlor and rebuilt
// at the next start. "none" reads and writes nothing.
//
// Everything here runs on the main thread with the GDK lock held, but the
// writing of the file: a thread of its own writes each snapshot it is
// handed, so that a slow disk never holds up a show. That thread touches
// its snapshot alone and hands it back to the main thread when written.
#pragma once

// In place of the first tab at construction: the tabs of the session file,
// when the restore setting asks for them and the file is sound. False when
// it made none; the caller then makes the first tab as ever. A file that is
// not sound is reported and left as it is, and this run writes none.
bool session_restore();
// At the end of construction, once the key is grabbed: from here on the
// file is kept current (at every change, hide, SIGTERM and SIGHUP, and
// every few seconds while shown).
void session_start();
// Tabs, names or panes changed: a save follows shortly, once for a burst.
void session_changed();
// Writes the file now and waits for it (the run ends).
void session_save_now();
