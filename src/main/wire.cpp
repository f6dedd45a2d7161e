// SPDX-License-Identifier: GPL-2.0-or-later
// The D-Bus wire format and a connection for one call. Whatever is read
// is bounded and checked before it becomes a GVariant: lengths against the
// bytes there are, strings, paths and signatures for what they must be,
// nesting by depth.
#include "main/wire.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The bus's own limits.
constexpr gsize MESSAGE_MAX = 1 << 27;
// Arrays are capped at 64 MiB of content and nesting at 64 levels of read_value calls, so a
// hostile length or depth fails the read before anything large is built.
constexpr guint32 ARRAY_MAX = 1 << 26;
constexpr int DEPTH_MAX = 64;

// Header fields and message types of the protocol.
enum : guint8 { FIELD_PATH = 1, FIELD_INTERFACE, FIELD_MEMBER, FIELD_ERROR_NAME,
                FIELD_REPLY_SERIAL, FIELD_DESTINATION, FIELD_SENDER, FIELD_SIGNATURE };
enum : guint8 { TYPE_CALL = 1, TYPE_RETURN, TYPE_ERROR, TYPE_SIGNAL };
// Set on every method call that wire_message builds, so the bus does not try to start a service
// for the destination when no instance holds its name.
constexpr guint8 FLAG_NO_AUTO_START = 0x2;

// Wire alignment of a value whose type string starts with `type`: arrays align to their 4-byte
// length, while structs and dict entries always start on 8 whatever they hold.
gsize alignment(char type)
{
  switch (type) {
  case 'n': case 'q':
    return 2;
  case 'b': case 'i': case 'u': case 's': case 'o': case 'a':
    return 4;
  case 'x': case 't': case 'd': case '(': case '{':
    return 8;
  default:
    return 1;  // y, g, v
  }
}

// Cursor over bytes that are not owned. Every read checks the bounds first and fails with false or
// null, leaving `pos` wherever the failure happened. `depth` counts the nesting of values now
// being read.
struct Reader {
  const guint8 *data;
  gsize size;
  gsize pos;
  bool big;
  int depth;

  // Moves to the next multiple of `n` counted from the start of `data`; for example pos 5 with n 4
  // goes to 8. Fails when that is past the end.
  bool align(gsize n)
  {
    const gsize to = (pos + n - 1) / n * n;
    if (to > size)
      return false;
    pos = to;
    return true;
  }
  bool take(gsize n, const guint8 **out)
  {
    // Written as `size - pos` instead of `pos + n` so that a huge `n` cannot wrap around; `pos`
    // never exceeds `size`, so the subtraction cannot underflow.
    if (n > size - pos)
      return false;
    *out = data + pos;
    pos += n;
    return true;
  }
  template <typename T> bool number(T *value)
  {
    const guint8 *p;
    if (!align(sizeof(T)) || !take(sizeof(T), &p))
      return false;
    // Big-endian input is reversed byte by byte into host order; little-endian input is copied as
    // it is.
    guint8 bytes[sizeof(T)];
    for (gsize i = 0; i < sizeof(T); i++)
      bytes[i] = big ? p[sizeof(T) - 1 - i] : p[i];
    memcpy(value, bytes, sizeof(T));  // the host is little-endian, as the checks below say
    return true;
  }
  // A string of `len` bytes and its nul, holding none itself.
  const char *text(gsize len)
  {
    const guint8 *p;
    // Taking len + 1 bytes claims the terminator too; the string fails when that last byte is not
    // a nul or when a nul appears earlier.
    if (!take(len + 1, &p) || p[len] != 0 || memchr(p, 0, len))
      return nullptr;
    return reinterpret_cast<const char *>(p);
  }
  // A signature carries its length in one byte, so it is at most 255 bytes, and it must also parse
  // as a GVariant signature.
  const char *signature()
  {
    const guint8 *len;
    if (!take(1, &len))
      return nullptr;
    const char *s = text(*len);
    return s && g_variant_is_signature(s) ? s : nullptr;
  }
};

static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "the wire code reads and writes little-endian");

GVariant *read_value(Reader &r, const GVariantType *type);

GVariant *read_container(Reader &r, const GVariantType *type)
{
  GVariantBuilder b;
  g_variant_builder_init(&b, type);
  bool ok = true;
  if (g_variant_type_is_array(type)) {
    guint32 len;
    // The padding between the array length and the first element is not counted in `len`, so the
    // code aligns before computing `end`; the check `len <= r.size - r.pos` stops a length that
    // runs past the data.
    const GVariantType *element = g_variant_type_element(type);
    ok = r.number(&len) && len <= ARRAY_MAX &&
         r.align(alignment(*g_variant_type_peek_string(element))) && len <= r.size - r.pos;
    const gsize end = ok ? r.pos + len : 0;
    while (ok && r.pos < end) {
      GVariant *item = read_value(r, element);
      ok = item != nullptr;
      if (item)
        g_variant_builder_add_value(&b, item);
    }
    // The elements must fill exactly `len` bytes: an element that overruns `end` makes the whole
    // array fail.
    ok = ok && r.pos == end;
  } else {
    // A struct or dict entry is read as its members in type order, after padding to 8.
    ok = r.align(8);
    for (const GVariantType *t = g_variant_type_first(type); ok && t; t = g_variant_type_next(t)) {
      GVariant *item = read_value(r, t);
      ok = item != nullptr;
      if (item)
        g_variant_builder_add_value(&b, item);
    }
  }
  if (!ok) {
    g_variant_builder_clear(&b);
    return nullptr;
  }
  return g_variant_builder_end(&b);
}

GVariant *read_basic(Reader &r, char type)
{
  guint16 q;
  guint32 u;
  guint64 t;
  const guint8 *p;
  const char *s;
  switch (type) {
  case 'y':
    return r.take(1, &p) ? g_variant_new_byte(*p) : nullptr;
  case 'b':
    // D-Bus booleans take 32 bits and allow only 0 and 1; any other value makes the message fail.
    return r.number(&u) && u <= 1 ? g_variant_new_boolean(u) : nullptr;
  case 'n':
    return r.number(&q) ? g_variant_new_int16(static_cast<gint16>(q)) : nullptr;
  case 'q':
    return r.number(&q) ? g_variant_new_uint16(q) : nullptr;
  case 'i':
    return r.number(&u) ? g_variant_new_int32(static_cast<gint32>(u)) : nullptr;
  case 'u':
    return r.number(&u) ? g_variant_new_uint32(u) : nullptr;
  case 'x':
    return r.number(&t) ? g_variant_new_int64(static_cast<gint64>(t)) : nullptr;
  case 't':
    return r.number(&t) ? g_variant_new_uint64(t) : nullptr;
  case 'd': {
    double d;
    if (!r.number(&t))
      return nullptr;
    memcpy(&d, &t, sizeof d);
    return g_variant_new_double(d);
  }
  case 's':
  case 'o':
    // `text` has already rejected interior nuls, so the string also has to be UTF-8 and, for 'o',
    // a valid object path.
    if (!r.number(&u) || !(s = r.text(u)) || !g_utf8_validate(s, u, nullptr))
      return nullptr;
    if (type == 'o')
      return g_variant_is_object_path(s) ? g_variant_new_object_path(s) : nullptr;
    return g_variant_new_string(s);
  case 'g':
    return (s = r.signature()) ? g_variant_new_signature(s) : nullptr;
  default:
    // 'h' (unix descriptors) and any other code falls through to null, which makes the whole
    // message fail.
    return nullptr;  // unix descriptors and what D-Bus does not have
  }
}

GVariant *read_value(Reader &r, const GVariantType *type)
{
  // Each nested level raises the depth here and lowers it below, so 64 is the deepest nesting that
  // can be read.
  if (++r.depth > DEPTH_MAX)
    return nullptr;
  const char c = *g_variant_type_peek_string(type);
  GVariant *v = nullptr;
  if (c == 'v') {
    // One complete type, no more.
    const char *signature = r.signature();
    const char *end = nullptr;
    // The scan has to end at the nul: "i" is accepted, while "ii" and "" are rejected, because a
    // variant holds exactly one value.
    if (signature && signature[0] && g_variant_type_string_scan(signature, nullptr, &end) &&
        *end == '\0') {
      GVariantType *inner = g_variant_type_new(signature);
      if (GVariant *child = read_value(r, inner))
        v = g_variant_new_variant(child);
      g_variant_type_free(inner);
    }
  } else if (c == 'a' || c == '(' || c == '{') {
    v = read_container(r, type);
  } else {
    v = read_basic(r, c);
  }
  r.depth--;
  return v;
}

struct Writer {
  std::string *out;

  // Pads with zeros up to a multiple of `n` counted from the start of `out`. A buffer that is
  // marshalled must therefore begin where its message's alignment begins, which wire_message keeps
  // by marshalling header and body separately.
  void align(gsize n)
  {
    while (out->size() % n)
      out->push_back('\0');
  }
  template <typename T> void number(T value)
  {
    align(sizeof(T));
    out->append(reinterpret_cast<const char *>(&value), sizeof(T));
  }
  // Signatures use a one-byte length, and strings and paths an aligned 32-bit one; both end in a
  // nul that the length does not count.
  void text(const char *s, gsize len, bool short_length)
  {
    if (short_length)
      out->push_back(static_cast<char>(len));
    else
      number(static_cast<guint32>(len));
    out->append(s, len);
    out->push_back('\0');
  }
};

bool write_value(Writer &w, GVariant *v)
{
  const char *type = g_variant_get_type_string(v);
  gsize len;
  switch (type[0]) {
  case 'y': w.out->push_back(static_cast<char>(g_variant_get_byte(v))); return true;
  case 'b': w.number<guint32>(g_variant_get_boolean(v) ? 1 : 0); return true;
  case 'n': w.number(g_variant_get_int16(v)); return true;
  case 'q': w.number(g_variant_get_uint16(v)); return true;
  case 'i': w.number(g_variant_get_int32(v)); return true;
  case 'u': w.number(g_variant_get_uint32(v)); return true;
  case 'x': w.number(g_variant_get_int64(v)); return true;
  case 't': w.number(g_variant_get_uint64(v)); return true;
  case 'd': w.number(g_variant_get_double(v)); return true;
  case 's':
  case 'o':
  case 'g': {
    const char *s = g_variant_get_string(v, &len);
    // A signature longer than 255 bytes cannot be given in one length byte, so such a value cannot
    // be marshalled.
    if (type[0] == 'g' && len > 255)
      return false;
    w.text(s, len, type[0] == 'g');
    return true;
  }
  case 'v': {
    // A variant goes out as the signature of its child, then the child marshalled after it.
    GVariant *child = g_variant_get_variant(v);
    const char *inner = g_variant_get_type_string(child);
    bool ok = strlen(inner) <= 255;
    if (ok) {
      w.text(inner, strlen(inner), true);
      ok = write_value(w, child);
    }
    g_variant_unref(child);
    return ok;
  }
  case 'a': {
    // A zero length is written first and filled in once the elements are known. Padding to the
    // element's alignment happens even for an empty array and is not counted; for example, an
    // empty array of structs written at offset 4 gives a length of 0 and then 4 bytes of padding.
    w.align(4);
    const gsize at = w.out->size();
    w.number<guint32>(0);
    w.align(alignment(type[1]));
    const gsize start = w.out->size();
    bool ok = true;
    for (gsize i = 0, n = g_variant_n_children(v); ok && i < n; i++) {
      GVariant *child = g_variant_get_child_value(v, i);
      ok = write_value(w, child);
      g_variant_unref(child);
    }
    const gsize length = w.out->size() - start;
    if (!ok || length > ARRAY_MAX)
      return false;
    const guint32 l = static_cast<guint32>(length);
    memcpy(&(*w.out)[at], &l, sizeof l);
    return true;
  }
  case '(':
  case '{': {
    w.align(8);
    bool ok = true;
    for (gsize i = 0, n = g_variant_n_children(v); ok && i < n; i++) {
      GVariant *child = g_variant_get_child_value(v, i);
      ok = write_value(w, child);
      g_variant_unref(child);
    }
    return ok;
  }
  default:
    return false;
  }
}

// Returns the value inside the first header field with this code, owned by the caller, or null
// when there is none; any fields passed over are released.
GVariant *field(GVariant *fields, guint8 code)
{
  GVariantIter iter;
  g_variant_iter_init(&iter, fields);
  guint8 c;
  GVariant *value;
  while (g_variant_iter_next(&iter, "(yv)", &c, &value)) {
    if (c == code)
      return value;
    g_variant_unref(value);
  }
  return nullptr;
}

} // namespace

// Appends to `out`; on failure whatever was written so far stays there.
bool wire_marshal(GVariant *value, std::string *out)
{
  Writer w = {out};
  return write_value(w, value);
}

GVariant *wire_unmarshal(const std::string &bytes, const GVariantType *type, bool big_endian)
{
  Reader r = {reinterpret_cast<const guint8 *>(bytes.data()), bytes.size(), 0, big_endian, 0};
  GVariant *v = read_value(r, type);
  // A value that does not use every byte counts as no value; the floating result is sunk and then
  // dropped, so it is freed either way.
  if (v && r.pos != r.size) {
    g_variant_unref(g_variant_ref_sink(v));
    return nullptr;
  }
  return v ? g_variant_ref_sink(v) : nullptr;
}

std::string wire_message(guint8 type, guint32 serial, GVariant *fields, GVariant *body)
{
  std::string body_bytes;
  // An empty string is the failure result, which wire_call checks for; a message that was built is
  // never empty.
  if (body && !wire_marshal(body, &body_bytes))
    return "";
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a(yv)"));
  GVariantIter iter;
  g_variant_iter_init(&iter, fields);
  while (GVariant *f = g_variant_iter_next_value(&iter))
    g_variant_builder_add_value(&all, f);
  // Calls with no arguments carry no signature field. A body of type "(su)", for example, gets the
  // signature "su".
  if (body && g_variant_n_children(body) > 0) {
    // The body's signature is its tuple's type without the parentheses.
    const std::string tuple = g_variant_get_type_string(body);
    g_variant_builder_add(&all, "(yv)", FIELD_SIGNATURE,
                          g_variant_new_signature(tuple.substr(1, tuple.size() - 2).c_str()));
  }
  // The fixed header is: little-endian mark, message type, flags, protocol version 1, body length,
  // serial, then the field array.
  GVariant *header = g_variant_ref_sink(g_variant_new(
      "(yyyyuu@a(yv))", 'l', type, type == TYPE_CALL ? FLAG_NO_AUTO_START : 0, 1,
      static_cast<guint32>(body_bytes.size()), serial, g_variant_builder_end(&all)));
  std::string out;
  wire_marshal(header, &out);
  g_variant_unref(header);
  Writer w = {&out};
  // Pads the header to 8, where the body begins. The body was marshalled from offset 0 on its own,
  // so its own padding lines up.
  w.align(8);
  return out + body_bytes;
}

bool wire_parse(const std::string &bytes, guint8 *type, guint32 *serial, GVariant **fields,
                GVariant **body)
{
  *fields = *body = nullptr;
  // 16 bytes is the fixed part, up to and including the length of the field array; the fourth byte
  // has to be protocol version 1.
  if (bytes.size() < 16 || bytes.size() > MESSAGE_MAX || (bytes[0] != 'l' && bytes[0] != 'B') ||
      bytes[3] != 1)
    return false;
  const bool big = bytes[0] == 'B';
  Reader r = {reinterpret_cast<const guint8 *>(bytes.data()), bytes.size(), 4, big, 0};
  guint32 body_len, fields_len;
  // These reads cannot fail: at least 16 bytes are there and the offsets 4, 8 and 12 are already
  // aligned.
  r.number(&body_len);
  r.number(serial);
  r.number(&fields_len);
  const gsize header_len = 16 + static_cast<gsize>(fields_len);
  // For example, fields_len 100 gives a header of 116 bytes, padded to 120, so the body starts at
  // byte 120 and the whole message must be exactly 120 + body_len bytes long.
  const gsize body_at = (header_len + 7) / 8 * 8;
  if (fields_len > ARRAY_MAX || body_at + body_len != bytes.size())
    return false;
  GVariant *header =
      wire_unmarshal(bytes.substr(0, header_len), G_VARIANT_TYPE("(yyyyuua(yv))"), big);
  if (!header)
    return false;
  *type = static_cast<guint8>(bytes[1]);
  *fields = g_variant_get_child_value(header, 6);
  g_variant_unref(header);
  std::string signature;
  if (GVariant *s = field(*fields, FIELD_SIGNATURE)) {
    if (g_variant_is_of_type(s, G_VARIANT_TYPE_SIGNATURE))
      signature = g_variant_get_string(s, nullptr);
    g_variant_unref(s);
  }
  // The body starts 8-aligned, so its alignment counts from its own start.
  GVariantType *tuple = g_variant_type_new(("(" + signature + ")").c_str());
  *body = wire_unmarshal(bytes.substr(body_at), tuple, big);
  g_variant_type_free(tuple);
  if (!*body) {
    g_variant_unref(*fields);
    *fields = nullptr;
    return false;
  }
  return true;
}

namespace {

// %XX in an address value.
std::string unescaped(const std::string &value)
{
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    // Only a '%' followed by two hex digits is decoded; a stray '%' stays as it is. For example
    // "a%2Fb" becomes "a/b".
    if (value[i] == '%' && i + 2 < value.size() && g_ascii_isxdigit(value[i + 1]) &&
        g_ascii_isxdigit(value[i + 2])) {
      out += static_cast<char>(g_ascii_xdigit_value(value[i + 1]) * 16 +
                               g_ascii_xdigit_value(value[i + 2]));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// "unix:path=..." or "unix:abstract=...", with other keys (guid) passed over.
int connect_unix(const char *entry)
{
  std::string path;
  bool abstract = false;
  gchar **keys = g_strsplit(entry + strlen("unix:"), ",", -1);
  // When several path= or abstract= keys appear, the last one wins.
  for (gchar **k = keys; *k; k++) {
    if (g_str_has_prefix(*k, "path=")) {
      path = unescaped(*k + strlen("path="));
      abstract = false;
    } else if (g_str_has_prefix(*k, "abstract=")) {
      path = unescaped(*k + strlen("abstract="));
      abstract = true;
    }
  }
  g_strfreev(keys);
  sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  // The +1 makes room for the trailing nul of a path or the leading nul of an abstract name;
  // either way the length passed to connect counts it.
  if (path.empty() || path.size() + 1 > sizeof sa.sun_path)
    return -1;
  // An abstract name follows a nul and has none of its own; a path ends
  // with one.
  memcpy(sa.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  const socklen_t len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int r;
  // A connect interrupted by a signal is tried again; any other failure closes the socket and
  // returns -1.
  while ((r = connect(fd, reinterpret_cast<sockaddr *>(&sa), len)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string &bytes)
{
  for (gsize done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE. A partial
    // send continues from where it stopped.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<gsize>(n);
  }
  return true;
}

// Reads more into the link, waiting until `deadline` (monotonic µs).
bool receive(WireLink *link, gint64 deadline)
{
  for (;;) {
    // The time left is in milliseconds and rounds down, so less than 1 ms left counts as timed
    // out. Each call appends at most 64 KiB.
    const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
    if (left <= 0)
      return false;
    pollfd p = {link->fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(MIN(left, G_MAXINT)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    char buf[65536];
    const ssize_t n = recv(link->fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    link->in.append(buf, static_cast<gsize>(n));
    return true;
  }
}

bool read_auth_reply(WireLink *link, gint64 deadline, std::string *error)
{
  size_t end;
  while ((end = link->in.find("\r\n")) == std::string::npos) {
    // An auth line longer than 512 bytes, a timeout or a closed socket all end the wait.
    if (link->in.size() > 512 || !receive(link, deadline)) {
      *error = "the session bus did not answer";
      return false;
    }
  }
  if (!g_str_has_prefix(link->in.c_str(), "OK ")) {
    *error = "the session bus refused the credentials";
    return false;
  }
  // Only the OK line is consumed: message bytes that arrived in the same read stay in `in` for
  // read_message.
  link->in.erase(0, end + 2);
  link->authenticated = true;
  return true;
}

// The next whole message from the link.
bool read_message(WireLink *link, gint64 deadline, std::string *message)
{
  // The 16 fixed bytes give both lengths. Their byte order follows the first byte, which
  // wire_parse checks later.
  while (link->in.size() < 16)
    if (!receive(link, deadline))
      return false;
  const bool big = link->in[0] == 'B';
  guint32 body_len, fields_len;
  memcpy(&body_len, &link->in[4], 4);
  memcpy(&fields_len, &link->in[12], 4);
  if (big) {
    body_len = GUINT32_SWAP_LE_BE(body_len);
    fields_len = GUINT32_SWAP_LE_BE(fields_len);
  }
  if (body_len > MESSAGE_MAX || fields_len > ARRAY_MAX)
    return false;
  // Same layout as in wire_parse: the header padded to 8, then the body. Lengths are checked
  // before the sum so that it cannot overflow, and before waiting so that a huge length does not
  // make the code buffer that much data.
  const gsize total = (16 + static_cast<gsize>(fields_len) + 7) / 8 * 8 + body_len;
  if (total > MESSAGE_MAX)
    return false;
  while (link->in.size() < total)
    if (!receive(link, deadline))
      return false;
  *message = link->in.substr(0, total);
  link->in.erase(0, total);
  return true;
}

// Header fields of a method call. The result is sunk and owned by the caller, who unrefs it after
// wire_message.
GVariant *call_fields(const char *destination, const char *path, const char *interface,
                      const char *method)
{
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(yv)"));
  g_variant_builder_add(&b, "(yv)", FIELD_PATH, g_variant_new_object_path(path));
  g_variant_builder_add(&b, "(yv)", FIELD_INTERFACE, g_variant_new_string(interface));
  g_variant_builder_add(&b, "(yv)", FIELD_MEMBER, g_variant_new_string(method));
  g_variant_builder_add(&b, "(yv)", FIELD_DESTINATION, g_variant_new_string(destination));
  return g_variant_ref_sink(g_variant_builder_end(&b));
}

} // namespace

bool wire_connect(WireLink *link, const char *address, std::string *error)
{
  gchar **entries = g_strsplit(address, ";", -1);
  // Entries are tried in order and the first unix one that connects is used; others, such as tcp:
  // ones, are skipped.
  for (gchar **e = entries; *e && link->fd < 0; e++)
    if (g_str_has_prefix(*e, "unix:"))
      link->fd = connect_unix(*e);
  g_strfreev(entries);
  if (link->fd < 0) {
    *error = std::string("cannot connect to '") + address + "'";
    return false;
  }
  // The bus reads its credentials from the socket; the nul byte and the
  // uid in hexadecimal digits of its decimal text say which to take.
  std::string hello = std::string(1, '\0') + "AUTH EXTERNAL ";
  // Each decimal digit of the uid becomes two hex digits of its ASCII code: uid 1000 is sent as
  // "31303030".
  for (const char c : std::to_string(getuid())) {
    char hex[3];
    g_snprintf(hex, sizeof hex, "%02x", c);
    hello += hex;
  }
  hello += "\r\nBEGIN\r\n";
  GVariant *fields = call_fields("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "Hello");
  // The Hello gets serial 1 on a new link; its reply is never matched, because wire_call waits for
  // its own serial.
  hello += wire_message(TYPE_CALL, ++link->serial, fields, nullptr);
  g_variant_unref(fields);
  // The credentials, BEGIN and Hello go out together; the auth reply is read only by the first
  // wire_call.
  if (!send_all(link->fd, hello)) {
    *error = "the session bus closed the connection";
    return false;
  }
  return true;
}

void wire_close(WireLink *link)
{
  if (link->fd >= 0)
    close(link->fd);
  // Leaves the link at -1 so that a second close does nothing.
  link->fd = -1;
}

bool wire_call(WireLink *link, const char *destination, const char *path, const char *interface,
               const char *method, GVariant *params, int timeout_ms, WireReply *reply,
               std::string *error)
{
  const guint32 serial = ++link->serial;
  GVariant *fields = call_fields(destination, path, interface, method);
  // Sinking takes ownership of a floating `params`; the unref below frees it once the message
  // bytes are built.
  if (params)
    g_variant_ref_sink(params);
  const std::string call = wire_message(TYPE_CALL, serial, fields, params);
  g_variant_unref(fields);
  if (params)
    g_variant_unref(params);
  if (call.empty()) {
    *error = "the call cannot be sent on the bus";
    return false;
  }
  // A single deadline covers the auth reply and every message that comes before the answer, so
  // replies that trickle in slowly cannot stretch the timeout.
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
  if (!send_all(link->fd, call) ||
      (!link->authenticated && !read_auth_reply(link, deadline, error))) {
    // read_auth_reply sets its own message, which is kept; a failed send leaves `error` empty and
    // gets the generic one.
    if (error->empty())
      *error = "the session bus closed the connection";
    return false;
  }
  // The Hello's reply and the bus's signals to this connection are passed over.
  for (std::string message; read_message(link, deadline, &message);) {
    guint8 type;
    guint32 ignored;
    GVariant *fields_in, *body;
    if (!wire_parse(message, &type, &ignored, &fields_in, &body)) {
      *error = "the session bus sent a message that is not one";
      return false;
    }
    GVariant *to = field(fields_in, FIELD_REPLY_SERIAL);
    // Only a return or error whose reply serial equals this call's serial is the answer; anything
    // else is released and skipped.
    const bool answer = (type == TYPE_RETURN || type == TYPE_ERROR) && to &&
                        g_variant_is_of_type(to, G_VARIANT_TYPE_UINT32) &&
                        g_variant_get_uint32(to) == serial;
    if (to)
      g_variant_unref(to);
    if (answer && type == TYPE_ERROR) {
      GVariant *name = field(fields_in, FIELD_ERROR_NAME);
      // An error name that is missing or not a string is reported as the generic Failed error; the
      // message is taken from a body of type "(s)" and is empty otherwise.
      reply->error_name = name && g_variant_is_of_type(name, G_VARIANT_TYPE_STRING)
                              ? g_variant_get_string(name, nullptr) : "org.freedesktop.DBus.Error.Failed";
      if (name)
        g_variant_unref(name);
      const char *text = "";
      if (g_variant_n_children(body) > 0 && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
        g_variant_get(body, "(&s)", &text);
      reply->error_message = text;
      g_variant_unref(body);
    } else if (answer) {
      // The reply body is handed to the caller, who owns it.
      reply->body = body;
    } else {
      g_variant_unref(body);
    }
    g_variant_unref(fields_in);
    if (answer)
      return true;
  }
  *error = "the session bus did not answer";
  return false;
}
