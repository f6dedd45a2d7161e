// SPDX-License-Identifier: GPL-2.0-or-later
// The session file: one record per line, texts quoted with their control
// characters escaped, so that no name, directory or scrollback can end a
// line or open another record.
//
//   kavlor session 1
//   saved 1765432100
//   current 1
//   zoom 0
//   tab
//   name "build"              (only for a tab the user named)
//   focus 1
//   split h 0.5               (h: side by side, v: one above the other)
//   leaf "/home/me/src"       (a pane: its directory, then with "restore
//   leaf "/home/me" 80 24 "$ make"   text" its size and what it showed)
//   end
#include "session/format.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace {

constexpr char MAGIC[] = "kavlor session ";

void append_quoted(std::string *out, const std::string &text)
{
  out->push_back('"');
  for (const unsigned char c : text) {
    switch (c) {
    case '\\': out->append("\\\\"); break;
    case '"':  out->append("\\\""); break;
    case '\n': out->append("\\n"); break;
    case '\t': out->append("\\t"); break;
    case '\r': out->append("\\r"); break;
    default:
      if (c < 0x20 || c == 0x7f) {
        char hex[8];
        g_snprintf(hex, sizeof hex, "\\x%02x", c);
        out->append(hex);
      } else {
        out->push_back(static_cast<char>(c));
      }
    }
  }
  out->push_back('"');
}

struct Token {
  bool quoted;
  std::string text;
};

int hex_value(char c)
{
  return g_ascii_isxdigit(c) ? g_ascii_xdigit_value(c) : -1;
}

// A quoted text from `p` (at its opening quote) on; null when it is not
// closed on this line or holds a raw control character or a bad escape.
const char *read_quoted(const char *p, const char *end, std::string *out)
{
  for (p++; p < end; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"')
      return p + 1;
    if (c < 0x20 || c == 0x7f)
      return nullptr;
    if (c != '\\') {
      out->push_back(static_cast<char>(c));
      continue;
    }
    if (++p >= end)
      return nullptr;
    switch (*p) {
    case '\\': out->push_back('\\'); break;
    case '"':  out->push_back('"'); break;
    case 'n':  out->push_back('\n'); break;
    case 't':  out->push_back('\t'); break;
    case 'r':  out->push_back('\r'); break;
    case 'x': {
      const int high = p + 2 < end ? hex_value(p[1]) : -1;
      const int low = high >= 0 ? hex_value(p[2]) : -1;
      if (low < 0)
        return nullptr;
      out->push_back(static_cast<char>(high * 16 + low));
      p += 2;
      break;
    }
    default:
      return nullptr;
    }
  }
  return nullptr;
}

// Words and quoted texts, one space apart; false for anything else.
bool tokenize(const char *p, const char *end, std::vector<Token> *tokens)
{
  while (p < end) {
    Token t = {*p == '"', ""};
    if (t.quoted) {
      p = read_quoted(p, end, &t.text);
      if (!p)
        return false;
    } else {
      const char *word = p;
      while (p < end && *p != ' ' && *p != '"')
        p++;
      if (p == word)
        return false;
      t.text.assign(word, p);
    }
    tokens->push_back(std::move(t));
    if (p < end && (*p != ' ' || ++p == end))
      return false;
  }
  return true;
}

// A whole number of digits only, at most `max`.
bool read_number(const Token &t, long long max, long long *out)
{
  if (t.quoted || t.text.empty() || t.text.size() > 18 ||
      strspn(t.text.c_str(), "0123456789") != t.text.size())
    return false;
  *out = strtoll(t.text.c_str(), nullptr, 10);
  return *out <= max;
}

bool read_share(const Token &t, double *out)
{
  if (t.quoted || t.text.empty())
    return false;
  char *end = nullptr;
  *out = g_ascii_strtod(t.text.c_str(), &end);
  return end == t.text.c_str() + t.text.size() && std::isfinite(*out) && *out >= 0.0 &&
         *out <= 1.0;
}

// Reads the file line by line; each step takes the line it expects.
class Reader {
public:
  Reader(const std::string &text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The next line's tokens; false at the end of the text, for a line cut
  // short (no line feed) or one that does not parse.
  bool next(std::vector<Token> *tokens, bool *truncated)
  {
    tokens->clear();
    if (p_ == end_) {
      *truncated = true;
      return false;
    }
    line_++;
    const char *nl = static_cast<const char *>(memchr(p_, '\n', end_ - p_));
    if (!nl) {
      *truncated = true;
      return false;
    }
    const char *line = p_;
    p_ = nl + 1;
    return tokenize(line, nl, tokens);
  }
  bool at_end() const { return p_ == end_; }
  int line() const { return line_; }

private:
  const char *p_;
  const char *end_;
  int line_ = 0;
};

bool is(const std::vector<Token> &t, const char *word, size_t count)
{
  return t.size() == count && !t[0].quoted && t[0].text == word;
}

struct Parse {
  Reader reader;
  std::vector<Token> line;
  bool truncated = false;
  size_t text_bytes = 0;

  explicit Parse(const std::string &text) : reader(text) {}
  bool next() { return reader.next(&line, &truncated); }
  // "key NUMBER"
  bool number(const char *key, long long max, long long *out)
  {
    return next() && is(line, key, 2) && read_number(line[1], max, out);
  }
};

// One tab, from the line after "tab"; the line after it is read.
bool parse_tab(Parse &p, SessionTab *tab)
{
  if (!p.next())
    return false;
  if (is(p.line, "name", 2)) {
    if (!p.line[1].quoted || !session_name_ok(p.line[1].text))
      return false;
    tab->name = p.line[1].text;
    if (!p.next())
      return false;
  }
  long long focus = 0;
  if (!is(p.line, "focus", 2) || !read_number(p.line[1], SESSION_LEAVES_MAX - 1, &focus))
    return false;
  tab->focus = static_cast<int>(focus);
  // Nodes until the tree is whole: a split needs two parts, a leaf none.
  int open = 1, leaves = 0;
  while (open > 0) {
    if (!p.next())
      return false;
    SessionNode node = {SESSION_LEAF, 0.0, "", "", 0, 0};
    if (is(p.line, "split", 3)) {
      const std::string &how = p.line[1].text;
      if (p.line[1].quoted || (how != "h" && how != "v") || !read_share(p.line[2], &node.share))
        return false;
      node.kind = how == "h" ? SESSION_SPLIT_H : SESSION_SPLIT_V;
      open++;
    } else if (is(p.line, "leaf", 2) || is(p.line, "leaf", 5)) {
      if (!p.line[1].quoted || !session_dir_ok(p.line[1].text))
        return false;
      node.dir = p.line[1].text;
      if (p.line.size() == 5) {
        long long columns = 0, rows = 0;
        if (!read_number(p.line[2], SESSION_CELLS_MAX, &columns) || columns < 1 ||
            !read_number(p.line[3], SESSION_CELLS_MAX, &rows) || rows < 1 || !p.line[4].quoted)
          return false;
        p.text_bytes += p.line[4].text.size();
        if (p.text_bytes > SESSION_TEXT_MAX)
          return false;
        node.columns = static_cast<int>(columns);
        node.rows = static_cast<int>(rows);
        node.text = p.line[4].text;
      }
      if (++leaves > SESSION_LEAVES_MAX)
        return false;
      open--;
    } else {
      return false;
    }
    tab->nodes.push_back(std::move(node));
  }
  return tab->focus < leaves;
}

bool parse_session(Parse &p, Session *s)
{
  long long saved = 0, current = 0, zoom = 0;
  if (!p.number("saved", 1LL << 50, &saved) || !p.number("current", SESSION_TABS_MAX - 1, &current) ||
      !p.number("zoom", SESSION_ZOOM_MAX, &zoom))
    return false;
  s->saved = saved;
  s->current = static_cast<int>(current);
  s->zoom = static_cast<int>(zoom);
  for (;;) {
    if (!p.next())
      return false;
    if (is(p.line, "end", 1))
      break;
    if (!is(p.line, "tab", 1) || s->tabs.size() >= static_cast<size_t>(SESSION_TABS_MAX))
      return false;
    SessionTab tab = {"", 0, {}};
    if (!parse_tab(p, &tab))
      return false;
    s->tabs.push_back(std::move(tab));
  }
  if (!p.reader.at_end()) {
    // Whatever follows the end, whole line or not, is not ours.
    p.next();
    p.truncated = false;
    return false;
  }
  return !s->tabs.empty() && s->current < static_cast<int>(s->tabs.size());
}

} // namespace

std::string session_format_head(long long saved)
{
  return std::string(MAGIC) + std::to_string(SESSION_VERSION) + "\nsaved " +
         std::to_string(saved) + "\n";
}

std::string session_format_body(const Session &s)
{
  std::string out = "current " + std::to_string(s.current) + "\nzoom " + std::to_string(s.zoom) + "\n";
  for (const SessionTab &tab : s.tabs) {
    out += "tab\n";
    if (!tab.name.empty()) {
      out += "name ";
      append_quoted(&out, tab.name);
      out += "\n";
    }
    out += "focus " + std::to_string(tab.focus) + "\n";
    for (const SessionNode &node : tab.nodes) {
      if (node.kind != SESSION_LEAF) {
        char share[G_ASCII_DTOSTR_BUF_SIZE];
        g_ascii_formatd(share, sizeof share, "%.4f", node.share);
        out += std::string("split ") + (node.kind == SESSION_SPLIT_H ? "h " : "v ") + share + "\n";
        continue;
      }
      out += "leaf ";
      append_quoted(&out, node.dir);
      if (!node.text.empty()) {
        out += " " + std::to_string(node.columns) + " " + std::to_string(node.rows) + " ";
        append_quoted(&out, node.text);
      }
      out += "\n";
    }
  }
  return out + "end\n";
}

bool session_parse(const std::string &text, Session *s, std::string *why)
{
  *s = Session{0, 0, 0, {}};
  if (text.empty()) {
    *why = "is empty";
    return false;
  }
  if (text.size() > SESSION_FILE_MAX) {
    *why = "is larger than " + std::to_string(SESSION_FILE_MAX >> 20) + " MB";
    return false;
  }
  // The first line tells whose file it is and its version, whatever follows.
  const size_t nl = text.find('\n');
  const std::string first = text.substr(0, nl);
  const size_t magic = sizeof MAGIC - 1;
  const std::string version = first.size() > magic ? first.substr(magic) : "";
  if (nl == std::string::npos && first.size() < magic && first.compare(0, first.size(), MAGIC, first.size()) == 0) {
    *why = "is cut short";
    return false;
  }
  if (first.compare(0, magic, MAGIC) != 0 || strspn(version.c_str(), "0123456789") != version.size() ||
      (version.empty() && nl != std::string::npos)) {
    *why = "is no kavlor session";
    return false;
  }
  if (nl == std::string::npos) {
    *why = "is cut short";
    return false;
  }
  if (version != std::to_string(SESSION_VERSION)) {
    *why = "is of another version (" + version + ")";
    return false;
  }
  Parse p(text);
  p.next();
  if (parse_session(p, s))
    return true;
  *why = p.truncated ? "is cut short" : "is damaged at line " + std::to_string(p.reader.line());
  *s = Session{0, 0, 0, {}};
  return false;
}

namespace {

// C0 (but tab and line feed), DEL and C1: what a terminal would obey.
bool is_control(gunichar c)
{
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
}

} // namespace

bool session_name_ok(const std::string &name)
{
  if (name.empty() || name.size() > SESSION_NAME_MAX ||
      !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return false;
  for (const char *p = name.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (is_control(c) || c == '\t' || c == '\n')
      return false;
  }
  return true;
}

bool session_dir_ok(const std::string &dir)
{
  return dir.empty() ||
         (dir[0] == '/' && dir.size() <= SESSION_DIR_MAX && dir.find('\0') == std::string::npos);
}

std::string session_plain_text(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
  const char *p = text.data(), *end = text.data() + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      p++;  // not UTF-8: dropped, byte by byte
      continue;
    }
    const char *next = g_utf8_next_char(p);
    if (!is_control(c))
      out.append(p, next);
    p = next;
  }
  return out;
}
