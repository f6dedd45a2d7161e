// SPDX-License-Identifier: GPL-2.0-or-later
#include "shells.h"
#include "harness.h"
#include "procfs.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

// Every occurrence of @DIR@ in the body is replaced before writing, with the search restarting
// from the front after each replacement.
ScriptShell script_shell_make(const std::string &body)
{
  ScriptShell s;
  s.dir = temp_dir("kvshell-");
  s.path = s.dir + "/shell";
  std::string text = body;
  for (size_t at; (at = text.find("@DIR@")) != std::string::npos;)
    text.replace(at, 5, s.dir);
  // Builtins only: a start costs no process of its own, even under load.
  std::ofstream(s.path) << "#!/bin/sh\n"
                        << "read t _ < /proc/uptime\n"
                        << "echo \"$$ $t\" >> '" << s.dir << "/starts'\n"
                        << text << "\n";
  // Mode 0755 lets kavlor run the script directly as its shell through the #! line.
  chmod(s.path.c_str(), 0755);
  return s;
}

std::vector<ShellStart> script_shell_starts(const ScriptShell &s)
{
  std::vector<ShellStart> out;
  std::istringstream in(file_read(s.dir + "/starts"));
  std::string line;
  while (std::getline(in, line)) {
    ShellStart start;
    std::istringstream fields(line);
    // A line still being written is not counted yet.
    if (fields >> start.pid >> start.time)
      out.push_back(start);
  }
  return out;
}

std::vector<pid_t> script_shell_live(const ScriptShell &s, pid_t parent)
{
  // The children are read once, before the starts file: a shell that starts between the two reads
  // is left out until the next call.
  const auto children = procfs_children(parent);
  std::vector<pid_t> out;
  // Walking the starts rather than the children keeps the result in start order.
  for (const ShellStart &start : script_shell_starts(s))
    if (std::find(children.begin(), children.end(), start.pid) != children.end())
      out.push_back(start.pid);
  return out;
}
