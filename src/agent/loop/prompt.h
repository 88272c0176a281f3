// What the loop sends the model: the system prompt built once per run and the user prompt rebuilt
// every turn. They mark which text is the member's instruction and which is untrusted output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/cut_reply.h"
#include "agent/loop/fencing.h"

namespace velmoria::agent::prompt {

// The fixed opening of the system prompt, ending with "TOOLS:" and a newline.
extern const std::string_view kSystemFixed;
extern const std::string_view kSkillIndexPreamble;

extern const std::string_view kToolServerTextPreamble;

// The fixed text, the catalogue (the registry's lines), the note on tool servers' fenced text when
// the catalogue carries some, then the fenced skill index and the rules block, each only when not
// blank.
std::string system_prompt(std::string_view catalog, const std::optional<std::string>& skill_index,
                          const std::optional<std::string>& rules_block, bool catalog_has_server_text = false);

std::string user_prompt(std::string_view task, const Scratchpad& pad);

// The user prompt of a run kept from turn to turn: the steps of the entries that are as they were
// at the last turn are kept as written and only the rest is written again, so a turn costs what
// it adds. The text is always user_prompt(task, pad).
class UserPromptWriter {
 public:
  // Valid until the next call.
  std::string_view render(std::string_view task, const Scratchpad& pad);

 private:
  std::string task_;
  Scratchpad entries_;             // the entries written, as they were
  std::vector<std::size_t> ends_;  // where each entry's step ends in text_
  std::string text_;
};

// The observation of the entry that answers a reply with no readable block.
extern const std::string_view kFormatNudge;
inline constexpr std::string_view kFormatLabel = "(format)";

// The stop detail of a second reply in a row whose block could not be read. The member reads it,
// so it says what happened and what to do, never the parser's words or the reply's raw text.
inline constexpr std::string_view kUnreadableStop =
    "The model answered twice in a form the agent could not act on, so the run stopped there and nothing more "
    "ran. Try again, or choose another model for this desk.";

// The stop detail of a reply the provider reports as cut at the model's output limit.
inline constexpr std::string_view kCutAtLimitStop = agent::kCutAtLimitStop;

}  // namespace velmoria::agent::prompt
