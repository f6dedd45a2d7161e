// SPDX-License-Identifier: GPL-2.0-or-later
// The starter's D-Bus wire format against GIO's: what it writes GIO reads
// as meant, what GIO writes (either byte order) it reads as meant, and
// what is not a message it refuses without reading past it.
#include <gtest/gtest.h>

#include "main/wire.h"

#include <string>
#include <vector>

#include <gio/gio.h>

namespace {

// Values of every type the wire carries, as GVariant text.
const char *const bodies[] = {
  "()",
  "(@a{sv} {},)",
  "({'directory': <'/tmp/a b'>, 'name': <'build \xe2\x80\xa6'>, 'command': <['make', '-j4', '']>},)",
  "(3, 'ls\\n')",
  "([{'index': <0>, 'label': <'term 0'>, 'pid': <1234>, 'current': <true>}, {'index': <1>}],)",
  "(byte 0xff, true, int16 -2, uint16 65535, -7, uint32 4000000000, int64 -9000000000,"
  " uint64 18000000000000000000, 2.5, objectpath '/org/kavlor/kavlor', signature 'a{sv}')",
  "(<<<[int64 1, 2]>>>, @ay [1, 2, 3], @aay [[], [4]], [(byte 1, 'x'), (2, 'y')])",
  "(@a{ia{sv}} {7: {'deep': <[<'v'>]>}},)",
};

// Parses GVariant text for a test body; a parse failure is recorded as a test failure together
// with GLib's message and gives null, and the caller unrefs a non-null result.
GVariant *parsed(const char *text)
{
  GError *error = nullptr;
  GVariant *v = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  EXPECT_NE(v, nullptr) << text << ": " << (error ? error->message : "");
  if (error)
    g_error_free(error);
  return v ? g_variant_ref_sink(v) : nullptr;
}

// The header fields of a method call as code and variant pairs; the tests read the path, member
// and destination back from the message built with them.
GVariant *call_fields()
{
  return g_variant_ref_sink(g_variant_new_parsed(
      "[(byte 1, <objectpath '/org/kavlor/kavlor'>), (3, <'NewTab'>), (2, <'org.kavlor.kavlor'>),"
      " (6, <'org.kavlor.kavlor.Display0'>)]"));
}

// For each body, wire_message builds a call and GIO parses it back; the type, serial, path,
// member, destination, no-auto-start flag and body must all be as written.
TEST(Wire, WhatItWritesGioReadsAsMeant)
{
  GVariant *fields = call_fields();
  for (const char *text : bodies) {
    GVariant *body = parsed(text);
    ASSERT_NE(body, nullptr);
    // The 1 comes back as G_DBUS_MESSAGE_TYPE_METHOD_CALL and the 42 as the serial.
    const std::string bytes = wire_message(1, 42, fields, body);
    ASSERT_FALSE(bytes.empty()) << text;
    GError *error = nullptr;
    // The cast only satisfies the non-const parameter of g_dbus_message_new_from_blob; bytes stays
    // owned by the string.
    GDBusMessage *m = g_dbus_message_new_from_blob(
        reinterpret_cast<guchar *>(const_cast<char *>(bytes.data())), bytes.size(),
        G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    ASSERT_NE(m, nullptr) << text << ": " << error->message;
    EXPECT_EQ(g_dbus_message_get_message_type(m), G_DBUS_MESSAGE_TYPE_METHOD_CALL);
    EXPECT_EQ(g_dbus_message_get_serial(m), 42u);
    EXPECT_STREQ(g_dbus_message_get_path(m), "/org/kavlor/kavlor");
    EXPECT_STREQ(g_dbus_message_get_member(m), "NewTab");
    EXPECT_STREQ(g_dbus_message_get_destination(m), "org.kavlor.kavlor.Display0");
    // The fields passed in carry no flags, so the message gets the no-auto-start flag from
    // wire_message.
    EXPECT_TRUE(g_dbus_message_get_flags(m) & G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
    GVariant *got = g_dbus_message_get_body(m);
    // The "()" body must produce a message with no body at all, which GIO reports as null.
    if (g_variant_n_children(body) == 0)
      EXPECT_EQ(got, nullptr) << text;
    else
      EXPECT_TRUE(got && g_variant_equal(got, body)) << text;
    g_object_unref(m);
    g_variant_unref(body);
  }
  g_variant_unref(fields);
}

// GIO builds a method reply in each byte order, and wire_parse must read type 2, serial 77 and a
// body equal to the one set.
TEST(Wire, WhatGioWritesItReadsInEitherByteOrder)
{
  for (const GDBusMessageByteOrder order :
       {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
    for (const char *text : bodies) {
      GVariant *body = parsed(text);
      ASSERT_NE(body, nullptr);
      // The call exists only so that a reply can be made to answer it; its serial 9 is what the
      // reply answers.
      GDBusMessage *call = g_dbus_message_new_method_call("org.kavlor.kavlor.Display0",
                                                          "/org/kavlor/kavlor", "org.kavlor.kavlor",
                                                          "ListTabs");
      g_dbus_message_set_serial(call, 9);
      GDBusMessage *reply = g_dbus_message_new_method_reply(call);
      g_dbus_message_set_serial(reply, 77);
      g_dbus_message_set_byte_order(reply, order);
      // An empty tuple is not set as the body, matching how "()" goes out as a message with no
      // body.
      if (g_variant_n_children(body) > 0)
        g_dbus_message_set_body(reply, body);
      gsize size = 0;
      guchar *blob = g_dbus_message_to_blob(reply, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
      ASSERT_NE(blob, nullptr);
      guint8 type;
      guint32 serial;
      GVariant *fields, *got;
      // On success wire_parse hands back the header fields and the body as references the caller
      // unrefs, as done below.
      ASSERT_TRUE(wire_parse(std::string(reinterpret_cast<char *>(blob), size), &type, &serial,
                             &fields, &got))
          << text;
      EXPECT_EQ(type, 2);
      EXPECT_EQ(serial, 77u);
      EXPECT_TRUE(g_variant_equal(got, body)) << text << " became " << g_variant_print(got, TRUE);
      g_variant_unref(fields);
      g_variant_unref(got);
      g_free(blob);
      g_object_unref(reply);
      g_object_unref(call);
      g_variant_unref(body);
    }
  }
}

// Every strict prefix of a whole message, the empty one included, must be refused, so a partly
// received buffer is never taken as a complete message.
TEST(Wire, NoPrefixOfAMessageIsOne)
{
  GVariant *fields = call_fields();
  GVariant *body = parsed(bodies[4]);
  // bodies[4] is the tab list with dictionaries inside an array, so its cut points fall inside
  // nested values.
  const std::string bytes = wire_message(2, 5, fields, body);
  for (size_t n = 0; n < bytes.size(); n++) {
    guint8 type;
    guint32 serial;
    GVariant *f, *b;
    EXPECT_FALSE(wire_parse(bytes.substr(0, n), &type, &serial, &f, &b)) << n << " bytes";
  }
  g_variant_unref(body);
  g_variant_unref(fields);
}

// Bytes that claim what is not there, or are not what their type says.
TEST(Wire, ValuesThatAreNotWhatTheyClaimAreRefused)
{
  // type        bytes (little-endian)                                         what is wrong
  const struct { const char *type; std::string bytes; const char *why; } cases[] = {
    {"s",        std::string("\x03\0\0\0ab", 6),                              "shorter than its length"},
    {"s",        std::string("\x02\0\0\0abc", 7),                             "no nul where it ends"},
    {"s",        std::string("\x03\0\0\0a\0b\0", 8),                          "a nul inside"},
    {"s",        std::string("\x02\0\0\0\xc3\x28\0", 7),                       "not UTF-8"},
    {"s",        std::string("\xff\xff\xff\xff", 4),                          "a length past all bytes"},
    {"o",        std::string("\x04\0\0\0a/bc\0", 9),                          "no object path"},
    {"g",        std::string("\x02" "a{\0", 4),                               "no signature"},
    {"b",        std::string("\x02\0\0\0", 4),                                "a boolean of 2"},
    {"as",       std::string("\x10\0\0\0\x01\0\0\0a\0", 10),                  "an array longer than the bytes"},
    {"ai",       std::string("\x06\0\0\0\x01\0\0\0\x02\0\0\0", 12),           "an array that ends inside an item"},
    {"ai",       std::string("\xff\xff\xff\x7f", 4),                          "an array beyond the bus's limit"},
    {"v",        std::string("\x02" "ii\0" "\0\0\0\0\0\0\0\0", 12),           "a variant of two types"},
    {"v",        std::string("\0\0", 2),                                     "a variant of no type"},
    {"i",        std::string("\x01\0\0\0\x00", 5),                            "bytes left over"},
  };
  // Each case must give null and not a partly read value.
  for (const auto &c : cases) {
    GVariant *v = wire_unmarshal(c.bytes, G_VARIANT_TYPE(c.type), false);
    EXPECT_EQ(v, nullptr) << c.why;
    if (v)
      g_variant_unref(v);
  }
}

// Variants in variants, deeper than the bus allows: refused, and the
// reading stays bounded.
TEST(Wire, NestingIsBounded)
{
  // Builds depth variants nested one inside another around a final int; the test requires the read
  // to succeed exactly when depth is below 64, so 10 passes and 1000 is refused.
  for (const int depth : {10, 1000}) {
    std::string bytes;
    for (int i = 0; i < depth; i++)
      bytes += std::string("\x01v\0", 3);
    bytes += std::string("\x01i\0", 3);
    // The int is aligned from the start.
    while (bytes.size() % 4)
      bytes.push_back('\0');
    // The int's value, placed after the padding that aligns it.
    bytes += std::string("\x05\0\0\0", 4);
    GVariant *v = wire_unmarshal(bytes, G_VARIANT_TYPE_VARIANT, false);
    EXPECT_EQ(v != nullptr, depth < 64) << depth;
    if (v)
      g_variant_unref(v);
  }
}

} // namespace
