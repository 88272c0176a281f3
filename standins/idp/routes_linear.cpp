// Linear's GraphQL endpoint, enough for the key check: POST /graphql with the key alone in
// Authorization. A seeded key reads its organisation and its teams in pages (`after` is the cursor
// of the previous page); an unknown key gets 401 with the authentication error in its body. Other
// answers (rate limits, odd bodies) are scripted with the common rules.
#include <httplib.h>

#include "outside_providers.h"
#include "standins/common/standin_server.h"

namespace velmoria::standin::idp {

void OutsideProviders::add_linear_key(LinearKeySeed seed) {
  std::lock_guard lock(mutex_);
  std::string key = seed.key;
  linear_keys_[key] = std::move(seed);
}

void OutsideProviders::linear_graphql(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body).contains("query"))
    return reply_json(res, 400, Json{{"errors", Json::array({Json{{"message", "Must provide query string."}}})}});
  std::string key = req.get_header_value("Authorization");
  std::lock_guard lock(mutex_);
  auto it = linear_keys_.find(key);
  if (it == linear_keys_.end()) {
    Json error{{"message", "Authentication required, not authenticated"},
               {"extensions", Json{{"type", "authentication error"}, {"code", "AUTHENTICATION_ERROR"}}}};
    return reply_json(res, 401, Json{{"errors", Json::array({error})}});
  }
  const LinearKeySeed& seed = it->second;
  std::size_t start = 0;
  const Json& variables = body->contains("variables") ? (*body)["variables"] : Json();
  if (variables.is_object() && variables.contains("after") && variables["after"].is_string()) {
    std::string cursor = variables["after"].get<std::string>();
    if (!cursor.starts_with("teams-") || cursor.size() > 20 || cursor.size() == 6 ||
        cursor.find_first_not_of("0123456789", 6) != std::string::npos)
      return reply_json(res, 200, Json{{"errors", Json::array({Json{{"message", "Invalid cursor"}}})}});
    start = std::stoul(cursor.substr(6));
  }
  Json nodes = Json::array();
  std::size_t end = std::min(seed.teams.size(), start + seed.page_size);
  for (std::size_t i = start; i < end; ++i) {
    Json node{{"key", seed.teams[i].key}};
    if (seed.teams[i].name) node["name"] = *seed.teams[i].name;
    nodes.push_back(std::move(node));
  }
  bool more = end < seed.teams.size();
  Json page_info{{"hasNextPage", more}};
  page_info["endCursor"] = end > start ? Json("teams-" + std::to_string(end)) : Json(nullptr);
  reply_json(res, 200,
             Json{{"data", Json{{"organization", Json{{"name", seed.workspace_name}, {"urlKey", seed.url_key}}},
                                {"teams", Json{{"pageInfo", page_info}, {"nodes", nodes}}}}}});
}

}  // namespace velmoria::standin::idp
