// recall: the model searches the member's connected memory and gets an answer with cited snippets,
// or a sentence saying exactly what the result means (nothing found, memory unavailable, refused,
// the personal layer locked). The reason code rides in the outcome's recall detail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/tool.h"
#include "core/context.h"
#include "retrieval/records.h"
#include "runtime/token_store.h"

namespace velmoria::agent {

class RecallBackend {
 public:
  virtual ~RecallBackend() = default;
  // Scanned source context instead of synthesized answers.
  virtual bool sources_only() const = 0;
  // A reply, or the failure sentence.
  virtual Expected<retrieval::RetrievalResponse, std::string> recall(std::string_view query,
                                                                     std::optional<std::string_view> scope) const = 0;
};

// The run's company sources, read through the safe scan (provided by the run assembly).
class CompanySourcesReader {
 public:
  virtual ~CompanySourcesReader() = default;
  virtual std::string tenant_id() const = 0;
  virtual Expected<retrieval::RetrievalResponse, std::string> read_under(std::string_view query,
                                                                          std::uint32_t sources) const = 0;
};

// What the runtime backend reads on every call; the process's own by default, replaced in tests.
struct RecallAccess {
  Context context;
  std::shared_ptr<runtime::TokenStore> tokens;
  std::function<std::optional<std::string>(std::string_view tenant_id)> personal_credential;
  std::function<bool(std::string_view tenant_id)> layer_may_be_locked;
  // The runtime of `context` (its address setting), the member's cached credential and the
  // tenants index's lock flag.
  static RecallAccess for_context(Context context, std::shared_ptr<runtime::TokenStore> tokens);
};

// 3, 6 or 12 sources for "narrow", "balanced" and "wide"; 6 for anything else.
std::uint32_t recall_source_count(std::string_view search_width);
// The query with a non-blank scope: "{query}\n\n(Focus area: {scope})".
std::string effective_recall_query(std::string_view query, std::optional<std::string_view> scope);

class RuntimeRecallBackend final : public RecallBackend {
 public:
  RuntimeRecallBackend(RecallAccess access, std::string tenant_id, std::uint32_t sources,
                       std::shared_ptr<const CompanySourcesReader> company_sources = nullptr)
      : access_(std::move(access)),
        tenant_id_(std::move(tenant_id)),
        sources_(sources),
        company_sources_(std::move(company_sources)) {}
  bool sources_only() const override { return company_sources_ != nullptr; }
  Expected<retrieval::RetrievalResponse, std::string> recall(std::string_view query,
                                                             std::optional<std::string_view> scope) const override;

 private:
  RecallAccess access_;
  std::string tenant_id_;
  std::uint32_t sources_;
  std::shared_ptr<const CompanySourcesReader> company_sources_;
};

// The text and detail of one reply.
ToolOutcome recall_outcome(const retrieval::RetrievalResponse& reply, bool sources_only);

class Recall final : public DetailedTool {
 public:
  explicit Recall(std::shared_ptr<const RecallBackend> backend) : backend_(std::move(backend)) {}
  bool requires_context() const override { return backend_->sources_only(); }
  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;

 private:
  std::shared_ptr<const RecallBackend> backend_;
};

}  // namespace velmoria::agent
