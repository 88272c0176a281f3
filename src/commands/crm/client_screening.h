// A client conversation the sales agent read, screened before a model or the team's records see
// any of it: each message cut, the read held to a budget, the words grouped into scan units and
// scanned for injected instructions on the member's own Claude. Only clean messages are quoted to
// the model, recorded for the coaching-note tool and kept on the client's card; the rest are
// withheld with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool.h"
#include "commands/crm/client_source.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::crm {

class CrmBackend;

inline constexpr std::size_t kItemChars = 4000;
inline constexpr std::size_t kReadChars = 34000;
inline constexpr std::size_t kUnitChars = 4000;
inline constexpr std::size_t kFromChars = 320;
inline constexpr std::size_t kKeptBodyLimit = 200001;  // counted characters the kept body stays below

enum class SourceRole : std::uint8_t { Seller = 0, Client = 1, Other = 2 };
std::string_view role_name(SourceRole role);

struct SourceItem {
  std::string day;
  std::string from;  // the author's plain address, or empty
  std::string text;
  SourceRole role = SourceRole::Other;
  bool operator==(const SourceItem&) const = default;
};

struct SourceRead {
  std::string source_ref;
  std::string day;
  std::vector<SourceItem> items;  // oldest first
  std::vector<Json> others;
  std::optional<std::string> subject;
  CardRefs card;
  std::string kind = "email";
  bool newest_first = true;
};

// One scanner turn on the member's Claude: the scanner's system text and one excerpt.
using ScanTurn = std::function<Expected<std::string, IpcError>(std::string_view system, std::string_view turn)>;

struct Screening {
  Json items = Json::array();  // the model-facing objects, in source order
  std::size_t left_out = 0;    // dropped by the read budget
  std::size_t withheld = 0;
  std::size_t quoted = 0;
  std::vector<std::string> seller_words;  // texts of the clean seller items, in order
  std::string subject;                    // trimmed and cut; empty: no title unit
  std::optional<std::string> subject_verdict;  // "clean", "flagged"; none: no verdict
  std::vector<SourceItem> kept;           // the clean items, cut as shown
};

Screening screened(const SourceRead& read, const ScanTurn& scan_turn);

// Kept words never pass for a heading of the record: CR LF and CR become LF, a line opening with
// "##" gets one blank in front.
std::string as_kept(std::string_view text);

// The kept record: the title only when its unit was clean, one block per clean item, oldest blocks
// dropped first (newest-first reads) until the count is below the limit.
std::string conversation_record(const SourceRead& read, const Screening& screening);

// The content of the kept conversation, or none when the card names nothing.
std::optional<Json> conversation_content(const SourceRead& read);
std::string conversation_id(std::string_view kind, std::string_view ref);
std::string keep_key(const Json& content, std::string_view body);

// The body of the keeping request: `body`, `card` (company, deal, person or null) and `content`.
Json conversation_payload(const Json& content, std::string_view body, const SourceRead& read);
// POST /memory/typed/sales-conversation through the backend's write; the failure text otherwise.
Expected<void, std::string> keep(const Json& content, std::string_view body, const SourceRead& read,
                                 const CrmBackend& backend);

// Screens the read, records it when anything was shown, keeps the shown part when the backend
// keeps conversations, and answers the tool's outcome: the answer as its text, the source
// reference as its second text. Never fails.
agent::ToolOutcome screen_and_keep(const SourceRead& read, const ScanTurn& scan_turn, const CrmBackend& backend,
                                   ReadRecord& record);

}  // namespace velmoria::commands::crm
