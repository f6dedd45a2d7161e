// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the starter's reading of D-Bus messages: whatever
// the bus sends, wire_parse refuses or reads it within its bytes, and what
// it read writes back to a message that reads the same.
#include "main/wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  guint8 type;
  guint32 serial;
  GVariant *fields, *body;
  if (!wire_parse(bytes, &type, &serial, &fields, &body))
    return 0;
  const std::string again = wire_message(type, serial, fields, body);
  guint8 type2;
  guint32 serial2;
  GVariant *fields2, *body2;
  if (again.empty() || !wire_parse(again, &type2, &serial2, &fields2, &body2))
    abort();
  if (type2 != type || serial2 != serial || !g_variant_equal(body, body2))
    abort();
  g_variant_unref(fields2);
  g_variant_unref(body2);
  g_variant_unref(fields);
  g_variant_unref(body);
  return 0;
}
