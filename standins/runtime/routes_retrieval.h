// The brain's routes of the runtime stand-in: a small corpus per workspace (chunks, entities and
// their mentions) that tests seed, grounded answers over it, feedback, the entity graph and its
// curation. Seeding in process or over POST /__standin/retrieval/seed (docs/standins.md).
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// {"tenant_id", "replace"?, "sealed_keyless"?, "chunks": [...], "entities": [...], "writing": {"samples": [...],
// "firewall"?, "language"?, "voice_markers"?, "writing_pack"?}}; an error text
// for a seed that cannot be used.
std::optional<std::string> seed_retrieval_corpus(Store& store, const Json& seed);

// The control routes under /__standin/retrieval/; false when `what` is not one of them.
bool handle_retrieval_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                              httplib::Response& res);

}  // namespace velmoria::standin
