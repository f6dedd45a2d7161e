// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the seeds of fuzz_wire: the messages the starter sends and reads,
// in both byte orders' worth of shapes, and a dictionary of their names.
//
//   fuzz_wire_seeds SEED_DIR DICT
#include "main/wire.h"

#include <cstdio>
#include <string>

namespace {

// type  body
const struct { guint8 type; const char *body; } seeds[] = {
  {1,    "({'directory': <'/tmp'>, 'name': <'build'>, 'command': <['make', '-j4']>},)"},
  {1,    "(3, 'ls\\n')"},
  {2,    "([{'index': <0>, 'label': <'term 0'>, 'pid': <99>, 'directory': <'/'>, 'current': <true>}],)"},
  {2,    "(1,)"},
  {3,    "('there is no tab 7',)"},
  {4,    "('org.kavlor.kavlor', {'Visible': <true>}, @as [])"},
  {2,    "(<<int64 5>>, @ay [1], objectpath '/a', signature 'a{sv}', 2.5, byte 1, uint16 2)"},
};

// Returns true only when the file opens, all of bytes is written and the close succeeds; any
// failing step makes the caller exit with 2.
bool write_file(const std::string &path, const std::string &bytes)
{
  FILE *f = fopen(path.c_str(), "wb");
  return f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
  // A wrong argument count exits with 2, the same status a failed write gives.
  if (argc != 3) {
    fputs("usage: fuzz_wire_seeds SEED_DIR DICT\n", stderr);
    return 2;
  }
  // One array of header fields is shared by every seed; ref_sink takes the floating reference, so
  // the single unref after the loop frees it.
  GVariant *fields = g_variant_ref_sink(g_variant_new_parsed(
      "[(byte 1, <objectpath '/org/kavlor/kavlor'>), (3, <'NewTab'>), (2, <'org.kavlor.kavlor'>),"
      " (6, <'org.kavlor.kavlor.Display0'>), (5, <uint32 2>), (4, <'org.kavlor.kavlor.Error.NoSuchTab'>)]"));
  int n = 0;
  // Seeds are named seed-0, seed-1 and so on in table order, and each is written with serial 7 and
  // the type from its row.
  for (const auto &s : seeds) {
    // Each body is sunk and then unreffed once its message has been written.
    GVariant *body = g_variant_ref_sink(g_variant_new_parsed(s.body));
    if (!write_file(std::string(argv[1]) + "/seed-" + std::to_string(n++),
                    wire_message(s.type, 7, fields, body)))
      return 2;
    g_variant_unref(body);
  }
  g_variant_unref(fields);
  // The dictionary lists one entry per line, each in double quotes, the form libFuzzer reads.
  const std::string dict = "\"org.kavlor.kavlor\"\n\"a{sv}\"\n\"aa{sv}\"\n\"(yv)\"\n\"\\x01v\\x00\"\n";
  // Exits with 0 only when both the seeds and the dictionary were written.
  return write_file(argv[2], dict) ? 0 : 2;
}
