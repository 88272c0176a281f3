// The export order of a command table: the named commands first, in the given order, then the
// others as they were declared.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ipc/command_table.h"

namespace velmoria {
namespace {

int answer() { return 1; }

std::vector<std::string> names_of(const CommandTable& table) {
  std::vector<std::string> out;
  for (const auto& entry : table.entries()) out.emplace_back(entry->name());
  return out;
}

TEST(CommandOrder, NamedCommandsLeadAndTheRestKeepTheirDeclaredOrder) {
  CommandTable table;
  for (const char* name : {"e", "d", "c", "b", "a"}) table.add(name, &answer);
  constexpr std::array<std::string_view, 3> order{"b", "gone", "d"};
  table.order_by(order);
  EXPECT_EQ(names_of(table), (std::vector<std::string>{"b", "d", "e", "c", "a"}));
  // Lookup by name still finds every entry after the move.
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->name(), name);
  }
}

TEST(CommandOrder, AnEmptyOrderLeavesTheDeclaredOrder) {
  CommandTable table;
  for (const char* name : {"z", "m", "a"}) table.add(name, &answer);
  table.order_by({});
  EXPECT_EQ(names_of(table), (std::vector<std::string>{"z", "m", "a"}));
}

}  // namespace
}  // namespace velmoria
