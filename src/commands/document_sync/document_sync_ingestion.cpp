// A source's ingestion rules, read and written as one whole record. The desktop judges none of the
// rules (bounds and vocabularies are the runtime's); it keeps the record's exact form, above all an
// absent folder list, and turns the runtime's folder-scope refusals into codes the page can word.
#include <array>

#include "auth/scope_ids.h"
#include "commands/connectors/connectors.h"
#include "commands/document_sync/document_sync.h"
#include "runtime/refusals.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpResponse;
using runtime::RuntimeError;

namespace {

// Bounds the length of the error code that listed_folders helps to build, however many folders the
// refusal names.
constexpr std::size_t kMaxListedFolders = 20;
// The two codes whose refusal lists the folders at fault.
constexpr std::array<std::string_view, 2> kFolderListCodes = {"team_folders_unreadable", "team_folders_whole_drive"};
// These go to the page as the bare code, even when the refusal also carries a folder list.
constexpr std::array<std::string_view, 5> kPlainCodes = {
    "team_folders_unverifiable", "team_folders_require_admin", "team_folders_require_own_drive",
    "folder_ids_required_while_scoped", "folder_scope_change_requires_operator"};

// The match is exact, case included, and N is deduced so that the same helper serves both the
// table of two codes and the table of five.
template <std::size_t N>
bool listed(std::string_view code, const std::array<std::string_view, N>& codes) {
  for (auto known : codes)
    if (known == code) return true;
  return false;
}

// "a1,e_5-": the first 20 folder ids at /detail/folders that are plain ids; others are skipped.
std::string listed_folders(const Json& detail) {
  // Stays empty when the list is missing, is no array or holds no usable id, and the caller then
  // leaves out the colon as well.
  std::string out;
  auto folders = detail.find("folders");
  if (folders == detail.end() || !folders->is_array()) return out;
  std::size_t count = 0;
  for (const auto& entry : *folders) {
    if (count == kMaxListedFolders) break;
    if (!entry.is_object()) continue;
    auto id = entry.find("folder_id");
    if (id == entry.end() || !id->is_string()) continue;
    const auto& text = id->get_ref<const std::string&>();
    // The ids are joined with commas behind a colon inside an error code, so only text in the
    // checked id form may go in.
    if (!auth::valid_scope_id(text)) continue;
    // Only accepted ids are counted, so a skipped entry uses none of the 20 places. The comma goes
    // in from the second id on.
    if (count++ > 0) out += ',';
    out += text;
  }
  return out;
}

// Both commands end here, so a successful write answers with the record the runtime sent back and
// not with the one the page submitted.
Expected<ConnectorIngestionRules, IpcError> read_rules(const HttpResponse& reply) {
  auto record = read_connector_reply(reply, "ConnectorIngestionRules", ConnectorIngestionRules::wire());
  if (!record) return std::unexpected(IpcError::tenant("malformed ingestion config response: " + record.error()));
  return std::move(*record);
}

// A refused write: a personal-access refusal or a folder-scope code for 403, 409 and 422 (the body
// read once), the shared translation for everything else.
IpcError put_refusal(HttpResponse reply) {
  if (reply.status == 403 || reply.status == 409 || reply.status == 422) {
    // The read yields either a personal-access failure or the body as text. The std::get below
    // relies on the failure case having returned already. Personal access goes first, and a body
    // with no known code falls through to the shared translation.
    auto read = runtime::read_personal_access_error(reply.status, reply);
    if (auto* failure = std::get_if<PersonalAccessFailure>(&read))
      return runtime_to_ipc(RuntimeError(RuntimeError::PersonalAccess{*failure}));
    if (auto code = ingestion_config_put_error(std::get<std::string>(read))) return std::move(*code);
  }
  return runtime_to_ipc(runtime::translate_ureq_error(runtime::HttpError::status(std::move(reply))));
}

}  // namespace

namespace connectors {

std::optional<IpcError> ingestion_config_put_error(std::string_view body) {
  // With exceptions turned off, malformed text gives a discarded value, so a body that is not JSON
  // ends as no code instead of a throw.
  const Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto detail = parsed.find("detail");
  if (detail == parsed.end() || !detail->is_object()) return std::nullopt;
  auto error = detail->find("error");
  if (error == detail->end() || !error->is_string()) return std::nullopt;
  const auto& code = error->get_ref<const std::string&>();
  if (listed(code, kPlainCodes)) return IpcError::tenant(code);
  if (!listed(code, kFolderListCodes)) return std::nullopt;
  const auto folders = listed_folders(*detail);
  // A detail with error team_folders_unreadable and the folder ids a1 and e_5- becomes
  // "team_folders_unreadable:a1,e_5-".
  return IpcError::tenant(folders.empty() ? code : code + ":" + folders);
}

}  // namespace connectors

Async<Expected<ConnectorIngestionRules, IpcError>> connector_ingestion_config_get(std::string tenant_id,
                                                                                  std::string source,
                                                                                  State<auth::ActiveTenant>) {
  auto url = base_for(tenant_id, source, "config");
  if (!url) return refused<ConnectorIngestionRules>(std::move(url).error());
  // The job owns its tenant and URL, because the parameters of this call may be gone when the
  // worker runs it.
  return run_connector_network(
      [tenant = std::move(tenant_id), url = std::move(*url)]() -> Expected<ConnectorIngestionRules, IpcError> {
        // A plain read: the bearer alone, whatever the source.
        auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
          return send_connector_read(connector_read_request(url, bearer));
        });
        if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
        return read_rules(*reply);
      });
}

Async<Expected<ConnectorIngestionRules, IpcError>> connector_ingestion_config_set(std::string tenant_id,
                                                                                  std::string source,
                                                                                  ConnectorIngestionRules rules,
                                                                                  State<auth::ActiveTenant>) {
  auto url = base_for(tenant_id, source, "config");
  if (!url) return refused<ConnectorIngestionRules>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source), url = std::move(*url),
                                rules = std::move(rules)]() -> Expected<ConnectorIngestionRules, IpcError> {
    // Fetched once, outside the bearer callback, and it may be empty. The callback only refers to
    // it, so it has to live until the exchange is over.
    auto credential = personal_credential_for_document_mutation(tenant, source);
    auto sent = with_connector_bearer(tenant, [&](const std::string& bearer) {
      auto request = connector_mutation_request("PUT", url, bearer, credential);
      // An absent folder_ids must stay out of this body and an empty list must stay in it: the
      // first keeps the folder scope at the runtime, the second clears it.
      request.json_body(write_json(rules));
      return send_connector_any(request);
    });
    // Wiped before the outcome is looked at, so the two error returns below and the successful one
    // all come after it.
    if (credential) runtime::wipe(*credential);
    if (!sent) return std::unexpected(runtime_to_ipc(sent.error()));
    // A refused status arrives here as an ordinary reply with its body, which put_refusal needs to
    // find the folder code.
    if (sent->status < 200 || sent->status > 299) return std::unexpected(put_refusal(std::move(*sent)));
    return read_rules(*sent);
  });
}

}  // namespace velmoria::commands
