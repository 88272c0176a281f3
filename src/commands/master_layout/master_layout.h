// The Master board's saved widget placement, stored per scope by the runtime (which knows the
// scope from the bearer alone). A read answers null when nothing is stored and an empty list for
// an empty board; a write replaces the layout whole, so the later of two writes wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record.h"
#include "ipc/command_table.h"

namespace velmoria::commands::home {

struct LayoutInstance {
  std::string key;
  std::string widget_id;
  std::string size;

  VELMORIA_RECORD(LayoutInstance, " One widget placed on the Master board.")
  static constexpr auto fields() {
    return std::tuple{field("key", &LayoutInstance::key, " The placement's key on the board."),
                      field("widgetId", &LayoutInstance::widget_id, " Which widget is placed."),
                      field("size", &LayoutInstance::size, " The widget's size as the interface names it.")};
  }
  bool operator==(const LayoutInstance&) const = default;
};

using MasterLayout = std::optional<std::vector<LayoutInstance>>;

// The board's own scope rule: not empty, ASCII letters, digits, "-" and "_", with no length limit.
bool valid_layout_scope_id(std::string_view scope_id);

Expected<MasterLayout, IpcError> parse_get(std::uint16_t status, std::string_view text);
Expected<std::monostate, IpcError> classify_put(std::uint16_t status);

Async<Expected<MasterLayout, IpcError>> master_layout_get(std::string scope_id);
Async<Expected<std::monostate, IpcError>> master_layout_put(std::string scope_id, std::vector<LayoutInstance> layout);

void declare_master_layout_commands(CommandTable& table);

}  // namespace velmoria::commands::home
