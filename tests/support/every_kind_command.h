// A command whose arguments cover every kind the argument readers know (text, boolean, each integer
// width, float, list, maps, any JSON, a record, a list of records, an enumeration, an optional), for
// the hostile-payload tests and the dispatch fuzzer. Its body only counts that it ran.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ipc/command_table.h"

namespace velmoria::testing {

enum class EveryKindMode { On, Off };

struct EveryKindItem {
  std::string name;
  std::optional<std::uint32_t> count;
  VELMORIA_RECORD(EveryKindItem, "")
  static constexpr auto fields() {
    return std::tuple{field("name", &EveryKindItem::name), optional_field("count", &EveryKindItem::count)};
  }
};

}  // namespace velmoria::testing

template <>
struct velmoria::EnumTraits<velmoria::testing::EveryKindMode> {
  using Mode = velmoria::testing::EveryKindMode;
  static constexpr std::string_view name = "Mode";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<Mode>{Mode::On, "on"}, EnumVariant<Mode>{Mode::Off, "off"}};
};

namespace velmoria::testing {

inline constexpr std::string_view kEveryKindCommand = "every_kind";

// How many times the body has run, over the whole process.
inline std::atomic<int> every_kind_runs{0};

inline Expected<bool, IpcError> every_kind(std::string, bool, std::uint32_t, std::uint64_t, std::int32_t, double,
                                           std::vector<std::string>, std::map<std::string, std::string>,
                                           std::map<std::string, std::optional<std::string>>, Json, EveryKindItem,
                                           std::vector<EveryKindItem>, EveryKindMode, std::optional<std::uint32_t>) {
  ++every_kind_runs;
  return true;
}

inline CommandEntry& declare_every_kind(CommandTable& table) {
  return table.add(kEveryKindCommand, &every_kind,
                   {"text", "flag", "small", "big", "signed", "real", "list", "map", "nullable_map", "any", "item",
                    "items", "mode", "maybe"});
}

// A payload every reader accepts.
inline Json every_kind_valid_payload() {
  return Json::parse(R"({"text":"t","flag":true,"small":1,"big":2,"signed":-3,"real":1.5,"list":["a"],
    "map":{"k":"v"},"nullableMap":{"k":null},"any":[1],"item":{"name":"n"},"items":[{"name":"m","count":2}],
    "mode":"on"})");
}

}  // namespace velmoria::testing
