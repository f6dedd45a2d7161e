// SPDX-License-Identifier: GPL-2.0-or-later
// The session file as text: what a restart rebuilds, written and read
// back with every check a file from outside needs. No toolkit here, so the
// reader can be tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int SESSION_VERSION = 1;
// Beyond these the file is not one of ours: refused whole.
constexpr size_t SESSION_FILE_MAX = 8u << 20;
constexpr int SESSION_TABS_MAX = 1000;
constexpr int SESSION_LEAVES_MAX = 256;   // panes of one tab
constexpr size_t SESSION_NAME_MAX = 1024; // bytes of a tab's name
constexpr size_t SESSION_DIR_MAX = 4095;  // bytes of a directory, as PATH_MAX allows
constexpr long long SESSION_ZOOM_MAX = 1 << 20;
constexpr long long SESSION_CELLS_MAX = 4096;  // columns or rows of a terminal
// What the scrollback of all terminals together may take, which leaves
// the file room for everything else.
constexpr size_t SESSION_TEXT_MAX = 3u << 20;

enum SessionNodeKind { SESSION_LEAF, SESSION_SPLIT_H, SESSION_SPLIT_V };

struct SessionNode {
  SessionNodeKind kind;
  double share;      // of a split: its first part's share
  std::string dir;   // of a leaf: where its shell was; "" when not known
  std::string text;  // of a leaf: the last lines it showed, plain
  int columns, rows; // of a leaf with text: its size, where those lines wrapped
};

struct SessionTab {
  std::string name;  // the name the user gave; "" when it follows its titles
  int focus;         // the focused pane, counted in leaf order
  std::vector<SessionNode> nodes;  // pre-order: each split, its first part, its second
};

struct Session {
  long long saved;   // seconds since the epoch
  int current;       // the current tab
  int zoom;          // the zoomed font's size in Pango units; 0: the configured font
  std::vector<SessionTab> tabs;
};

// The file's first two lines and the rest apart: a body that did not
// change needs no new file.
std::string session_format_head(long long saved);
std::string session_format_body(const Session &s);
// False with the reason, worded to follow "the session file '...'", in
// `why` when the text is not a whole session of this version.
bool session_parse(const std::string &text, Session *s, std::string *why);

// What a name and a directory must be to be saved and to be read back.
bool session_name_ok(const std::string &name);
bool session_dir_ok(const std::string &dir);
// The text as plain lines: valid UTF-8 without control characters (C0,
// DEL, C1) but line feeds and tabs, so that it can only ever show as text.
std::string session_plain_text(const std::string &text);
