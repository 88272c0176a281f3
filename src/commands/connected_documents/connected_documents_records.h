// The connected-documents catalog as the runtime writes it (snake_case) and as the interface gets it
// (camelCase), with the strict reading of a catalog reply: a repeated key, a missing one, a number
// out of range or a tag outside its list refuses the whole reply, so no partial page is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/connected_documents/connected_documents_links.h"
#include "core/error.h"
#include "core/record.h"
#include "documents/catalog.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::connected_documents {

using documents::DocumentKind;
using documents::PreviewKind;

// Plain records that carry a catalog page or a single preview from the two readers declared below
// to the interface. Each record pairs its members with a fields() tuple that ties a camelCase key
// to a member pointer. A catalog result nests document items, source states and counts per kind,
// while a preview stands alone. The readers give back either a full record or an IpcError, and
// both take the link hosts as an argument with a default. The EnumTraits specialisation at the end
// gives each source state its text tag.
enum class ConnectedDocumentSourceState { Disconnected, Syncing, Ready, Attention };

struct ConnectedDocumentItem {
  std::string document_id;
  std::string name;
  ConnectedDocumentSource source = ConnectedDocumentSource::Drive;
  DocumentKind kind = DocumentKind::Other;
  std::optional<std::string> mime_type;
  // Unset means no size was given, which differs from a size of 0 bytes, so test for a value
  // before reading the number.
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
  std::optional<std::string> author;
  std::optional<std::string> folder;
  std::optional<std::string> open_url;
  // Separate from `kind` above: that one is a DocumentKind, this one a PreviewKind.
  PreviewKind preview_kind = PreviewKind::NativeOnly;
  VELMORIA_RECORD(ConnectedDocumentItem,
                  " Connected-document metadata that may be handed to the interface: the runtime's fields in\n"
                  " camelCase, with `openUrl` only when the provider link passed the open-link rules.")
  static constexpr auto fields() {
    using C = ConnectedDocumentItem;
    // A member left out of this tuple has no interface key, so a new member needs an entry here as
    // well.
    return std::tuple{field("documentId", &C::document_id), field("name", &C::name),
                      field("source", &C::source),          field("kind", &C::kind),
                      field("mimeType", &C::mime_type),     field("sizeBytes", &C::size_bytes),
                      field("createdAt", &C::created_at),   field("modifiedAt", &C::modified_at),
                      field("author", &C::author),          field("folder", &C::folder),
                      field("openUrl", &C::open_url),       field("previewKind", &C::preview_kind)};
  }
};

struct ConnectedDocumentSourceStatus {
  ConnectedDocumentSource source = ConnectedDocumentSource::Drive;
  std::string label;
  // Starts as Disconnected, so a default-built status claims no working connection.
  ConnectedDocumentSourceState status = ConnectedDocumentSourceState::Disconnected;
  std::uint64_t document_count = 0;
  // Unset rather than empty when there is nothing to report. `failure_reason` is optional on its
  // own, so neither member implies the other.
  std::optional<std::string> last_success_at;
  std::optional<std::string> failure_reason;
  VELMORIA_RECORD(ConnectedDocumentSourceStatus, " The state of one document source of the workspace.")
  static constexpr auto fields() {
    using C = ConnectedDocumentSourceStatus;
    return std::tuple{field("source", &C::source),
                      field("label", &C::label),
                      field("status", &C::status),
                      field("documentCount", &C::document_count),
                      field("lastSuccessAt", &C::last_success_at),
                      field("failureReason", &C::failure_reason)};
  }
};

struct ConnectedDocumentKindCount {
  DocumentKind kind = DocumentKind::Other;
  std::uint64_t document_count = 0;
  VELMORIA_RECORD(ConnectedDocumentKindCount, " How many documents of one kind the workspace holds.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &ConnectedDocumentKindCount::kind),
                      field("documentCount", &ConnectedDocumentKindCount::document_count)};
  }
};

struct ConnectedDocumentCatalogResult {
  std::string tenant_id;
  std::vector<ConnectedDocumentItem> items;
  // Held apart from items.size(): `items` is one page, so the two numbers may differ.
  std::uint64_t total = 0;
  // `limit` and `offset` are 32-bit while `total` is 64-bit; widen them before adding, since
  // 4294967295 + 1 in 32 bits wraps to 0.
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  bool has_more = false;
  std::vector<ConnectedDocumentSourceStatus> sources;
  // A plain list of pairs, so the type itself neither orders the kinds nor rules out a repeated
  // one.
  std::vector<ConnectedDocumentKindCount> kind_counts;
  VELMORIA_RECORD(ConnectedDocumentCatalogResult, " One page of the workspace's connected-documents catalog.")
  static constexpr auto fields() {
    using C = ConnectedDocumentCatalogResult;
    return std::tuple{field("tenantId", &C::tenant_id), field("items", &C::items),
                      field("total", &C::total),        field("limit", &C::limit),
                      field("offset", &C::offset),      field("hasMore", &C::has_more),
                      field("sources", &C::sources),    field("kindCounts", &C::kind_counts)};
  }
};

struct ConnectedDocumentPreview {
  std::string document_id;
  std::string name;
  ConnectedDocumentSource source = ConnectedDocumentSource::Drive;
  // Here `kind` is a PreviewKind; the member of the same type in ConnectedDocumentItem is called
  // `preview_kind`.
  PreviewKind kind = PreviewKind::NativeOnly;
  std::optional<std::string> mime_type;
  // Unset means no content came with the preview, while a set but empty string is an empty text.
  std::optional<std::string> content;
  bool truncated = false;
  std::optional<std::string> open_url;
  VELMORIA_RECORD(ConnectedDocumentPreview, "")
  static constexpr auto fields() {
    using C = ConnectedDocumentPreview;
    return std::tuple{field("documentId", &C::document_id), field("name", &C::name),
                      field("source", &C::source),          field("kind", &C::kind),
                      field("mimeType", &C::mime_type),     field("content", &C::content),
                      field("truncated", &C::truncated),    field("openUrl", &C::open_url)};
  }
};

// Reads a catalog reply for `expected_tenant`: one strict record (else "connected documents
// catalog response was malformed"), then the workspace, then each item's id and its uniqueness.
// Each item's link goes through `safe_provider_open_url` with `hosts`.
Expected<ConnectedDocumentCatalogResult, IpcError> parse_catalog_response(
    std::string_view body, std::string_view expected_tenant, const OpenLinkHosts& hosts = default_open_link_hosts());

// Reads a preview reply for `document_id` ("connected document preview response was malformed",
// "connected document preview returned the wrong document").
Expected<ConnectedDocumentPreview, IpcError> parse_preview_response(
    std::string_view body, std::string_view document_id, const OpenLinkHosts& hosts = default_open_link_hosts());

}  // namespace velmoria::commands::connected_documents

namespace velmoria {
// The specialisation has to sit in a namespace that encloses the primary template, which is why
// the inner namespace is closed first.
template <>
struct EnumTraits<commands::connected_documents::ConnectedDocumentSourceState> {
  static constexpr std::string_view name = "ConnectedDocumentSourceState";
  static constexpr std::string_view docs = " How a document source of the workspace is doing.";
  // current() is evaluated in this body, so the location is this line of the header and not the
  // caller's.
  static constexpr std::source_location where() { return std::source_location::current(); }
  using S = commands::connected_documents::ConnectedDocumentSourceState;
  // A state added to the enum needs an entry here too, or it has no tag.
  static constexpr std::array variants{EnumVariant<S>{S::Disconnected, "disconnected"},
                                       EnumVariant<S>{S::Syncing, "syncing"}, EnumVariant<S>{S::Ready, "ready"},
                                       EnumVariant<S>{S::Attention, "attention"}};
};
}  // namespace velmoria
