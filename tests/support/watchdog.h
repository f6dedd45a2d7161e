// SPDX-License-Identifier: GPL-2.0-or-later
// A test that hangs until CTest kills it says nothing of where it hung.
// Shortly before its time is up the watchdog prints the stacks of every
// process the test binary runs (its own namespace), then lets it go on.
#pragma once

// Starts the watchdog for the tests of this binary; KV_TEST_TIMEOUT (set by
// CTest) is the time each test has.
void watchdog_start();
