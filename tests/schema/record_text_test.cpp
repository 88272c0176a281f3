// Writing straight to text: every value gives exactly the bytes of its tree's dump(), and a text
// that is not UTF-8 the same refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/record.h"

namespace velmoria {
namespace {

enum class Shade { Light, DeepDark };

// A type whose codec has no text writer: written through its tree.
struct Point {
  int x = 0, y = 0;
};

struct Leaf {
  std::string label;
  std::optional<double> weight;
  VELMORIA_RECORD(Leaf, "")
  static constexpr auto fields() { return std::tuple{field("label", &Leaf::label), field("weight", &Leaf::weight)}; }
};

// A new member needs its entry in fields() to be written at all, and a value in RecordsAsTheirDump
// to be compared beyond its default.
struct Everything {
  std::string text;
  bool flag = false;
  std::uint8_t small = 0;
  std::int32_t negative = 0;
  std::uint64_t big = 0;
  std::int64_t wide = 0;
  double real = 0;
  std::optional<std::string> nullable;
  std::optional<std::int32_t> omitted;
  std::optional<std::optional<std::string>> twice;
  std::vector<Leaf> leaves;
  // vector<bool> yields proxies instead of bool references, so its elements are a case of their
  // own. The map is walked in key order, `a` before `z`.
  std::map<std::string, std::vector<bool>> flags;
  Shade shade = Shade::Light;
  Json raw;
  std::monostate unit;
  Point point;
  std::vector<Point> points;
  VELMORIA_RECORD(Everything, "")
  static constexpr auto fields() {
    return std::tuple{field("text", &Everything::text),         field("flag", &Everything::flag),
                      field("small", &Everything::small),       field("negative", &Everything::negative),
                      field("big", &Everything::big),           field("wide", &Everything::wide),
                      field("real", &Everything::real),         field("nullable", &Everything::nullable),
                      optional_field("omitted", &Everything::omitted), field("twice", &Everything::twice),
                      field("leaves", &Everything::leaves),     field("flags", &Everything::flags),
                      field("shade", &Everything::shade),       field("raw", &Everything::raw),
                      field("unit", &Everything::unit),         field("point", &Everything::point),
                      field("points", &Everything::points)};
  }
};

}  // namespace

template <>
struct EnumTraits<Shade> {
  static constexpr std::string_view name = "Shade";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The quotes in the second name need escaping, so an enum name copied raw into the text would
  // differ from the dump.
  static constexpr std::array variants{EnumVariant<Shade>{Shade::Light, "light"},
                                       EnumVariant<Shade>{Shade::DeepDark, "deep \"dark\""}};
};

template <>
struct JsonCodec<Point> {
  static JsonResult<Point> read(const Json&) { return Point{}; }
  // {1, -2} becomes [1,-2]. Appending a Point to text goes through this tree, alone or inside
  // `points`.
  static Json write(const Point& p) { return Json::array({p.x, p.y}); }
};

namespace {

// The text, or the serialiser's refusal.
template <class T>
std::string text_of(const T& value) {
  try {
    // Declared inside the try, so whatever was appended before a refusal is dropped and only the
    // message is compared.
    std::string out;
    append_json_text(out, value);
    return out;
  } catch (const Json::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

// The reference side: the same value by way of its tree. The prefix must stay the same as in
// text_of, or matching refusals would compare unequal.
template <class T>
std::string dump_of(const T& value) {
  try {
    return write_json(value).dump();
  } catch (const Json::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(RecordText, StringsAsTheirDump) {
  // The explicit length 12 keeps the nul and what follows it; without it the string would end
  // after the 4 characters before the nul.
  std::vector<std::string> texts = {"", "plain", "quote \" and \\ slash /", "caf\u00e9 \U0001F9F3 \u2028 \u0085",
                                    std::string("nul \0 inside", 12), "\x7f"};
  std::string controls;
  // Bytes 0x00 to 0x1F, all 32 in one string.
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  texts.push_back(controls);
  // Not UTF-8: a lone byte, a cut sequence, a surrogate, past U+10FFFF, an overlong form.
  for (const char* bad : {"\xE9t\xE9", "ok\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\x80", "a\xF0\x9F\xA7"})
    texts.push_back(bad);
  for (const auto& t : texts) EXPECT_EQ(text_of(t), dump_of(t)) << t;
  // Equality alone would also hold if both sides accepted bad bytes, so one refusal is checked
  // outright.
  EXPECT_TRUE(text_of(std::string("\xE9")).starts_with("refused: "));
}

TEST(RecordText, NumbersAsTheirDump) {
  const double lowest = std::numeric_limits<double>::denorm_min();
  // The texts are compared, not the doubles, so NaN can match itself and a lost sign on -0.0 can
  // show.
  for (double v : {0.0, -0.0, 1.0, 2.0, -9.14, 38.7, 0.1, 1e20, 1e21, 1e-7, 123456789012345678.0, lowest,
                   std::numeric_limits<double>::max(), std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(text_of(v), dump_of(v)) << v;
  EXPECT_EQ(text_of(std::numeric_limits<std::int64_t>::min()), dump_of(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(text_of(std::numeric_limits<std::uint64_t>::max()), dump_of(std::numeric_limits<std::uint64_t>::max()));
  // Streams treat a uint8_t as a character, so the digits are checked literally.
  EXPECT_EQ(text_of(std::uint8_t{255}), "255");
  EXPECT_EQ(text_of(std::int32_t{-7}), "-7");
}

TEST(RecordText, RecordsAsTheirDump) {
  Everything e;
  EXPECT_EQ(text_of(e), dump_of(e));
  e.text = "t\n";
  e.flag = true;
  e.small = 7;
  e.negative = -3;
  e.big = std::numeric_limits<std::uint64_t>::max();
  e.wide = -1;
  e.real = 2.5;
  e.nullable = "n";
  e.omitted = 4;
  // The outer optional is set and the inner one empty, unlike the default, where the outer is
  // empty.
  e.twice = std::optional<std::string>();
  e.leaves = {{"a", std::nullopt}, {"b", 1e300}};
  e.flags = {{"z", {true, false}}, {"a", {}}};
  e.shade = Shade::DeepDark;
  e.raw = Json::parse(R"({"k":[1,2.0,"x",null,{"d":false}],"e":{}})");
  e.point = {1, -2};
  e.points = {{3, 4}, {5, 6}};
  EXPECT_EQ(text_of(e), dump_of(e));
  // A full record is followed by a default one in the same list, so state such as separators must
  // start afresh.
  EXPECT_EQ(text_of(std::vector<Everything>{e, Everything{}}), dump_of(std::vector<Everything>{e, Everything{}}));
  EXPECT_EQ(text_of(std::optional<Everything>()), "null");
  // A text deep inside that is not UTF-8 refuses the whole, with the same message.
  e.leaves[1].label = "x\xFF";
  EXPECT_EQ(text_of(e), dump_of(e));
  EXPECT_TRUE(text_of(e).starts_with("refused: "));
  // The label is mended first, so the next refusal can come only from `raw`, whose bad bytes
  // already sit in a tree.
  e.leaves[1].label = "ok";
  e.raw = Json("\xC3");
  EXPECT_EQ(text_of(e), dump_of(e));
}

}  // namespace
}  // namespace velmoria
