// The brain's routes of the runtime stand-in: a small corpus per workspace (chunks, entities and
// their mentions) that tests seed, grounded answers over it, feedback, the entity graph and its
// curation. Seeding in process or over POST /__standin/retrieval/seed (docs/standins.md).
#pragma once

#include <cstdint>
#include <string>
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

// The probe mode of the sources route: a request carrying `first_proof_probe` is first offered to
// this hook (the briefs desk's), which answers it (true) or leaves it to the route.
using SourcesProbeHook = bool (*)(Store& store, const std::string& tenant_id, std::uint64_t probe, httplib::Response& res);
void set_sources_probe_hook(SourcesProbeHook hook);

// The verdict attested for a unit of the workspace ("clean" or "flagged"); none before its attestation.
std::optional<std::string> attested_verdict(Store& store, const std::string& tenant_id, const std::string& content_hash);

}  // namespace velmoria::standin
