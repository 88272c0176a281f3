// Every registered command must match its row in command_rows.tsv: name, JSON argument keys and
// kinds in order, injected values, inline or task, fallible or not, and owner; every row must be
// registered; and the registry lists the commands in the rows' position order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "app/studio_builder.h"

namespace velmoria {
namespace {

struct Row {
  std::string name, arguments, injected, runs, fails, owner;
  long position = -1;
};

// A name given twice is reported: the second row would be compared with nothing and could drift.
std::map<std::string, Row> load_rows(std::vector<std::string>* repeated = nullptr) {
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/tests/app/command_rows.tsv");
  std::map<std::string, Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string number;
    Row r;
    std::getline(fields, number, '\t');
    std::getline(fields, r.name, '\t');
    std::getline(fields, r.arguments, '\t');
    std::getline(fields, r.injected, '\t');
    std::getline(fields, r.runs, '\t');
    std::getline(fields, r.fails, '\t');
    std::getline(fields, r.owner, '\t');
    r.position = std::stol(number);
    if (!rows.emplace(r.name, r).second && repeated) repeated->push_back(r.name);
  }
  return rows;
}

// The row notation of an argument's type: text, bool, u32, [text], {text?}, json, Name, [Name], ...
std::string kind_of(const schema::TypeDescription& t) {
  using K = schema::TypeDescription::Kind;
  switch (t.kind) {
    case K::Primitive:
      return t.primitive == schema::Primitive::String ? "text" : std::string(schema::primitive_name(t.primitive));
    case K::List: return "[" + kind_of(t.elements[0]) + "]";
    case K::Map: {
      const auto& v = t.elements[1];
      if (v.kind == K::Nullable) return "{" + kind_of(v.elements[0]) + "?}";
      return "{" + kind_of(v) + "}";
    }
    case K::Reference: return t.name == "JsonValue" ? "json" : std::string(t.name);
    default: return "?";
  }
}

std::string describe_arguments(const CommandEntry& entry, const schema::CommandDescription& d) {
  std::string out;
  std::size_t json_index = 0;
  for (const auto& spec : entry.args()) {
    if (spec.kind != ArgKind::Json) continue;
    const auto& type = d.arguments.at(json_index++).second;
    std::string kind = spec.optional ? kind_of(type.elements.at(0)) + "?" : kind_of(type);
    if (!out.empty()) out += ' ';
    out += spec.key + ":" + kind;
  }
  return out.empty() ? "-" : out;
}

std::string describe_injected(const CommandEntry& entry) {
  std::string out;
  for (const auto& spec : entry.args()) {
    std::string item;
    if (spec.kind == ArgKind::App) item = "handle";
    else if (spec.kind == ArgKind::Window) item = "window";
    else if (spec.kind == ArgKind::State) item = std::string(spec.type);
    else continue;
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out.empty() ? "-" : out;
}

TEST(CommandRows, EachCommandHasOneRow) {
  std::vector<std::string> repeated;
  load_rows(&repeated);
  EXPECT_TRUE(repeated.empty()) << "rows given twice, first: " << repeated.front();
}

TEST(CommandRows, EveryRegisteredCommandMatchesItsRow) {
  auto rows = load_rows();
  ASSERT_EQ(rows.size(), 381u);
  auto registry = studio_builder();
  ASSERT_EQ(registry->descriptions.size(), registry->table.entries().size());
  std::size_t index = 0;
  for (const auto& entry : registry->table.entries()) {
    const auto& description = registry->descriptions[index++];
    std::string name(entry->name());
    auto row = rows.find(name);
    ASSERT_NE(row, rows.end()) << name << " is not part of the command surface";
    EXPECT_EQ(describe_arguments(*entry, description), row->second.arguments) << name;
    EXPECT_EQ(describe_injected(*entry), row->second.injected) << name;
    EXPECT_EQ(entry->runs_inline() ? "inline" : "task", row->second.runs) << name;
    EXPECT_EQ(entry->result_form() == ResultForm::Fallible ? "yes" : "no", row->second.fails) << name;
    EXPECT_EQ(std::to_string(entry->owner()), row->second.owner) << name;
    EXPECT_EQ(description.asynchronous, !entry->runs_inline()) << name;
  }
}

// The schema names arguments as the handlers declare them, in snake case; the JSON key the
// interface sends is derived from that name, so a name registered in camel case describes a
// parameter no declaration has.
TEST(CommandRows, EveryDescribedArgumentNameIsSnakeCase) {
  auto registry = studio_builder();
  for (const auto& description : registry->descriptions)
    for (const auto& [name, type] : description.arguments)
      EXPECT_TRUE(!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      })) << description.name << ": " << name;
}

TEST(CommandRows, EveryRowIsRegistered) {
  auto registry = studio_builder();
  for (const auto& [name, row] : load_rows())
    EXPECT_NE(registry->table.find(name), nullptr) << name << " has a row but is not registered";
}

// Peers and the generated client read the commands in this order; positions may skip, so the
// check is the order itself, for the table, the exported descriptions and each neighbour pair.
TEST(CommandRows, TheRegistryListsCommandsInPositionOrder) {
  auto rows = load_rows();
  std::vector<const Row*> by_position;
  for (const auto& [name, row] : rows) by_position.push_back(&row);
  std::sort(by_position.begin(), by_position.end(),
            [](const Row* a, const Row* b) { return a->position < b->position; });
  for (std::size_t i = 1; i < by_position.size(); ++i)
    ASSERT_LT(by_position[i - 1]->position, by_position[i]->position) << by_position[i]->name << " shares a position";

  auto registry = studio_builder();
  ASSERT_EQ(registry->descriptions.size(), by_position.size());
  std::size_t index = 0;
  for (const auto& entry : registry->table.entries()) {
    const Row& expected = *by_position[index];
    EXPECT_EQ(entry->name(), expected.name) << "table index " << index << ", position " << expected.position;
    EXPECT_EQ(registry->descriptions[index].name, expected.name)
        << "schema index " << index << ", position " << expected.position;
    ++index;
  }
}

}  // namespace
}  // namespace velmoria
