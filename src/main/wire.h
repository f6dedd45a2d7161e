// SPDX-License-Identifier: GPL-2.0-or-later
// Calls on the session bus without GIO, for the starter: loading GIO would
// cost a remote action word twice what a "--toggle" costs in all. The
// messages are GVariants both ways, marshalled to and from the D-Bus wire
// format here; the credentials, the bus's Hello and the call go out in one
// write.
#pragma once

#include <glib.h>

#include <string>

struct WireLink {
  int fd = -1;
  guint32 serial = 0;
  bool authenticated = false;
  std::string in;  // read but not yet taken
};

// The outcome of a call: its reply, or the error's name and message.
struct WireReply {
  GVariant *body = nullptr;  // a tuple, owned
  std::string error_name, error_message;
};

// Connects to the bus at `address` (unix:path= or unix:abstract=, the
// first of a list that works) and sends the credentials and the Hello.
bool wire_connect(WireLink *link, const char *address, std::string *error);
void wire_close(WireLink *link);
// Calls `method` with `params` (a tuple or null; floating is sunk) and
// waits for its reply up to `timeout_ms`. False with `error` when the bus
// connection failed; a refusal of the call is a reply with an error name.
bool wire_call(WireLink *link, const char *destination, const char *path, const char *interface,
               const char *method, GVariant *params, int timeout_ms, WireReply *reply,
               std::string *error);

// The message format, for the tests: a message as bytes, and one read back
// (false for anything that is not a well-formed message, of at most `size`).
std::string wire_message(guint8 type, guint32 serial, GVariant *fields, GVariant *body);
bool wire_parse(const std::string &bytes, guint8 *type, guint32 *serial, GVariant **fields,
                GVariant **body);
// The D-Bus wire form of a value; false for what D-Bus cannot carry.
bool wire_marshal(GVariant *value, std::string *out);
// The value of type `type` at the start of `bytes`; null when they are not
// one, or hold more.
GVariant *wire_unmarshal(const std::string &bytes, const GVariantType *type, bool big_endian);
