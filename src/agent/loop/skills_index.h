// The short skills index a run carries in its system prompt, so the model knows which skills
// exist before it fetches one with load_skill. Indexes are cached per tenant for the process (the
// cache load_skill shares); every failure leaves the run without the block, never without the run.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/skills.h"
#include "core/context.h"
#include "core/error.h"
#include "runtime/skills.h"
#include "runtime/token_store.h"

namespace velmoria::agent {

inline constexpr std::chrono::seconds kSkillIndexFresh{900};
inline constexpr std::size_t kSkillIndexMaxEntries = 40;
inline constexpr std::size_t kSkillDescriptionChars = 200;
inline constexpr std::string_view kSkillIndexHeader =
    "Skills available via the load_skill tool (fetch before acting when one matches the request):";

// Why a fetch failed; never shown to the member.
using SkillIndexFetch = std::function<Expected<SkillPortfolioResponse, std::string>(std::string_view tenant)>;

// GET {base}/tenants/me/skills with the tenant's bearer, 30 seconds, read strictly.
Expected<SkillPortfolioResponse, std::string> fetch_skill_index(const Context& context, runtime::TokenStore& tokens,
                                                                std::string_view tenant);

// The character key counts when, trimmed, it is 1..64 bytes of a-z, 0-9 and "-".
std::optional<std::string> usable_character_key(const std::optional<std::string>& key);

// The block for a response: at most 40 skills with a body and a description, tagged for the
// persona or the character; nothing when none is selected.
std::optional<std::string> skill_index_text(const SkillPortfolioResponse& response, std::string_view persona,
                                            const std::optional<std::string>& character);

struct SkillIndexSource {
  SkillIndexCache& cache;
  const Clock& clock;
  SkillIndexFetch fetch;
};

// Cached when fresh, else fetched and stored under the tenant asked for. Never fails.
std::optional<std::string> render_skill_index_block(const SkillIndexSource& source, std::string_view tenant,
                                                    std::string_view persona,
                                                    const std::optional<std::string>& character);

}  // namespace velmoria::agent
