// SPDX-License-Identifier: GPL-2.0-or-later
// The session file as text: what is written reads back the same, and
// every file that is not a whole session of this version is refused with
// its reason, whatever it holds.
#include <gtest/gtest.h>

#include "session/format.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char HEAD[] = "kavlor session 1\nsaved 1700000000\n";

// Two tabs: a named one, and one split three ways whose panes hold the
// characters the format has to escape.
Session sample()
{
  Session s = {1700000000, 1, 12 * 1024, {}};
  s.tabs.push_back({"build \"all\" \\ ✓", 0, {{SESSION_LEAF, 0.0, "/home/me/src dir", "", 0, 0}}});
  SessionTab split = {"", 2, {}};
  // The split tab is read as a prefix tree: each split is followed by its two subtrees. Here the
  // first child of the H split is a leaf, and its second is the V split with two leaves. Texts and
  // directories hold quotes, backslashes, newlines and tabs that must survive escaping.
  split.nodes = {
    {SESSION_SPLIT_H, 0.25, "", "", 0, 0},
    {SESSION_LEAF, 0.0, "/tmp/with\nline feed", "$ echo \"hi\"\nhi\tthere\\\n", 120, 40},
    {SESSION_SPLIT_V, 0.75, "", "", 0, 0},
    {SESSION_LEAF, 0.0, "", "", 0, 0},
    {SESSION_LEAF, 0.0, "/ünïcode/\x7f", "x", 1, 1},
  };
  s.tabs.push_back(split);
  return s;
}

void expect_same(const Session &a, const Session &b)
{
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_EQ(a.current, b.current);
  EXPECT_EQ(a.zoom, b.zoom);
  ASSERT_EQ(a.tabs.size(), b.tabs.size());
  for (size_t t = 0; t < a.tabs.size(); t++) {
    SCOPED_TRACE(t);
    EXPECT_EQ(a.tabs[t].name, b.tabs[t].name);
    EXPECT_EQ(a.tabs[t].focus, b.tabs[t].focus);
    ASSERT_EQ(a.tabs[t].nodes.size(), b.tabs[t].nodes.size());
    for (size_t n = 0; n < a.tabs[t].nodes.size(); n++) {
      const SessionNode &x = a.tabs[t].nodes[n], &y = b.tabs[t].nodes[n];
      SCOPED_TRACE(n);
      EXPECT_EQ(x.kind, y.kind);
      // The share passes through text, so it is compared within 1e-4 rather than exactly.
      EXPECT_NEAR(x.share, y.share, 1e-4);
      EXPECT_EQ(x.dir, y.dir);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.columns, y.columns);
      EXPECT_EQ(x.rows, y.rows);
    }
  }
}

std::string file_of(const Session &s)
{
  // A whole file is the head, built from the saved time alone, followed by the body.
  return session_format_head(s.saved) + session_format_body(s);
}

} // namespace

TEST(SessionFormat, WhatIsWrittenReadsBackTheSame)
{
  const Session s = sample();
  const std::string text = file_of(s);
  // One record a line, whatever the texts hold.
  EXPECT_EQ(text.rfind("\nend\n"), text.size() - 5);
  // The count works out as 2 head lines, current and zoom, 4 lines for the named tab (tab, name,
  // focus, leaf), 7 for the split tab, which has no name line, and end: 16. That total shows no
  // newline inside a text was written raw.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
  Session back;
  std::string why;
  ASSERT_TRUE(session_parse(text, &back, &why)) << why << "\n" << text;
  expect_same(s, back);
  // And again: the reading keeps everything the writing needs.
  EXPECT_EQ(file_of(back), text);
}

TEST(SessionFormat, AMinimalFileReads)
{
  Session s;
  std::string why;
  // The name line is optional, and an empty leaf directory is accepted.
  ASSERT_TRUE(session_parse(std::string(HEAD) + "current 0\nzoom 0\ntab\nfocus 0\nleaf \"\"\nend\n",
                            &s, &why)) << why;
  ASSERT_EQ(s.tabs.size(), 1u);
  EXPECT_EQ(s.tabs[0].nodes.size(), 1u);
  EXPECT_EQ(s.tabs[0].name, "");
  EXPECT_EQ(s.tabs[0].nodes[0].dir, "");
}

// Each file that is not a whole session: refused, with the reason a user
// reads after "the session file '...'".
TEST(SessionFormat, BadFilesAreRefusedWithTheirReason)
{
  const std::string good = file_of(sample());
  const std::string body = "current 0\nzoom 0\ntab\nfocus 0\n";
  struct Case { std::string text; const char *why; };
  const std::vector<Case> cases = {
    {"", "is empty"},
    {good.substr(0, good.size() - 1), "is cut short"},
    {good.substr(0, good.size() - 4), "is cut short"},
    {good.substr(0, good.size() / 2), ""},
    {good.substr(0, 10), "is cut short"},
    {"kavlor session 1", "is cut short"},
    {"kavlor session 2\nanything at all", "is of another version (2)"},
    {"kavlor session 10\n", "is of another version (10)"},
    {"kavlor session 1.1\n", "is no kavlor session"},
    {"kavlor session \n", "is no kavlor session"},
    {"KAVLOR session 1\n", "is no kavlor session"},
    {"\x7f" "ELF\x02\x01\x01", "is no kavlor session"},
    {std::string(SESSION_FILE_MAX + 1, 'x'), "is larger than 8 MB"},
    {good + "tab\n", "is damaged at line 17"},
    {good + "\n", "is damaged at line 17"},
    {good + "x", "is damaged at line 17"},
    // Lines out of order, unknown or malformed.
    {std::string(HEAD) + "zoom 0\ncurrent 0\n", "is damaged at line 3"},
    {std::string(HEAD) + "current 0\nzoom 0\nend\n", "is damaged at line 5"},  // no tab
    {std::string(HEAD) + "current 1\nzoom 0\ntab\nfocus 0\nleaf \"\"\nend\n", "is damaged at line 8"},
    {std::string(HEAD) + "current -1\nzoom 0\n", "is damaged at line 3"},
    {std::string(HEAD) + "current 0\nzoom 99999999999\n", "is damaged at line 4"},
    {std::string(HEAD) + "current  0\n", "is damaged at line 3"},
    {std::string(HEAD) + "current 0 \n", "is damaged at line 3"},
    {std::string(HEAD) + body + "leaf \"/a\"\nleaf \"/b\"\nend\n", "is damaged at line 8"},
    {std::string(HEAD) + body + "pane \"/a\"\nend\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "split h 0.5\nleaf \"/a\"\nend\n", "is damaged at line 9"},
    {std::string(HEAD) + body + "split x 0.5\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "split h 1.5\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "split h nan\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "split h -0.1\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "split h 0.5x\n", "is damaged at line 7"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nfocus 1\nleaf \"/a\"\nend\n", "is damaged at line 7"},
    // Texts: quoted, escaped, bounded and checked.
    {std::string(HEAD) + body + "leaf /a\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"relative\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\\x00b\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\\q\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\\x4\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\tb\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\"\"b\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/" + std::string(SESSION_DIR_MAX, 'd') + "\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\" \"text\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\" 0 24 \"text\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\" 80 5000 \"text\"\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\" 80 24 text\n", "is damaged at line 7"},
    {std::string(HEAD) + body + "leaf \"/a\" 80 24 \"" + std::string(SESSION_TEXT_MAX + 1, 't') +
         "\"\nend\n", "is damaged at line 7"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname \"\"\n", "is damaged at line 6"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname \"a\\x1bb\"\n", "is damaged at line 6"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname \"a\\nb\"\n", "is damaged at line 6"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname \"\xc2\x9b" "31m\"\n", "is damaged at line 6"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname \"\xff\xfe\"\n", "is damaged at line 6"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname \"" + std::string(SESSION_NAME_MAX + 1, 'n') +
         "\"\n", "is damaged at line 6"},
    {std::string(HEAD) + "current 0\nzoom 0\ntab\nname noquotes\n", "is damaged at line 6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    Session s;
    std::string why;
    // Every refusal must also leave tabs empty, so a caller never sees a half-read session.
    EXPECT_FALSE(session_parse(c.text, &s, &why));
    if (c.why[0])
      EXPECT_EQ(why, c.why);
    else
      EXPECT_FALSE(why.empty());
    EXPECT_TRUE(s.tabs.empty());
  }
}

TEST(SessionFormat, TabsAndPanesAreBounded)
{
  std::string many = std::string(HEAD) + "current 0\nzoom 0\n";
  for (int i = 0; i <= SESSION_TABS_MAX; i++)
    many += "tab\nfocus 0\nleaf \"/\"\n";
  Session s;
  std::string why;
  EXPECT_FALSE(session_parse(many + "end\n", &s, &why));
  EXPECT_EQ(why, "is damaged at line " + std::to_string(5 + 3 * SESSION_TABS_MAX));

  std::string panes = std::string(HEAD) + "current 0\nzoom 0\ntab\nfocus 0\n";
  for (int i = 0; i < SESSION_LEAVES_MAX; i++)
    panes += "split h 0.5\nleaf \"/\"\n";
  EXPECT_FALSE(session_parse(panes + "leaf \"/\"\nend\n", &s, &why));
  EXPECT_EQ(why, "is damaged at line " + std::to_string(7 + 2 * SESSION_LEAVES_MAX));
}

TEST(SessionFormat, NamesAndDirectories)
{
  for (const char *name : {"a", "build ✓", "with \"quotes\" and \\", "x y"})
    EXPECT_TRUE(session_name_ok(name)) << name;
  // Names must be non-empty, free of control bytes and NUL, valid and whole UTF-8, and at most
  // SESSION_NAME_MAX bytes; the test just above shows that exactly the limit passes.
  for (const std::string &name : {std::string(""), std::string("a\tb"), std::string("a\nb"),
                                 std::string("\x1b[2J"), std::string("\xc2\x9b"), std::string("\x7f"),
                                 std::string("\xe2\x82"), std::string(SESSION_NAME_MAX + 1, 'n'),
                                 std::string("a\0b", 3)})
    EXPECT_FALSE(session_name_ok(name)) << name;
  EXPECT_TRUE(session_name_ok(std::string(SESSION_NAME_MAX, 'n')));
  for (const char *dir : {"", "/", "/home/me", "/with space/and\"quote", "/a\nb"})
    EXPECT_TRUE(session_dir_ok(dir)) << dir;
  // A directory may be empty or absolute, and may hold a newline, since it is written escaped. The
  // last case is "/" plus SESSION_DIR_MAX bytes, one byte too long.
  for (const std::string &dir : {std::string("relative"), std::string("~/x"), std::string("/a\0b", 4),
                                "/" + std::string(SESSION_DIR_MAX, 'd')})
    EXPECT_FALSE(session_dir_ok(dir)) << dir;
}

// Restored text can only show as text: nothing a terminal would obey.
TEST(SessionFormat, PlainTextKeepsOnlyText)
{
  struct Case { std::string in, out; };
  // Newlines, tabs and printable multibyte characters are kept. Other control bytes, DEL and
  // invalid or cut-off UTF-8 are dropped, while the printable bytes after an escape byte stay as
  // plain text, as "[31mred[0m" shows.
  const std::vector<Case> cases = {
    {"plain\nlines\tand tabs", "plain\nlines\tand tabs"},
    {"\x1b[31mred\x1b[0m", "[31mred[0m"},
    {"bell\a back\b cr\r ff\f nul" + std::string(1, '\0') + ".", "bell back cr ff nul."},
    {"del\x7f c1 csi \xc2\x9b" "2J osc \xc2\x9d" "0;x\xc2\x9c", "del c1 csi 2J osc 0;x"},
    {"bad \xff\xfe utf8 \xe2\x82 cut", "bad  utf8  cut"},
    {"ünïcode ✓ 漢字 \xc2\xa0nbsp", "ünïcode ✓ 漢字 \xc2\xa0nbsp"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(session_plain_text(c.in), c.out) << c.in;
}
