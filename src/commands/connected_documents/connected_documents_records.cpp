/*
 * Turns the runtime's JSON replies into typed records and refuses those that do not match the
 * request. A table per record pairs each wire name with a member, a presence rule and a reader;
 * read_reply applies the table and folds every failure into one fixed message. The two public
 * parsers then compare the tenant or document id with the expected one and pass every provider
 * link through the host filter. A failed read or a wrong id refuses the whole reply, while a link
 * that fails the filter is only cleared.
 */
#include "commands/connected_documents/connected_documents_records.h"

#include <unordered_set>

#include "runtime/wire_json.h"

namespace velmoria::commands::connected_documents {

namespace {

using runtime::read_wire_bool;
using runtime::read_wire_optional_string;
using runtime::read_wire_string;
using runtime::read_wire_u32;
using runtime::read_wire_u64;
using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;

template <class T>
using Fields = std::vector<WireField<T>>;

// These texts stand in for the detailed read errors, so no fragment of a reply reaches the
// caller's message.
constexpr std::string_view kCatalogMalformed = "connected documents catalog response was malformed";
constexpr std::string_view kPreviewMalformed = "connected document preview response was malformed";

using runtime::wire_fields::required;

// May be missing or null: reads as none.
template <class T, class M, class Reader>
WireField<T> optional(std::string_view name, M T::*member, Reader reader) {
  // Defaulted covers the missing key; a null is left to the reader. Pair this only with readers
  // that accept null, such as read_wire_optional_u64.
  return {name, WireField<T>::Presence::Defaulted, runtime::wire_member(member, reader)};
}

// A tag of the enumeration's closed list; anything else fails the read (there is no fallback).
template <WireEnum E>
WireResult<E> read_wire_tag(const WireValue& v) {
  // Names are matched exactly. A tag the runtime adds later therefore fails the whole reply until
  // the enumeration's table lists it.
  if (!v.is_string()) return std::unexpected(WireReadError{"invalid type: expected a tag"});
  for (const auto& variant : EnumTraits<E>::variants)
    if (variant.name == v.text) return variant.value;
  return std::unexpected(WireReadError{"unknown variant `" + v.text + "`"});
}

// Only null gives none. A value of another kind goes to the plain reader and its error is passed
// on, so a wrong type is not mistaken for an absent size.
WireResult<std::optional<std::uint64_t>> read_wire_optional_u64(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>(TRY(read_wire_u64(v)));
}

const Fields<ConnectedDocumentItem>& item_fields() {
  using C = ConnectedDocumentItem;
  // Built once, on the first call, and then shared by reference, as are the other tables. open_url
  // is stored here as received; parse_catalog_response filters it afterwards.
  static const Fields<C> fields{
      required("document_id", &C::document_id, read_wire_string),
      required("name", &C::name, read_wire_string),
      required("source", &C::source, read_wire_tag<ConnectedDocumentSource>),
      required("kind", &C::kind, read_wire_tag<DocumentKind>),
      optional("mime_type", &C::mime_type, read_wire_optional_string),
      optional("size_bytes", &C::size_bytes, read_wire_optional_u64),
      optional("created_at", &C::created_at, read_wire_optional_string),
      optional("modified_at", &C::modified_at, read_wire_optional_string),
      optional("author", &C::author, read_wire_optional_string),
      optional("folder", &C::folder, read_wire_optional_string),
      optional("open_url", &C::open_url, read_wire_optional_string),
      required("preview_kind", &C::preview_kind, read_wire_tag<PreviewKind>),
  };
  return fields;
}

const Fields<ConnectedDocumentSourceStatus>& source_fields() {
  using C = ConnectedDocumentSourceStatus;
  // A source that sends neither a last success nor a failure reason still reads; its state and its
  // count must be there.
  static const Fields<C> fields{
      required("source", &C::source, read_wire_tag<ConnectedDocumentSource>),
      required("label", &C::label, read_wire_string),
      required("status", &C::status, read_wire_tag<ConnectedDocumentSourceState>),
      required("document_count", &C::document_count, read_wire_u64),
      optional("last_success_at", &C::last_success_at, read_wire_optional_string),
      optional("failure_reason", &C::failure_reason, read_wire_optional_string),
  };
  return fields;
}

const Fields<ConnectedDocumentKindCount>& kind_count_fields() {
  using C = ConnectedDocumentKindCount;
  // Both fields are required, so an entry that lacks its count is an error and is not read as
  // zero.
  static const Fields<C> fields{
      required("kind", &C::kind, read_wire_tag<DocumentKind>),
      required("document_count", &C::document_count, read_wire_u64),
  };
  return fields;
}

const Fields<ConnectedDocumentCatalogResult>& catalog_fields() {
  using C = ConnectedDocumentCatalogResult;
  // The three arrays are read through the tables above, so a rule changed there applies here too.
  // The paging values and the total are handed on as the runtime sent them.
  static const Fields<C> fields{
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("items", &C::items, runtime::wire_records(item_fields(), "WireConnectedDocumentItem")),
      required("total", &C::total, read_wire_u64),
      required("limit", &C::limit, read_wire_u32),
      required("offset", &C::offset, read_wire_u32),
      required("has_more", &C::has_more, read_wire_bool),
      required("sources", &C::sources, runtime::wire_records(source_fields(), "WireConnectedDocumentSourceStatus")),
      required("kind_counts", &C::kind_counts,
               runtime::wire_records(kind_count_fields(), "WireConnectedDocumentKindCount")),
  };
  return fields;
}

const Fields<ConnectedDocumentPreview>& preview_fields() {
  using C = ConnectedDocumentPreview;
  // "kind" is a PreviewKind here, the type that catalog items carry under "preview_kind"; their
  // own "kind" is a DocumentKind. Content may be absent, but the reply must say whether it was
  // truncated.
  static const Fields<C> fields{
      required("document_id", &C::document_id, read_wire_string),
      required("name", &C::name, read_wire_string),
      required("source", &C::source, read_wire_tag<ConnectedDocumentSource>),
      required("kind", &C::kind, read_wire_tag<PreviewKind>),
      optional("mime_type", &C::mime_type, read_wire_optional_string),
      optional("content", &C::content, read_wire_optional_string),
      required("truncated", &C::truncated, read_wire_bool),
      optional("open_url", &C::open_url, read_wire_optional_string),
  };
  return fields;
}

// Text that is not JSON and JSON that does not fit the table end in the same message, chosen by
// the caller. T is deduced from the table, so the table alone decides which record comes out.
template <class T>
Expected<T, IpcError> read_reply(std::string_view body, std::string_view type_name, const Fields<T>& fields,
                                 std::string_view malformed) {
  auto value = runtime::parse_wire_json(body);
  if (!value) return std::unexpected(IpcError::runtime(std::string(malformed)));
  auto record = runtime::read_wire_record<T>(*value, type_name, fields);
  if (!record) return std::unexpected(IpcError::runtime(std::string(malformed)));
  return std::move(*record);
}

}  // namespace

Expected<ConnectedDocumentCatalogResult, IpcError> parse_catalog_response(std::string_view body,
                                                                          std::string_view expected_tenant,
                                                                          const OpenLinkHosts& hosts) {
  auto page = TRY(read_reply(body, "WireConnectedDocumentCatalog", catalog_fields(), kCatalogMalformed));
  // Checked before any item is looked at, so a page for another workspace is refused on that
  // ground even when its items are faulty too.
  if (page.tenant_id != expected_tenant)
    return std::unexpected(IpcError::runtime("connected documents catalog returned the wrong Workspace"));
  // Holds views into the items' own ids. The items must not be added, removed or given new ids
  // while it is in use; the later loop rewrites only their links.
  std::unordered_set<std::string_view> seen;
  seen.reserve(page.items.size());
  for (const auto& item : page.items) {
    // One invalid or repeated id refuses the page. Items are not dropped one by one, which would
    // leave fewer entries than the reply claimed without a word to the caller.
    if (!validate_document_id(item.document_id))
      return std::unexpected(IpcError::runtime("connected document id is invalid"));
    if (!seen.insert(item.document_id).second)
      return std::unexpected(IpcError::runtime("connected documents catalog returned a duplicate document"));
  }
  // Each link is judged against the hosts of its item's own source: a github item whose link names
  // a Drive host ends with none. The item itself stays in the page.
  for (auto& item : page.items) item.open_url = safe_provider_open_url(item.source, item.open_url, hosts);
  return page;
}

Expected<ConnectedDocumentPreview, IpcError> parse_preview_response(std::string_view body, std::string_view document_id,
                                                                    const OpenLinkHosts& hosts) {
  auto preview = TRY(read_reply(body, "WireConnectedDocumentPreview", preview_fields(), kPreviewMalformed));
  // Compared exactly with the id as the caller passed it, so the caller must hand over the trimmed
  // form that validate_document_id returns.
  if (preview.document_id != document_id)
    return std::unexpected(IpcError::runtime("connected document preview returned the wrong document"));
  // The same link rule as for catalog items, judged by the source named in the reply. Losing the
  // link does not affect the content.
  preview.open_url = safe_provider_open_url(preview.source, preview.open_url, hosts);
  return preview;
}

}  // namespace velmoria::commands::connected_documents
