// SPDX-License-Identifier: GPL-2.0-or-later
// A private session bus for a test: a dbus-daemon of its own, with no
// service that the bus could start, on a socket in a fresh folder.
#pragma once

#include "harness.h"

#include <string>

struct TestBus {
  std::string dir;
  std::string address;
  Proc daemon;
};

// Starts the daemon and returns once it takes connections; false with a
// message on stderr when it did not.
bool bus_start(TestBus *b);
void bus_stop(TestBus *b);
// The environment entry that puts a child on this bus.
std::string bus_env(const TestBus &b);
