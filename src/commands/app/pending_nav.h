// The newest allowed deep-link navigation, kept until the interface confirms it. The router
// publishes every navigation here as well as emitting it, so an interface that mounts later still
// finds it. Generations keep an old acknowledgement from clearing a newer navigation.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/record.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct PendingDeepLinkNavEntry {
  std::string generation;  // decimal, never "0"
  std::string path;        // "/" + the link's path, "?" + its query when it had one
  VELMORIA_RECORD(PendingDeepLinkNavEntry, " A deep-link navigation waiting for the interface to confirm it.")
  static constexpr auto fields() {
    return std::tuple{field("generation", &PendingDeepLinkNavEntry::generation, " Identifies this routing: the decimal text of a counter that the handler increases for every deep\n"
                        " link it routes."),
                      field("path", &PendingDeepLinkNavEntry::path, " The allowed in-application path to navigate to.")};
  }
  bool operator==(const PendingDeepLinkNavEntry&) const = default;
};

class PendingDeepLinkNav {
 public:
  static constexpr std::string_view state_name = "PendingDeepLinkNav";

  // Makes `target` the pending navigation under a new generation and answers that generation.
  std::string publish(std::string target);
  std::optional<PendingDeepLinkNavEntry> peek() const;
  // Clears the pending navigation when its generation is exactly `generation`.
  bool acknowledge(const std::string& generation);

  // Tests only: continue counting from `last`.
  void set_last_generation_for_tests(std::uint64_t last);

 private:
  mutable std::mutex mutex_;
  std::optional<PendingDeepLinkNavEntry> pending_;
  std::uint64_t last_generation_ = 0;
};

Expected<std::optional<PendingDeepLinkNavEntry>, std::string> peek_pending_deep_link_nav(State<PendingDeepLinkNav> nav);
Expected<bool, std::string> acknowledge_pending_deep_link_nav(std::string generation, State<PendingDeepLinkNav> nav);

void declare_pending_nav_commands(CommandTable& table);

}  // namespace velmoria::commands
