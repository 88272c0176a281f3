// The connected-documents catalog and preview readers, with the open-link rule inside them, on
// arbitrary bytes: they never crash; a page they accept holds only well-formed, distinct ids; and
// every link they let through is one the rule accepts again unchanged, https, with nothing to trim
// and no white space or control inside. The first line is also judged as a link of each source.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "commands/connected_documents/connected_documents_records.h"
#include "core/text/unicode_text.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria::commands::connected_documents;
using velmoria::fuzzing::check;
namespace text = velmoria::text;

void check_shown_link(ConnectedDocumentSource source, const std::optional<std::string>& shown) {
  if (!shown) return;
  check(!shown->empty() && !text::contains_whitespace_or_control(*shown), "a shown link has no white space inside");
  check(text::starts_with_ascii_ci(*shown, "https://"), "a shown link is https");
  check(safe_provider_open_url(source, shown) == shown, "a shown link passes the rule again unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto page = parse_catalog_response(body, "velmoria-dev")) {
    check(page->tenant_id == "velmoria-dev", "an accepted page is the workspace's");
    std::set<std::string> ids;
    for (const auto& item : page->items) {
      check(validate_document_id(item.document_id).has_value(), "an accepted item has a document id");
      check(ids.insert(item.document_id).second, "an accepted page names each document once");
      check_shown_link(item.source, item.open_url);
    }
  }
  if (auto preview = parse_preview_response(body, "doc_" + std::string(64, '0'))) {
    check(preview->document_id == "doc_" + std::string(64, '0'), "an accepted preview is the requested document's");
    check_shown_link(preview->source, preview->open_url);
  }
  const std::string link(body.substr(0, body.find('\n')));
  for (auto source : {ConnectedDocumentSource::Drive, ConnectedDocumentSource::Onedrive, ConnectedDocumentSource::Github}) {
    auto shown = safe_provider_open_url(source, link);
    if (shown) check(*shown == text::trim_unicode_whitespace(link), "a link is shown as received, trimmed");
    check_shown_link(source, shown);
  }
  return 0;
}
