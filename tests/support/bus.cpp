// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus.h"

#include <cstdio>
#include <fstream>

bool bus_start(TestBus *b)
{
  // temp_dir also removes this folder when the process exits, but bus_stop removes it sooner and
  // clears dir, so a second bus_stop does nothing.
  b->dir = temp_dir("kvbus-");
  const std::string config = b->dir + "/session.conf";
  // The policy lets any connection own any name and eavesdrop on all traffic, and the listening
  // socket lies inside the test's folder.
  std::ofstream(config) << "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path=" << b->dir << "/bus</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  // The address is printed once the daemon listens.
  b->daemon = proc_spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
  // The wait stops at a full output line or at the daemon's exit, within 20 seconds; the final
  // alive check rejects a daemon that printed and then died.
  const bool up = wait_until([&] {
    return proc_out(b->daemon).find('\n') != std::string::npos || !proc_alive(&b->daemon);
  }, 20.0) && proc_alive(&b->daemon);
  if (!up) {
    fprintf(stderr, "dbus-daemon did not start: %s\n", proc_err(b->daemon).c_str());
    return false;
  }
  const std::string out = proc_out(b->daemon);
  // The address is the first line, without its newline.
  b->address = out.substr(0, out.find('\n'));
  return true;
}

void bus_stop(TestBus *b)
{
  proc_kill(&b->daemon);
  if (!b->dir.empty())
    tree_remove(b->dir);
  b->dir.clear();
}

std::string bus_env(const TestBus &b)
{
  // Same-named as the empty entry private_home_env sets, so env_with replaces that entry with this
  // one.
  return "DBUS_SESSION_BUS_ADDRESS=" + b.address;
}
