/*
 * Builds the list of a tenant's skills that goes into the system prompt. A block is rendered from
 * the cached portfolio when that is fresh, else from a fetched one that is stored first; the
 * portfolio is then filtered by persona and character and written one line a skill. The cache
 * holds the whole response, not the text, so runs with different personas share one entry. A
 * failed fetch and an empty selection both end as no block.
 */
#include "agent/loop/skills_index.h"

#include <fmt/format.h>

#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"

namespace velmoria::agent {

Expected<SkillPortfolioResponse, std::string> fetch_skill_index(const Context& context, runtime::TokenStore& tokens,
                                                                std::string_view tenant) {
  auto base = runtime::runtime_base_url(context);
  if (!base) return std::unexpected(base.error().display());
  std::string url = *base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/tenants/me/skills";
  // A refusal that came with an HTTP reply is handed back as a plain response, so its status is
  // judged below; only a failure without a reply stays an error.
  auto reply = runtime::with_bearer_for(
      tokens, tenant, [&](const std::string& bearer) -> Expected<runtime::HttpResponse, runtime::RuntimeError> {
        auto request = TRY(runtime::bearer_request("GET", url, bearer, std::nullopt, 30));
        auto sent = request.send();
        if (sent) return std::move(*sent);
        if (const auto* refused = sent.error().reply()) return *refused;
        return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::Http{sent.error().display()}));
      });
  if (!reply) return std::unexpected(reply.error().display());
  if (reply->status >= 400) {
    const auto refused = runtime::translate_status_error(reply->status, *reply);
    const bool forbidden = std::holds_alternative<runtime::SkillClientError::Forbidden>(refused.value);
    return std::unexpected(fmt::format("skills index refused with status {}{}", reply->status,
                                       forbidden ? " (forbidden)" : ""));
  }
  return read_skill_portfolio_response(reply->body);
}

std::optional<std::string> usable_character_key(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_whitespace(*key);
  // The length is counted in bytes after trimming, and nothing is lowercased: " chef-1 " gives
  // "chef-1", while "Chef-1" gives no key.
  if (trimmed.empty() || trimmed.size() > 64) return std::nullopt;
  for (char c : trimmed)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  return std::string(trimmed);
}

namespace {

std::string display_description(std::string_view description) {
  // Asking for one character past the limit shows whether anything was left over: 200 characters
  // come back whole, 201 are cut to 199 plus the ellipsis, which makes 200 again.
  const std::string_view head = text::utf8_prefix_chars(description, kSkillDescriptionChars + 1);
  if (head.size() == description.size()) return std::string(description);  // 200 characters or fewer
  std::string out(text::cut_chars(description, kSkillDescriptionChars - 1));
  out += "…";
  return out;
}

}  // namespace

std::optional<std::string> skill_index_text(const SkillPortfolioResponse& response, std::string_view persona,
                                            const std::optional<std::string>& character) {
  const auto key = usable_character_key(character);
  std::string text(kSkillIndexHeader);
  text += '\n';
  std::size_t selected = 0;
  for (const auto& entry : response.skills) {
    // The limit counts lines written, not entries looked at, so skipped skills use up no place.
    if (selected == kSkillIndexMaxEntries) break;
    if (!entry.body_available || text::trim_unicode_whitespace(entry.description).empty()) continue;
    if (!runtime::mushrooms_match(entry.mushrooms, persona,
                                  key ? std::optional<std::string_view>(*key) : std::nullopt))
      continue;
    text += fmt::format("- {}: {}\n", entry.slug, display_description(entry.description));
    ++selected;
  }
  if (selected == 0) return std::nullopt;
  // Only the tail is dropped, since the resize keeps whatever stands before the trimmed part. The
  // header must therefore not begin with whitespace, or the sizes would never meet and the loop
  // would not end.
  while (!text.empty()) {
    const std::string_view trimmed = text::trim_unicode_whitespace(text);
    if (trimmed.size() == text.size()) break;
    text.resize(static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
  }
  return text;
}

std::optional<std::string> render_skill_index_block(const SkillIndexSource& source, std::string_view tenant,
                                                    std::string_view persona,
                                                    const std::optional<std::string>& character) {
  const std::string tenant_id(tenant);
  auto response = source.cache.fresh(tenant_id, source.clock.steady_now());
  if (!response) {
    auto fetched = source.fetch(tenant);
    if (!fetched) return std::nullopt;
    // The clock is read again because the fetch took time: the entry's age counts from its
    // arrival. A failed fetch stores nothing, so the next run asks again.
    source.cache.store(tenant_id, *fetched, source.clock.steady_now());
    response = std::move(*fetched);
  }
  return skill_index_text(*response, persona, character);
}

}  // namespace velmoria::agent
