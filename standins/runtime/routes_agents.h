// The agent routes of the runtime stand-in: each workspace's skills index (GET /tenants/me/skills)
// and the bodies of its skills with their companion files (GET /tenants/me/skills/{slug}). Every
// workspace starts with a default portfolio; tests replace it in process or over
// POST /__standin/skills/seed (docs/standins.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The body of a skill that reports a portfolio digest other than its index's, as if the portfolio
// had been recompiled since the index was read.
inline constexpr std::string_view kMovedPortfolioSlug = "portfolio-moved";

// {"tenant_id", "portfolio_sha256"?, "skills": [{"slug", "title", "description", "mushrooms"?,
// "body_available"?, "body"?, "files"?: [{"path", "content", "content_sha256"?}]}]}. Hashes left
// out are computed; an error text for a seed that cannot be used.
std::optional<std::string> seed_skills(Store& store, const Json& seed);

// The control routes under /__standin/skills/; false when `what` is not one of them.
bool handle_agents_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                           httplib::Response& res);

}  // namespace velmoria::standin
