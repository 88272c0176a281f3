// The restricted front-matter reader: what it accepts, what it skips and which refusal each
// broken header gets.
#include "commands/trips/frontmatter.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velmoria::trips {
namespace {

// Only a key named here is read as a list of items; a block under another key, such as extra
// below, is skipped.
constexpr std::string_view kSegments[] = {"segments"};

DocResult<Entries> parse(std::string_view text) { return parse_frontmatter(text, kSegments); }

// No value stands both for a header that was refused and for a title that is absent or null. The
// refusal test calls parse itself because it needs the error.
std::optional<std::string> title_of(std::string_view text) {
  auto e = parse(text);
  if (!e) return std::nullopt;
  return scalar(*e, "title");
}

// NoFrontMatter means that the fences were not found: the opening one must be the very first text,
// and a closing one must follow. Once both are there, a bad line between them is Malformed. A
// second segments list is refused, although a repeated plain key is allowed.
TEST(FrontMatter, Refusals) {
  struct Case {
    std::string text;
    TripDocErrorKind kind;
  } cases[] = {
      {"\n---\ntitle: a\n---\n", TripDocErrorKind::NoFrontMatter},
      {" ---\ntitle: a\n---\n", TripDocErrorKind::NoFrontMatter},
      {"---\ntitle: a\n", TripDocErrorKind::NoFrontMatter},
      {"no fence at all", TripDocErrorKind::NoFrontMatter},
      {"", TripDocErrorKind::NoFrontMatter},
      {"---\n title: a\n---\n", TripDocErrorKind::Malformed},
      {"---\nmy title: a\n---\n", TripDocErrorKind::Malformed},
      {"---\ntitle:a\n---\n", TripDocErrorKind::Malformed},
      {"---\n\ttitle: a\n---\n", TripDocErrorKind::Malformed},
      {"---\ntitle: 'a' b\n---\n", TripDocErrorKind::Malformed},
      {"---\ntitle: 'never closed\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- city: a\n    - city: b\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n-city: a\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- companions: [a,,b]\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- companions: [a:b]\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- companions: ['a]\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- companions: [a] # no\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- companions:\n    -\n---\n", TripDocErrorKind::Malformed},
      {"---\nsegments:\n- city: a\nsegments:\n- city: b\n---\n", TripDocErrorKind::Malformed},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // Stops here on a wrong success, since there would be no error to read on the next line.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
  }
}

// Inside double quotes a backslash is dropped and the next character kept, so \t gives the letter
// t and not a tab; inside single quotes the backslash stays and a doubled quote gives one. A
// comment is cut off after a closing quote but kept as part of a plain value. When a key is
// repeated the last scalar wins, even a null, while a nested block does not replace an earlier
// value.
TEST(FrontMatter, ScalarsAndQuoting) {
  struct Case {
    std::string text;
    // A bare ~ or null, or a quoted blank, gives no value; a quoted 'null' and a capitalized Null
    // are ordinary text. In the value over three lines, the two spaces after "one" stay and each
    // line break with its indent becomes one space, hence three spaces before "two".
    std::optional<std::string> title;
  } cases[] = {
      {"\xEF\xBB\xBF---\ntitle: Bali\n---\n", "Bali"},
      {"---   \r\ntitle: Bali\r\n...\r\n", "Bali"},
      {"---\ntitle: \"say \\\"hi\\\" \\t\"\n---\n", "say \"hi\" t"},
      {"---\ntitle: 'O''Brien'\n---\n", "O'Brien"},
      {"---\ntitle: 'a\\b' # comment\n---\n", "a\\b"},
      {"---\ntitle: plain # kept\n---\n", "plain # kept"},
      {"---\ntitle: ~\n---\n", std::nullopt},
      {"---\ntitle: null\n---\n", std::nullopt},
      {"---\ntitle: 'null'\n---\n", "null"},
      {"---\ntitle: Null\n---\n", "Null"},
      {"---\ntitle: '   '\n---\n", std::nullopt},
      {"---\ntitle: 'one  \n   two\n three'\n---\n", "one   two three"},
      {"---\ntitle: [a, b]\n---\n", "[a, b]"},
      {"---\ntitle: first\ntitle: second\n---\n", "second"},
      {"---\ntitle: first\ntitle: null\n---\n", std::nullopt},
      {"---\ntitle: first\ntitle:\n  nested: x\n---\n", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.text), c.title) << c.text;
}

TEST(FrontMatter, EmptyHeaderAndSkippedBlocks) {
  // A header with nothing in it is valid and gives no entries, and the text after the closing
  // fence is not read.
  auto empty = parse("---\n---\nbody");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A dash line at the margin still belongs to the skipped block.
  auto skipped = parse("---\n-key_1: v\nextra:\n  a: b\n  - c\n- d\n-not_a_key: w\ntitle: T\n---\n");
  ASSERT_TRUE(skipped) << static_cast<int>(skipped.error().kind);
  // The three entries are -key_1, extra and title. The first is a key because no block is open
  // before it, while -not_a_key comes after extra and is swallowed by its block.
  ASSERT_EQ(skipped->size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Nested>((*skipped)[1].second));
  EXPECT_EQ(scalar(*skipped, "-not_a_key"), std::nullopt);
  EXPECT_EQ(scalar(*skipped, "-key_1"), "v");
  EXPECT_EQ(scalar(*skipped, "title"), "T");
  // A declared key followed by a comment is a scalar, so the sequence is absent.
  auto commented = parse("---\nsegments: # none\n---\n");
  ASSERT_TRUE(commented);
  EXPECT_EQ(sequence(*commented, "segments"), nullptr);
}

TEST(FrontMatter, ItemsAndTheirValues) {
  // The country line is indented deeper than its neighbours and its quoted value runs over two
  // lines, yet it belongs to the first item. The lone dash makes an item of its own, and title,
  // back at the margin, ends the list.
  auto r = parse(
      "---\nsegments:\n"
      "  - city: Ubud\n"
      "    # a comment\n"
      "      country: 'Indo\n"
      "        nesia'\n"
      "    companions: [Ana, 'Bo b', \"\"]\n"
      "    tags:\n"
      "      - one\n"
      "      - 'two'\n"
      "    note:\n"
      "  -\n"
      "  - city: ~\n"
      "title: after\n---\n");
  ASSERT_TRUE(r) << static_cast<int>(r.error().kind);
  const auto* items = sequence(*r, "segments");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 3u);
  const auto& first = (*items)[0];
  EXPECT_EQ(item_scalar(first, "city").value(), "Ubud");
  EXPECT_EQ(item_scalar(first, "country").value(), "Indo nesia");
  // Fields keep the order of the text, so index 2 is companions and index 3 is tags. The quoted ""
  // stays as an empty element, while an empty place between two commas is refused.
  EXPECT_EQ(std::get<TextList>(first[2].second), (TextList{"Ana", "Bo b", ""}));
  // Asking for a list as a scalar is an error that names the field, so it cannot be mistaken for a
  // field that is missing.
  EXPECT_EQ(item_scalar(first, "companions").error(), TripDocError::bad_value("companions"));
  EXPECT_EQ(std::get<TextList>(first[3].second), (TextList{"one", "two"}));
  // A key with nothing after it is present but has no value, which is not an error.
  EXPECT_EQ(item_scalar(first, "note").value(), std::nullopt);
  EXPECT_TRUE((*items)[1].empty());
  EXPECT_EQ(item_scalar((*items)[2], "city").value(), std::nullopt);
  EXPECT_EQ(scalar(*r, "title"), "after");
  auto empty_list = parse("---\nsegments:\n- companions: []\n---\n");
  ASSERT_TRUE(empty_list);
  EXPECT_TRUE(std::get<TextList>((*sequence(*empty_list, "segments"))[0][0].second).empty());
}

// Each limit is tested on both sides or just past it: 512 items pass and 513 are TooMany, and
// 20000 lines between the fences pass while 20001 are Malformed.
TEST(FrontMatter, Limits) {
  auto items = [](int n) {
    std::string text = "---\nsegments:\n";
    // Each item takes one line, so 513 items stay far below the limit on lines and only the limit
    // on items can refuse them.
    for (int i = 0; i < n; ++i) text += fmt::format("- city: c{}\n", i);
    return text + "---\n";
  };
  EXPECT_TRUE(parse(items(512)));
  EXPECT_EQ(parse(items(513)).error().kind, TripDocErrorKind::TooMany);
  auto lines = [](int n) {
    std::string text = "---\n";
    for (int i = 0; i < n; ++i) text += "# c\n";
    return text + "---\n";
  };
  EXPECT_TRUE(parse(lines(20000)));
  EXPECT_EQ(parse(lines(20001)).error().kind, TripDocErrorKind::Malformed);
  std::string list = "[";
  // The first element gets no comma before it, so the text has 513 elements and no empty one that
  // would be refused for another reason.
  for (int i = 0; i < 513; ++i) list += (i ? ",x" : "x");
  // A list inside an item that is too long is Malformed, unlike too many items, which have an
  // error kind of their own.
  EXPECT_EQ(parse("---\nsegments:\n- companions: " + list + "]\n---\n").error().kind, TripDocErrorKind::Malformed);
}

// The text is split at commas, each part is trimmed and empty parts are dropped; if nothing is
// left there is no value rather than an empty list. The no-break space after "Bo" is trimmed as
// well, so the trimming is not limited to ASCII.
TEST(FrontMatter, Companions) {
  EXPECT_EQ(parse_companions(std::string(" , ,")), std::nullopt);
  EXPECT_EQ(parse_companions(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_companions(std::string(" Ana ,, Bo\u00A0")), (std::vector<std::string>{"Ana", "Bo"}));
}

}  // namespace
}  // namespace velmoria::trips
