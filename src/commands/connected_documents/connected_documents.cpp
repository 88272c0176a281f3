/*
 * Answers the three desk commands, a catalog page, a lookup by ids and a preview, with the same
 * two stages. On the calling side the scope is resolved and the arguments are checked, so a
 * refusal there returns a finished result and no network job is started. On the worker, the
 * preamble gathers the secrets and the base URL, one request runs under a byte cap, and the parser
 * checks the answer against the scope or id that was asked for. Calls share no state here: each
 * job owns its captured arguments, its secrets and its session.
 */
#include "commands/connected_documents/connected_documents.h"

#include <unordered_set>

#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/url_encode.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands {

namespace connected_documents {

namespace {

constexpr std::chrono::seconds kRequestTimeout{30};

// Keeps the first cap + 1 bytes of a 2xx body and stops there; any other status stops at its head.
class CappedReader : public runtime::StreamReader {
 public:
  explicit CappedReader(std::size_t cap) : cap_(cap) {}
  // The status is stored before the verdict, so it stays readable when false ends the transfer at
  // the head.
  bool on_head(const runtime::HttpResponse& head) override {
    status = head.status;
    return status >= 200 && status <= 299;
  }
  bool on_body(std::string_view chunk) override {
    // The body never grows past cap_ + 1, so this subtraction cannot wrap. With a cap of 10 and 8
    // bytes held, room is 3: a chunk of 5 gives 3 bytes, the body reaches 11 and false stops the
    // read. The extra byte is what lets response_body tell a body of exactly 10 bytes, which is
    // accepted, from a longer one.
    const std::size_t room = cap_ + 1 - body.size();
    body.append(chunk.substr(0, room));
    return body.size() <= cap_;
  }
  bool should_stop() override { return false; }

  std::uint16_t status = 0;
  std::string body;

 private:
  std::size_t cap_;
};

// What every blocking body needs before its one request.
struct Preamble {
  // None when nothing is cached for the scope. That is no failure: the request then goes out
  // without the personal credential header.
  std::optional<std::string> credential;
  std::string bearer;
  std::string base;
  // The owning pointer is a local of each job, so both secrets are wiped on every way out of it,
  // early refusals and exceptions included.
  ~Preamble() {
    runtime::wipe(bearer);
    if (credential) runtime::wipe(*credential);
  }
};

// Meant for the worker, since it reads the keychain. The result sits behind a pointer so that
// handing it back moves the pointer and leaves the secrets in the one object whose destructor
// wipes them.
Expected<std::unique_ptr<Preamble>, IpcError> preamble(const std::string& scope_id) {
  auto out = std::make_unique<Preamble>();
  out->credential = auth::cached_personal_credential_for(scope_id);
  auto token = auth::keyring_token_store()->get(scope_id);
  if (!token) return std::unexpected(IpcError::runtime(token.error().shown()));
  // Two layers to tell apart: the outer error above means the keychain could not be read, while an
  // empty inner value means it was read and holds no token for this scope.
  if (!token->has_value())
    return std::unexpected(
        IpcError::runtime("active tenant " + scope_id + " has no token in keychain (was it deleted?)"));
  out->bearer = std::move(**token);
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  // Trailing slashes are dropped because every target appended later begins with one: a base
  // ending in "//" would otherwise give "///documents/catalog".
  out->base = std::move(*base);
  while (!out->base.empty() && out->base.back() == '/') out->base.pop_back();
  return out;
}

// Compares exactly, case included, with the wire names in the enumeration's table: "drive" is a
// source, "Drive" is not.
template <WireEnum E>
bool is_tag(std::string_view value) {
  for (const auto& variant : EnumTraits<E>::variants)
    if (variant.name == value) return true;
  return false;
}

// Wraps an error as an already finished result, so that a failed check needs no worker. T cannot
// be deduced from the error and must be named by the caller.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError error) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(error)));
}

// Holds values that have passed checked_catalog_query. catalog_target relies on this when it
// appends source and kind unescaped.
struct CatalogQuery {
  std::optional<std::string> query;
  std::optional<std::string> source;
  std::optional<std::string> kind;
  std::uint32_t limit = kDefaultPageSize;
  std::uint32_t offset = 0;
};

// Out-of-range values are refused, not clamped, and the first failed check decides the message.
// Absent filters stay absent; absent paging values take the defaults, 100 entries from offset 0.
Expected<CatalogQuery, IpcError> checked_catalog_query(const std::optional<std::string>& query,
                                                       std::optional<std::string> source,
                                                       std::optional<std::string> kind,
                                                       std::optional<std::uint32_t> limit,
                                                       std::optional<std::uint32_t> offset) {
  CatalogQuery out;
  if (query) {
    // The limit counts bytes after trimming, so surrounding blanks do not use it up, while 300
    // two-byte letters make 600 bytes and are refused. A query of blanks alone passes and means no
    // text filter.
    const auto trimmed = text::trim_unicode_whitespace(*query);
    if (trimmed.size() > kMaxQueryBytes || text::contains_control(trimmed))
      return std::unexpected(IpcError::runtime("connected document query is invalid or too long"));
    if (!trimmed.empty()) out.query = std::string(trimmed);
  }
  // An empty string is not treated as an absent source, unlike a blank query: it matches no tag
  // and is refused.
  if (source && !is_tag<ConnectedDocumentSource>(*source))
    return std::unexpected(IpcError::runtime("invalid connected document source"));
  if (kind && !is_tag<DocumentKind>(*kind))
    return std::unexpected(IpcError::runtime("invalid connected document kind"));
  // Both ends are included: 1 and 200 pass, 0 and 201 do not.
  if (limit && (*limit < 1 || *limit > kMaxPageSize))
    return std::unexpected(IpcError::runtime("connected document limit must be between 1 and " +
                                             std::to_string(kMaxPageSize)));
  if (offset && *offset > kMaxOffset)
    return std::unexpected(IpcError::runtime("connected document offset must not exceed " + std::to_string(kMaxOffset)));
  out.source = std::move(source);
  out.kind = std::move(kind);
  out.limit = limit.value_or(kDefaultPageSize);
  out.offset = offset.value_or(0);
  return out;
}

// The query of a catalog page, in the runtime's order.
std::string catalog_target(const CatalogQuery& q) {
  // Only the free text needs encoding, since the numbers are digits and the tags come from closed
  // lists. Query "tax" with source "drive" and no kind gives
  // "/documents/catalog?layer_filter=unified&limit=100&offset=0&q=tax&source=drive".
  std::string target = "/documents/catalog?layer_filter=unified&limit=" + std::to_string(q.limit) +
                       "&offset=" + std::to_string(q.offset);
  if (q.query) target += "&q=" + text::percent_encode(*q.query);
  if (q.source) target += "&source=" + *q.source;
  if (q.kind) target += "&kind=" + *q.kind;
  return target;
}

// The ids to ask for, trimmed, in order of first appearance.
Expected<std::vector<std::string>, IpcError> checked_lookup_ids(const std::vector<std::string>& ids) {
  // The count is taken before repeats are dropped, so 251 copies of one id are refused although
  // they name a single document.
  if (ids.empty() || ids.size() > kMaxLookupIds)
    return std::unexpected(IpcError::runtime("connected document lookup must contain between 1 and " +
                                             std::to_string(kMaxLookupIds) + " ids"));
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids) {
    // One invalid id refuses the whole lookup. Repeats are recognised after trimming, so the same
    // id with and without a leading blank is asked for once.
    auto trimmed = TRY(validate_document_id(id));
    // The set stores a copy, which leaves the string free to be moved into the list afterwards.
    if (seen.insert(trimmed).second) out.push_back(std::move(trimmed));
  }
  return out;
}

}  // namespace

// The order of the checks decides the message. Size comes first, so a body over the cap is
// reported as too large even if the connection failed too. The text check comes last, so a
// character cut in half by a broken connection counts as a failed read. The cap must be the one
// the reader used.
Expected<std::string, IpcError> response_body(ReadBody read, std::size_t cap) {
  if (read.bytes.size() > cap)
    return std::unexpected(IpcError::runtime("connected documents response exceeded the safe size limit"));
  if (read.failed) return std::unexpected(IpcError::runtime("connected documents response read failed"));
  if (!text::is_valid_utf8(read.bytes))
    return std::unexpected(IpcError::runtime("connected documents response was not UTF-8"));
  return std::move(read.bytes);
}

Expected<std::string, IpcError> authorized_send(runtime::HttpRequest request, std::string_view bearer,
                                                const std::optional<std::string>& credential, std::size_t cap) {
  // Set here for both callers, replacing any timeouts the request came with.
  request.timeout = kRequestTimeout;
  request.connect_timeout = kRequestTimeout;
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + std::string(bearer));
  request.set_header("Accept", "application/json");
  if (credential && !credential->empty()) request.set_header(runtime::kPersonalCredentialHeader, *credential);
  CappedReader reader(cap);
  runtime::HttpSession session;
  auto sent = session.stream(request, reader);
  // An error that still carries a reply is reported by its status; only one without a reply counts
  // as unreachable.
  if (!sent) {
    if (const auto* reply = sent.error().reply())
      return std::unexpected(IpcError::runtime("connected documents runtime returned status " +
                                               std::to_string(reply->status)));
    return std::unexpected(IpcError::runtime("connected documents runtime is unreachable"));
  }
  // The reader keeps no body for such a status. Without this check the empty text would reach the
  // parser and be reported as a malformed answer.
  if (sent->status < 200 || sent->status > 299)
    return std::unexpected(IpcError::runtime("connected documents runtime returned status " +
                                             std::to_string(sent->status)));
  // A read stopped at the cap carries cap + 1 bytes, so the size check refuses it whatever end the
  // session reports.
  return response_body(ReadBody{std::move(reader.body), sent->end == runtime::StreamedEnd::Failed}, cap);
}

Expected<std::string, IpcError> authorized_get(std::string url, std::string_view bearer,
                                               const std::optional<std::string>& credential, std::size_t cap) {
  runtime::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  return authorized_send(std::move(request), bearer, credential, cap);
}

}  // namespace connected_documents

using namespace connected_documents;

Async<Expected<ConnectedDocumentCatalogResult, IpcError>> connected_documents_catalog(
    std::string scope_id, std::optional<std::string> query, std::optional<std::string> source,
    std::optional<std::string> kind, std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset,
    State<auth::ActiveTenant>) {
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<ConnectedDocumentCatalogResult>(std::move(scope).error());
  auto checked = checked_catalog_query(query, std::move(source), std::move(kind), limit, offset);
  if (!checked) return refused<ConnectedDocumentCatalogResult>(std::move(checked).error());
  // The job may run after this call has returned, so it captures the scope and the finished target
  // by value.
  return run_connected_documents_network([scope = std::move(*scope), target = catalog_target(*checked)]()
                                             -> Expected<ConnectedDocumentCatalogResult, IpcError> {
    auto pre = TRY(preamble(scope));
    auto body = TRY(authorized_get(pre->base + target, pre->bearer, pre->credential, kCatalogBodyLimit));
    // The resolved scope goes along so that a page for another workspace is refused.
    return parse_catalog_response(body, scope);
  });
}

Async<Expected<ConnectedDocumentCatalogResult, IpcError>> connected_documents_lookup(std::string scope_id,
                                                                                   std::vector<std::string> document_ids,
                                                                                   State<auth::ActiveTenant>) {
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<ConnectedDocumentCatalogResult>(std::move(scope).error());
  auto ids = checked_lookup_ids(document_ids);
  if (!ids) return refused<ConnectedDocumentCatalogResult>(std::move(ids).error());
  return run_connected_documents_network(
      [scope = std::move(*scope), ids = std::move(*ids)]() -> Expected<ConnectedDocumentCatalogResult, IpcError> {
        auto pre = TRY(preamble(scope));
        // The limit below leaves ample room: an id of 68 characters with its quotes and a comma
        // takes 71 bytes, so 250 ids need about 17,750 of the 262,144 allowed. It would start to
        // matter if the id count were raised far enough.
        std::string body = Json{{"document_ids", ids}}.dump();
        if (body.size() > kLookupRequestLimit)
          return std::unexpected(IpcError::runtime("connected documents lookup request exceeded the safe size limit"));
        runtime::HttpRequest request;
        request.method = "POST";
        request.url = pre->base + "/documents/catalog/lookup?layer_filter=unified";
        request.body = std::move(body);
        request.set_header("Content-Type", "application/json");
        auto reply = TRY(authorized_send(std::move(request), pre->bearer, pre->credential, kCatalogBodyLimit));
        auto page = TRY(parse_catalog_response(reply, scope));
        // Holds views into ids, which the job owns and leaves unchanged. The check runs one way
        // only: an item that was not asked for refuses the answer, while an id with no item is no
        // error, so the page may be shorter than the list.
        const std::unordered_set<std::string_view> asked(ids.begin(), ids.end());
        for (const auto& item : page.items)
          if (!asked.contains(item.document_id))
            return std::unexpected(IpcError::runtime("connected documents lookup returned an unrequested document"));
        return page;
      });
}

Async<Expected<ConnectedDocumentPreview, IpcError>> connected_documents_preview(std::string scope_id,
                                                                               std::string document_id,
                                                                               State<auth::ActiveTenant>) {
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<ConnectedDocumentPreview>(std::move(scope).error());
  auto id = validate_document_id(document_id);
  if (!id) return refused<ConnectedDocumentPreview>(std::move(id).error());
  return run_connected_documents_network(
      [scope = std::move(*scope), id = std::move(*id)]() -> Expected<ConnectedDocumentPreview, IpcError> {
        auto pre = TRY(preamble(scope));
        // The id has already passed the fixed form of "doc_" and 64 hexadecimal digits, so it
        // cannot add a path segment or a query of its own.
        const std::string url = pre->base + "/documents/catalog/" + text::percent_encode(id) + "/preview";
        auto body = TRY(authorized_get(url, pre->bearer, pre->credential, kPreviewBodyLimit));
        return parse_preview_response(body, id);
      });
}

// Each name list follows the order of its function's parameters and leaves out the State one.
// Changing a signature means changing its list as well.
void declare_connected_documents_commands(CommandTable& table) {
  table.add("connected_documents_preview", &connected_documents_preview, {"scope_id", "document_id"})
      .owner(15)
      .doc(" Fetches a bounded extracted preview of one document, named by its opaque id.");
  table.add("connected_documents_lookup", &connected_documents_lookup, {"scope_id", "document_ids"})
      .owner(15)
      .doc(" Resolves the safe metadata of the ids that the interface keeps as recent or important, without\n"
           " paging through the whole catalog. Between 1 and 250 ids; an answer for another workspace, with a\n"
           " document not asked for or with one document twice is refused.");
  table.add("connected_documents_catalog", &connected_documents_catalog,
            {"scope_id", "query", "source", "kind", "limit", "offset"})
      .owner(15)
      .doc(" Searches the connected Google Drive, OneDrive and GitHub documents of the viewed workspace. Each\n"
           " filter may be null: `query` narrows by text, `source` by provider and `kind` by document kind.\n"
           " `limit` and `offset` page through the results.");
}

}  // namespace velmoria::commands
