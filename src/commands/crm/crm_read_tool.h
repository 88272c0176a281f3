// `crm_read`: the sales agent reads the workspace's CRM as stored now. It only reads, through the
// run's CrmBackend. Words on a card that no member wrote (a public form, a synced mail or call)
// reach the model only as a quotation that passed the injection scan on the member's own Claude;
// otherwise they are withheld with a reason, and on a page the runtime does not mark, every card's
// notes, summaries and next steps are left out.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool.h"
#include "commands/crm/client_screening.h"
#include "core/json.h"

namespace velmoria::commands::crm {

class CrmBackend;

inline constexpr std::size_t kDealNotesChars = 800;
inline constexpr std::size_t kCardChars = 2000;
inline constexpr std::size_t kScansPerRead = 6;
inline constexpr std::size_t kKnownLimit = 4096;

enum class Verdict : std::uint8_t { Clean, Flagged, ScanFailed, NotScanned };
std::string_view withheld_reason(Verdict verdict);

// The process's verdicts by text digest; emptied when it passes kKnownLimit entries.
void forget_known_verdicts();
std::size_t known_verdicts();

// The history answer screened: outside cards quoted or withheld, plain cards' notes cut, or with
// an unmarked page every card's notes, summaries and next steps left out. `log` gets the line of a
// scan that failed twice.
Expected<std::string, agent::ToolError> screen_card(std::string_view answer, const ScanTurn& scan_turn,
                                                     const std::function<void(std::string_view)>& log);

// Every object of the value with its keys in byte order.
Json sorted_keys(Json value);

class CrmRead final : public agent::Tool {
 public:
  explicit CrmRead(std::shared_ptr<const CrmBackend> backend) : backend_(std::move(backend)) {}
  agent::ToolSpec spec() const override;
  Expected<std::string, agent::ToolError> run(const Json& input, const agent::ToolContext& context) const override;

 private:
  std::shared_ptr<const CrmBackend> backend_;
};

}  // namespace velmoria::commands::crm
