// The shared strict readers: signed and real numbers at their edges, and the three field
// presences in the object and array forms.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/wire_json.h"

namespace velmoria::runtime {
namespace {

// Gives one string for every outcome. The prefix tells which stage refused: "parse" for text that
// is not JSON, "error" for valid JSON that the reader does not accept.
template <class Reader>
std::string read_text(Reader reader, std::string_view json) {
  auto value = parse_wire_json(json);
  if (!value) return "parse: " + value.error().message;
  auto read = reader(*value);
  if (!read) return "error: " + read.error().message;
  return fmt::format("{}", *read);
}

TEST(WireNumbers, WholeAndRealNumbersAtTheirEdges) {
  struct Case {
    const char* reader;
    const char* json;
    std::string want;
  };
  // The i32 and i64 readers take no real number, not even 2.0, while f64 takes whole numbers too.
  // The largest unsigned 64-bit value is out of range for i64, but f64 reads it rounded to the
  // nearest double.
  const Case cases[] = {
      {"i32", "2147483647", "2147483647"},
      {"i32", "-2147483648", "-2147483648"},
      {"i32", "2147483648", "error: invalid value: integer `2147483648`, expected i32"},
      {"i32", "-2147483649", "error: invalid value: integer `-2147483649`, expected i32"},
      {"i32", "1.5", "error: invalid type: expected i32"},
      {"i32", "\"1\"", "error: invalid type: expected i32"},
      {"i64", "9223372036854775807", "9223372036854775807"},
      {"i64", "-9223372036854775808", "-9223372036854775808"},
      {"i64", "9223372036854775808", "error: invalid value: integer out of range for i64"},
      {"i64", "18446744073709551615", "error: invalid value: integer out of range for i64"},
      {"i64", "2.0", "error: invalid type: expected i64"},
      {"i64", "null", "error: invalid type: expected i64"},
      {"f64", "1.25", "1.25"},
      {"f64", "-3", "-3"},
      {"f64", "18446744073709551615", "1.8446744073709552e+19"},
      {"f64", "true", "error: invalid type: expected f64"},
      {"f64", "\"2.5\"", "error: invalid type: expected f64"},
  };
  for (const auto& c : cases) {
    // Stays empty if a row names no known reader, which then fails the comparison, as no row
    // expects an empty string.
    std::string got;
    if (std::string_view(c.reader) == "i32") got = read_text(read_wire_i32, c.json);
    if (std::string_view(c.reader) == "i64") got = read_text(read_wire_i64, c.json);
    if (std::string_view(c.reader) == "f64") got = read_text(read_wire_f64, c.json);
    EXPECT_EQ(got, c.want) << c.reader << " " << c.json;
  }
}

struct Sample {
  std::string name;
  std::optional<std::string> note;
  // A default that none of the inputs contains, so -1 in a result shows that the field was left
  // out and not read.
  std::int64_t count = -1;
};

// The order of this list is also the order of the array form: ["a","n",3] fills name, note and
// count by position.
const std::vector<WireField<Sample>>& sample_fields() {
  using wire_fields::defaulted;
  using wire_fields::optional;
  using wire_fields::required;
  // Built once on the first call and kept for the whole run, so the returned reference stays
  // valid.
  static const std::vector<WireField<Sample>> fields{
      required("name", &Sample::name, read_wire_string),
      optional("note", &Sample::note, read_wire_optional_string),
      defaulted("count", &Sample::count, read_wire_i64),
  };
  return fields;
}

std::string read_sample(std::string_view json) {
  auto value = parse_wire_json(json);
  if (!value) return "parse: " + value.error().message;
  auto read = read_wire_record<Sample>(*value, "Sample", sample_fields());
  if (!read) return "error: " + read.error().message;
  return fmt::format("{}|{}|{}", read->name, read->note.value_or("<none>"), read->count);
}

TEST(WireFields, PresenceDecidesWhatMayBeLeftOutInEachForm) {
  struct Case {
    const char* json;
    std::string want;
  };
  // The object form may leave out both the optional and the defaulted field. The array form may
  // leave out only the defaulted one at its end: ["a"] is refused because note still needs its
  // place, while ["a","n"] leaves count at -1. A defaulted field may be absent but not null.
  const Case cases[] = {
      {R"({"name":"a","note":"n","count":3})", "a|n|3"},
      {R"({"name":"a"})", "a|<none>|-1"},
      {R"({"note":"n"})", "error: missing field `name`"},
      {R"({"name":"a","note":null})", "a|<none>|-1"},
      {R"({"name":"a","count":null})", "error: field `count`: invalid type: expected i64"},
      {R"({"name":"a","name":"b"})", "error: duplicate field `name`"},
      {R"(["a","n",3])", "a|n|3"},
      {R"(["a","n"])", "a|n|-1"},
      {R"(["a"])", "error: invalid length for Sample"},
      {R"(["a","n",3,4])", "error: invalid length for Sample"},
      {R"("a")", "error: expected Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_sample(c.json), c.want) << c.json;
}

// A text that is not JSON reads as the reader's own sentence, never the JSON library's message; where
// the parser stopped stays in the offset for callers that point at it.
TEST(WireText, UnreadableTextIsOurOwnSentence) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
    // Counted from 1. Text that is cut off reports one past its end: the 15 characters of the cut
    // string give 16. Otherwise it is the character where reading stopped, such as the bracket at
    // 9 after the complete object, or the last digit at 10 of the number that is too large.
    std::optional<std::size_t> offset;
  };
  const std::string cut = "the reply was cut off or could not be read";
  const Case cases[] = {
      {"empty", "", cut, 1},
      {"cut mid-object", R"({"tenant_id":"t","events":[)", cut, 28},
      {"cut mid-string", R"({"tenant_id":"t)", cut, 16},
      {"a page instead", "<html><body>500</body></html>", cut, 1},
      {"trailing value", R"({"a":1} [])", cut, 9},
      {"number past a double", R"({"n":1e999})", "the reply holds a number too large to read", 10},
  };
  for (const auto& c : cases) {
    auto value = parse_wire_json(c.text);
    // Has to stop the test, since the checks below read the error, which exists only when parsing
    // failed.
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().message, c.message) << c.name;
    EXPECT_EQ(value.error().offset, c.offset) << c.name;
    EXPECT_EQ(value.error().message.find("json.exception"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace velmoria::runtime
