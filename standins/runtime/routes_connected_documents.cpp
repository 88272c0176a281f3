// The connected-documents routes: a catalogue of documents synced from Drive, OneDrive and GitHub,
// the same for every workspace (ids differ per workspace), built on each request from one table:
//   GET  /documents/catalog?layer_filter=unified&limit&offset[&q][&source][&kind]   one page
//   POST /documents/catalog/lookup?layer_filter=unified  {"document_ids":[…]}     the known ones
//   GET  /documents/catalog/{document_id}/preview                                 one preview
// The workspace is the bearer's. `q` matches the name or folder without regard to ASCII case;
// `kind_counts` counts what matches `q` and `source` by kind, so the kind filter shows what each
// choice would give. Every preview kind has a document; one preview is truncated, one Markdown
// document carries raw HTML, and some links fail the application's open-link rules (plain http, a
// port, a SharePoint domain itself, user information).
#include <httplib.h>

#include <algorithm>
#include <set>

#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "standin.h"

namespace velmoria::standin {

namespace {

// One row of the catalogue. The views point at string literals, so a row can be copied or pointed
// at for as long as the program runs. kind is what the filter and the counts use, while
// preview_kind picks the content in preview_content; a spreadsheet can thus preview as
// extracted_text.
struct CatalogDocument {
  std::string_view name;
  std::string_view source;
  std::string_view kind;
  std::string_view preview_kind;
  std::string_view mime_type;
  std::string_view folder;
  std::string_view author;
  // item_json and preview_route turn an empty link into JSON null, as item_json does with an empty
  // author.
  std::string_view open_url;  // empty: none
  // The size the listing reports; it has no tie to the length of the text preview_content returns.
  std::uint64_t size_bytes;
  std::string_view modified_at;
};

// Table order is the order of pages and lookup answers. Names must stay unique, because
// document_id hashes only the workspace and the name: two rows with one name would share an id,
// and a preview would reach just the first. A new kind must also be added to the list in
// kind_counts_json, or its documents go uncounted.
constexpr CatalogDocument kDocuments[] = {
    {"Launch plan.md", "drive", "markdown", "markdown", "text/markdown", "Planning", "Ana Ruiz",
     "https://docs.google.com/document/d/launch-plan", 2'048, "2026-11-02T09:15:00Z"},
    {"Quarterly review", "drive", "presentation", "extracted_markdown",
     "application/vnd.google-apps.presentation", "Planning", "Ana Ruiz",
     "https://docs.google.com/presentation/d/quarterly-review", 88'000, "2026-10-20T16:40:00Z"},
    {"Budget 2027", "drive", "spreadsheet", "extracted_text", "application/vnd.google-apps.spreadsheet", "Finance",
     "Luis Ortega", "https://DRIVE.GOOGLE.COM:443/file/d/budget-2027/view", 54'100, "2026-12-01T11:00:00Z"},
    {"Signed contract.pdf", "drive", "pdf", "pdf", "application/pdf", "Legal", "Luis Ortega",
     "http://drive.google.com/file/d/signed-contract", 420'000, "2026-09-14T08:05:00Z"},
    {"Team photo.png", "drive", "image", "image", "image/png", "Team", "", "https://drive.google.com/file/d/team-photo",
     1'250'000, "2026-08-30T18:22:00Z"},
    {"Meeting notes.txt", "onedrive", "text", "text", "text/plain", "Notes", "Sam Lee",
     "https://contoso.sharepoint.com/personal/sam/Documents/Meeting%20notes.txt", 9'600, "2026-12-10T10:30:00Z"},
    {"Proposal.docx", "onedrive", "word", "extracted_markdown",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Sales", "Sam Lee",
     "https://1drv.ms/w/s!proposal", 61'440, "2026-11-28T14:12:00Z"},
    {"Field log.txt", "onedrive", "text", "text", "text/plain", "Notes", "Sam Lee",
     "https://sharepoint.com/sites/field/log.txt", 700'000, "2026-12-12T07:45:00Z"},
    {"Archive.zip", "onedrive", "other", "native_only", "application/zip", "Archive", "", "", 3'300'000,
     "2026-07-01T12:00:00Z"},
    {"README.md", "github", "markdown", "markdown", "text/markdown", "velmoria/handbook", "octo-dev",
     "https://github.com/velmoria/handbook/blob/main/README.md", 4'200, "2026-12-15T17:03:00Z"},
    {"Security notes.md", "github", "markdown", "markdown", "text/markdown", "velmoria/handbook", "octo-dev",
     "https://user@github.com/velmoria/handbook/blob/main/SECURITY.md", 1'900, "2026-12-14T09:00:00Z"},
    {"Deploy runbook.txt", "github", "text", "text", "text/plain", "velmoria/ops", "octo-ops",
     "https://github.com:8443/velmoria/ops/blob/main/runbook.txt", 3'100, "2026-12-09T13:20:00Z"},
};

// The id is derived, not stored, so it stays the same between requests and restarts as long as the
// name does; renaming a row changes its id. The newline keeps the two parts apart: without it,
// workspace "ab" with name "c" would hash the same text as "a" with "bc".
std::string document_id(std::string_view tenant_id, std::string_view name) {
  return "doc_" + text::sha256_hex(std::string(tenant_id) + "\n" + std::string(name));
}

// Builds the listing form shared by the catalogue page and the lookup. created_at is null for each
// row because the table holds no creation time.
Json item_json(std::string_view tenant_id, const CatalogDocument& d) {
  Json item{{"document_id", document_id(tenant_id, d.name)},
            {"name", d.name},
            {"source", d.source},
            {"kind", d.kind},
            {"mime_type", d.mime_type},
            {"size_bytes", d.size_bytes},
            {"created_at", nullptr},
            {"modified_at", d.modified_at},
            {"author", d.author.empty() ? Json(nullptr) : Json(d.author)},
            {"folder", d.folder},
            {"open_url", d.open_url.empty() ? Json(nullptr) : Json(d.open_url)},
            {"preview_kind", d.preview_kind}};
  return item;
}

// Counts run over the whole table, not the filtered rows, so the figures stay at 5 for drive, 4
// for onedrive and 3 for github whatever the request asks. The three sources carry three different
// states, and just the one needing attention has a failure reason.
Json sources_json() {
  auto count = [](std::string_view source) {
    return std::count_if(std::begin(kDocuments), std::end(kDocuments),
                         [&](const CatalogDocument& d) { return d.source == source; });
  };
  return Json::array(
      {Json{{"source", "drive"}, {"label", "Google Drive"}, {"status", "ready"}, {"document_count", count("drive")},
            {"last_success_at", "2026-12-18T08:00:00Z"}, {"failure_reason", nullptr}},
       Json{{"source", "onedrive"}, {"label", "OneDrive"}, {"status", "syncing"}, {"document_count", count("onedrive")},
            {"last_success_at", "2026-12-17T22:10:00Z"}, {"failure_reason", nullptr}},
       Json{{"source", "github"}, {"label", "GitHub"}, {"status", "attention"}, {"document_count", count("github")},
            {"last_success_at", "2026-12-16T06:30:00Z"},
            {"failure_reason", "The GitHub token no longer reaches velmoria/ops."}}});
}

// Counts the given rows by kind, in the fixed order of the list below rather than the order of the
// rows. An empty input gives an empty array.
Json kind_counts_json(const std::vector<const CatalogDocument*>& docs) {
  Json out = Json::array();
  for (std::string_view kind : {"markdown", "text", "pdf", "word", "presentation", "spreadsheet", "image", "other"}) {
    auto n = std::count_if(docs.begin(), docs.end(), [&](const CatalogDocument* d) { return d->kind == kind; });
    // Kinds without a document are left out instead of being sent as zero: with source=github the
    // answer holds markdown 2 and text 1, nothing else.
    if (n > 0) out.push_back(Json{{"kind", kind}, {"document_count", n}});
  }
  return out;
}

// Tells an absent parameter from one that is present but empty. That matters for source and kind,
// where an absent one means no filter and an empty one equals no row and gives an empty page.
std::optional<std::string> param(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// An empty q is found at position 0 of any name, so it matches each row just as a missing q does.
// For example q=PLAN finds "Launch plan.md" by name and "Quarterly review" by its folder
// "Planning".
bool matches_query(const CatalogDocument& d, const std::string& q) {
  const auto needle = text::ascii_lower(q);
  return text::ascii_lower(d.name).find(needle) != std::string::npos ||
         text::ascii_lower(d.folder).find(needle) != std::string::npos;
}

// Filters in two steps, by q and source and then by kind, because the answer needs both results:
// the page and total come from the second, the kind counts from the first.
void catalog_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  // A missing layer_filter is refused as well, since an empty optional compares unequal to the
  // text.
  if (param(req, "layer_filter") != "unified") return refuse(res, 422, "layer_filter must be unified");
  const auto q = param(req, "q");
  const auto source = param(req, "source");
  const auto kind = param(req, "kind");
  // Without these parameters the page starts at the first row and holds up to 100, more than the
  // table has.
  const auto limit = std::stoul(param(req, "limit").value_or("100"));
  const auto offset = std::stoul(param(req, "offset").value_or("0"));

  // Rows before the kind filter. They must be kept apart: if the counts were taken after it,
  // choosing kind=text would make the other choices vanish from kind_counts.
  std::vector<const CatalogDocument*> searched;
  for (const auto& d : kDocuments)
    if ((!q || matches_query(d, *q)) && (!source || d.source == *source)) searched.push_back(&d);
  std::vector<const CatalogDocument*> matching;
  for (const auto* d : searched)
    if (!kind || d->kind == *kind) matching.push_back(d);

  Json items = Json::array();
  // An offset past the end gives an empty page, not an error. With no filter, limit=5 and
  // offset=10 give rows 10 and 11 of 12, and has_more is false because 15 is not below 12;
  // offset=5 gives true, as 10 is.
  for (std::size_t i = offset; i < matching.size() && i < offset + limit; ++i)
    items.push_back(item_json(principal->tenant_id, *matching[i]));
  reply_json(res, 200,
             Json{{"tenant_id", principal->tenant_id},
                  {"items", items},
                  {"total", matching.size()},
                  {"limit", limit},
                  {"offset", offset},
                  {"has_more", offset + limit < matching.size()},
                  {"sources", sources_json()},
                  {"kind_counts", kind_counts_json(searched)}});
}

// Returns the asked documents that exist in the bearer's workspace. Unknown ids, and ids made for
// another workspace, are dropped without an error, so the caller finds the missing ones by
// comparing ids.
void lookup_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto body = parse_json(req.body);
  // The order of the tests matters: the body must be known to be an object holding the key before
  // the key is indexed.
  if (!body || !body->is_object() || !body->contains("document_ids") || !(*body)["document_ids"].is_array())
    return refuse(res, 422, "document_ids is required");
  // A set, so an id asked for twice comes back once; entries that are not strings are skipped.
  std::set<std::string> asked;
  for (const auto& id : (*body)["document_ids"])
    if (id.is_string()) asked.insert(id.get<std::string>());
  Json items = Json::array();
  std::vector<const CatalogDocument*> found;
  // Hashes each row and looks for it among the asked ids, since an id cannot be turned back into a
  // name. The answer is therefore in table order, not in the order asked.
  for (const auto& d : kDocuments)
    if (asked.contains(document_id(principal->tenant_id, d.name))) {
      items.push_back(item_json(principal->tenant_id, d));
      found.push_back(&d);
    }
  // Has the same shape as a catalogue page but is not paged: limit equals the number found and
  // has_more is false. The kind counts cover just the found rows.
  reply_json(res, 200,
             Json{{"tenant_id", principal->tenant_id},
                  {"items", items},
                  {"total", found.size()},
                  {"limit", found.size()},
                  {"offset", 0},
                  {"has_more", false},
                  {"sources", sources_json()},
                  {"kind_counts", kind_counts_json(found)}});
}

// What each preview form carries: text forms their text, the rendered forms none.
Json preview_content(const CatalogDocument& d, bool& truncated) {
  // Set first so that each return below leaves a defined value, whatever the caller passed in.
  truncated = false;
  const std::string_view form = d.preview_kind;
  // The two documents picked by name must come before the tests on form, which would otherwise
  // give them the generic text: their forms are markdown and text.
  if (d.name == "Launch plan.md")
    return "# Launch plan\n\n- Pick the date\n- Brief the **support** team\n\n<script>alert('x')</script>\n"
           "<b>Raw HTML stays text.</b>\n";
  // The one truncated preview: 40 lines stand for a document listed at 700,000 bytes.
  if (d.name == "Field log.txt") {
    truncated = true;
    std::string log;
    for (int day = 1; day <= 40; ++day) log += "Day " + std::to_string(day) + ": readings taken, nothing unusual.\n";
    return log;
  }
  // README.md, for instance, gives a heading with its name and then "Kept in velmoria/handbook."
  if (form == "markdown") return "# " + std::string(d.name) + "\n\nKept in " + std::string(d.folder) + ".\n";
  if (form == "extracted_markdown") return "## " + std::string(d.name) + "\n\n| Item | State |\n|---|---|\n| Draft | done |\n";
  if (form == "text" || form == "extracted_text") return std::string(d.name) + "\nLine one.\nLine two.\n";
  // Reached by pdf, image and native_only, whose content is sent as JSON null; the client then has
  // the kind and the link to work with.
  return nullptr;
}

// Finds the row by hashing names until one gives the asked id. The id depends on the bearer's
// workspace, so an id copied from another workspace ends in the same 404 as an unknown one.
void preview_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string& id = ctx.params["document_id"];
  for (const auto& d : kDocuments) {
    if (document_id(principal->tenant_id, d.name) != id) continue;
    bool truncated = false;
    Json content = preview_content(d, truncated);
    // kind here is the preview form, not the document kind of the listing: "Budget 2027" is a
    // spreadsheet in the catalogue and extracted_text here.
    return reply_json(res, 200,
                      Json{{"document_id", id},
                           {"name", d.name},
                           {"source", d.source},
                           {"kind", d.preview_kind},
                           {"mime_type", d.mime_type},
                           {"content", content},
                           {"truncated", truncated},
                           {"open_url", d.open_url.empty() ? Json(nullptr) : Json(d.open_url)}});
  }
  refuse(res, 404, "document not found");
}

}  // namespace

// The handlers are local to this source, so this is how they become reachable. The name in braces
// must match the key preview_route reads from ctx.params.
void add_connected_documents_routes(Routes& routes) {
  routes.add("GET", "/documents/catalog", &catalog_route);
  routes.add("POST", "/documents/catalog/lookup", &lookup_route);
  routes.add("GET", "/documents/catalog/{document_id}/preview", &preview_route);
}

}  // namespace velmoria::standin
