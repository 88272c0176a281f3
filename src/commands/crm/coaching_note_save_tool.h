// `crm_coaching_note_save`: the sales agent keeps, on a deal, the one or two coaching notes it gave
// on a client conversation this chat read. Only the seller's own words may stand in quotation
// marks and nothing of the conversation is saved; the note id comes from the content alone, so a
// retried save is recognised by the runtime and answered as already saved.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool.h"

namespace velmoria::commands::crm {

class CrmBackend;
class ReadRecord;

// The quoted passages of a text, in order: each trimmed, empty ones dropped; a passage still open
// at the end runs to the end. An apostrophe inside a word neither opens nor closes one.
std::vector<std::string> quoted_spans(std::string_view text);

class CoachingNoteSave final : public agent::Tool {
 public:
  CoachingNoteSave(std::shared_ptr<const CrmBackend> backend, std::shared_ptr<const ReadRecord> record)
      : backend_(std::move(backend)), record_(std::move(record)) {}
  agent::ToolSpec spec() const override;
  Expected<std::string, agent::ToolError> run(const Json& input, const agent::ToolContext& context) const override;

 private:
  std::shared_ptr<const CrmBackend> backend_;
  std::shared_ptr<const ReadRecord> record_;
};

}  // namespace velmoria::commands::crm
