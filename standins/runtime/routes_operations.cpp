/*
 * Connects the operations pass to the runtime. The POST route hands each request to answer_pass()
 * together with default_corpus, which builds a bundle for the workspace it is given, while the
 * control hook hands a bundle from a test to store_bundle_control(). Both use the name
 * "operations", so it has to change in both places together.
 */
#include <httplib.h>

#include "routes_passes.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// The two rules differ on purpose-relevant points: the first has a quote, which the citation
// repeats word for word, the second has neither rationale nor quote and a confidence of 0.41.
Json default_corpus(const std::string& tenant) {
  return Json{{"ok", true},
              {"tenant_id", tenant},
              {"window_start", "2026-11-18T00:00:00Z"},
              {"window_end", "2026-12-18T00:00:00Z"},
              {"capture_count", 37},
              {"summary", "Two conventions surfaced across 37 captures."},
              {"rules",
               {{{"id", "r-3f2a9c1e"},
                 {"title", "Friday releases"},
                 {"rule", "Nothing ships to customers after Thursday noon."},
                 {"rationale", "Named in four release threads."},
                 {"source_quote", "We don't ship on Fridays, full stop."},
                 {"confidence", 0.82}},
                {{"id", "r-9b17d004"},
                 {"title", "Design review"},
                 {"rule", "Every customer-facing change gets a design review."},
                 {"rationale", ""},
                 {"source_quote", ""},
                 {"confidence", 0.41}}}},
              {"citations", {{{"source_quote", "We don't ship on Fridays, full stop."},
                              {"rule", "Nothing ships to customers after Thursday noon."}}}},
              {"degraded", false}};
}

void run_pass(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  answer_pass(req, res, ctx, "operations", default_corpus);
}

}  // namespace

bool handle_operations_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                               httplib::Response& res) {
  // Leaves `res` untouched for another name, so the caller can try the next handler.
  if (what != "operations") return false;
  return store_bundle_control(store, "operations", body, req, res);
}

void add_operations_routes(Routes& routes) { routes.add("POST", "/admin/ops/run/{tenant}", &run_pass); }

}  // namespace velmoria::standin
