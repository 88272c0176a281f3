// The wire records of the organisation's skills index, the refusal mapping of a skills request,
// and the tag test the index block uses. The requests themselves belong to agent runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/wire_json.h"

namespace velmoria::runtime {

// The tags of a skill.
struct SkillMushrooms {
  std::vector<std::string> primary;
  std::vector<std::string> secondary;
  bool operator==(const SkillMushrooms&) const = default;
};

// One skill in the index.
struct SkillIndexEntry {
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> visibility;  // carried unchanged
  SkillMushrooms mushrooms;
  bool body_available = false;
  std::optional<std::string> content_sha256;  // as the runtime reports it
  bool operator==(const SkillIndexEntry&) const = default;
};

// The tenant's compiled skill portfolio.
struct PortfolioMeta {
  std::string portfolio_sha256;
  std::string compiled_at;
  std::vector<std::string> source_repos;
  bool operator==(const PortfolioMeta&) const = default;
};

// One companion file of a skill.
struct SkillFileWire {
  std::string path;
  std::string content;
  std::string content_sha256;
  bool operator==(const SkillFileWire&) const = default;
};

// The refusal body of the skills routes.
struct SkillErrorBody {
  std::optional<std::string> detail;
  std::optional<std::string> failure_reason;
};

WireResult<SkillMushrooms> read_skill_mushrooms(const WireValue& v);
WireResult<SkillIndexEntry> read_skill_index_entry(const WireValue& v);
WireResult<std::vector<SkillIndexEntry>> read_skill_index(const WireValue& v);
WireResult<PortfolioMeta> read_portfolio_meta(const WireValue& v);
WireResult<SkillFileWire> read_skill_file(const WireValue& v);
WireResult<std::vector<SkillFileWire>> read_skill_files(const WireValue& v);
WireResult<SkillErrorBody> read_skill_error_body(const WireValue& v);

// The failure of a skills request.
struct SkillClientError {
  struct Runtime { RuntimeError error; };  // base URL, bearer or transport
  struct Forbidden {};                     // 403
  struct NotFound { std::string reason; }; // 404
  struct Status { std::uint16_t status; std::string detail; };
  std::variant<Runtime, Forbidden, NotFound, Status> value;
};

// A refused skills reply: 403 is Forbidden, 404 NotFound with the body's failure_reason, else its
// detail, else "unknown_slug"; anything else Status with the detail, else the whole body text.
SkillClientError translate_status_error(std::uint16_t status, const HttpResponse& reply);

// True at the first primary, then secondary, tag equal (byte for byte) to `wanted` or to `also`.
bool mushrooms_match(const SkillMushrooms& tags, std::string_view wanted, std::optional<std::string_view> also = {});

}  // namespace velmoria::runtime
