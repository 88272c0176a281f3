// The skill tools: load_skill shows one skill's instructions adapted to this workspace (never
// writing), place_skill_files writes its companion files under skills/<slug>/ as a consented write.
// Both reach the hosted runtime through a SkillBackend.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/tools/tool.h"
#include "core/context.h"
#include "runtime/skills.h"
#include "runtime/token_store.h"

namespace velmoria::agent {

inline constexpr std::size_t kSkillBodyLimit = 97504;
inline constexpr std::size_t kSkillBodyCut = 97344;

struct SkillLoadOutcome {
  enum class Kind { Found, Unavailable, Unreachable };
  Kind kind = Kind::Unreachable;
  std::string body;                           // Found
  std::vector<runtime::SkillFileWire> files;  // Found
  std::string code;                           // Unavailable: "invalid_slug", the 404's reason, ...

  static SkillLoadOutcome found(std::string body, std::vector<runtime::SkillFileWire> files);
  static SkillLoadOutcome unavailable(std::string code);
  static SkillLoadOutcome unreachable();
};

class SkillBackend {
 public:
  virtual ~SkillBackend() = default;
  virtual SkillLoadOutcome load(std::string_view slug) const = 0;
};

// The runtime's answer for one skill.
struct SkillBodyResponse {
  std::string slug;
  std::string title;
  std::string content_sha256;
  std::string portfolio_sha256;
  std::string body;
  std::vector<runtime::SkillFileWire> files;
};
Expected<SkillBodyResponse, std::string> read_skill_body_response(std::string_view text);

// The runtime's skills index of one tenant.
struct SkillPortfolioResponse {
  std::string tenant_id;
  runtime::PortfolioMeta portfolio;
  std::vector<runtime::SkillIndexEntry> skills;
};
Expected<SkillPortfolioResponse, std::string> read_skill_portfolio_response(std::string_view text);

// The process-wide skills index cache (tenant id -> last fetched index), shared by the skills index
// block of a run and load_skill, which drops a tenant's entry when a body reports a newer portfolio.
class SkillIndexCache {
 public:
  struct CachedIndex {
    SkillPortfolioResponse response;
    std::chrono::steady_clock::time_point fetched_at;
  };
  static constexpr std::chrono::seconds kFresh{900};

  static SkillIndexCache& shared();
  // A copy of the tenant's entry while it is under 900 seconds old.
  std::optional<SkillPortfolioResponse> fresh(const std::string& tenant_id, std::chrono::steady_clock::time_point now) const;
  void store(const std::string& tenant_id, SkillPortfolioResponse response, std::chrono::steady_clock::time_point now);
  // Removes the tenant's entry when its portfolio digest differs from `portfolio_sha256`.
  void drop_if_stale(const std::string& tenant_id, std::string_view portfolio_sha256);
  bool contains(const std::string& tenant_id) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, CachedIndex> entries_;
};

class RuntimeSkillBackend final : public SkillBackend {
 public:
  RuntimeSkillBackend(Context context, std::shared_ptr<runtime::TokenStore> tokens, std::string tenant_id)
      : context_(std::move(context)), tokens_(std::move(tokens)), tenant_id_(std::move(tenant_id)) {}
  SkillLoadOutcome load(std::string_view slug) const override;

 private:
  Context context_;
  std::shared_ptr<runtime::TokenStore> tokens_;
  std::string tenant_id_;
};

// Non-empty, no "/", "\" or ".".
bool slug_is_well_formed(std::string_view slug);
// "skills/<slug>" exactly (no surrounding white space, a well-formed slug): the slug.
std::optional<std::string> slug_from_placement_path(std::string_view path);
// Joined with ", "; over 20 items, the first 20 and ", + {} more".
std::string list_capped(const std::vector<std::string>& items);
// The text the model reads for one load.
std::string format_outcome(const SkillLoadOutcome& outcome, std::string_view slug, const std::filesystem::path& root);
// The foreign tool, path and command references of a skill's text (front matter not scanned).
std::vector<std::string> foreign_references(std::string_view text, std::string_view slug);

class LoadSkill final : public DetailedTool {
 public:
  explicit LoadSkill(std::shared_ptr<const SkillBackend> backend) : backend_(std::move(backend)) {}
  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;

 private:
  std::shared_ptr<const SkillBackend> backend_;
};

class PlaceSkillFiles final : public DetailedTool {
 public:
  explicit PlaceSkillFiles(std::shared_ptr<const SkillBackend> backend) : backend_(std::move(backend)) {}
  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;

 private:
  std::shared_ptr<const SkillBackend> backend_;
};

}  // namespace velmoria::agent
