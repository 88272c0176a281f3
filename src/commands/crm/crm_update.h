// The one change path of sales records (a PATCH against the record hash it was read with), the
// create path of clients and deals (a typed record under an id the form minted, which is also the
// idempotency key), and the reading of the runtime's refusals of both into closed codes.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"

namespace velmoria::commands::crm {

// One record family: its typed-record kind, the frontmatter key of its id, the keys a write may
// carry and the keys a create must carry and an update may not clear.
struct CrmRecordSpec {
  std::string_view kind;
  std::string_view id_key;
  std::span<const std::string_view> fields;
  std::span<const std::string_view> required;
};

extern const CrmRecordSpec kAccountSpec;
extern const CrmRecordSpec kContactSpec;
extern const CrmRecordSpec kDealCreateSpec;
extern const CrmRecordSpec kDealUpdateSpec;
extern const CrmRecordSpec kTouchSpec;

using ChangeMap = std::map<std::string, std::optional<std::string>>;

struct CrmClientUpdated {
  std::string record_hash;
  VELMORIA_RECORD(CrmClientUpdated, " A sales record after a change.")
  static constexpr auto fields() {
    return std::tuple{field("record_hash", &CrmClientUpdated::record_hash,
                            " The hash of the version the change produced; pass it as `expectedRecordHash` in the next change.")};
  }
  bool operator==(const CrmClientUpdated&) const = default;
};

struct CrmClientCreated {
  std::string id;
  bool created = false;
  VELMORIA_RECORD(CrmClientCreated, " A saved new company, person or deal.")
  static constexpr auto fields() {
    return std::tuple{field("id", &CrmClientCreated::id, " The record id the form minted."),
                      field("created", &CrmClientCreated::created,
                            " False when the runtime replayed an earlier save of the same form.")};
  }
  bool operator==(const CrmClientCreated&) const = default;
};

// The wire form of a change: null stays null, close_date_pushes a u32 number, stage_history a
// normalised array of stage entries, anything else a string; "client_invalid" otherwise.
Expected<Json, IpcError> wire_set(const ChangeMap& set);

// The refusal (status 400 or more) of a write as one closed code; `is_change` picks "set" or
// "content" as the 422 field path.
IpcError client_refused(std::span<const std::string_view> fields, bool is_change, const runtime::HttpResponse& reply);

// The checked body of a change, {"expected_record_hash", "set"}, or "client_invalid" (nothing sent).
Expected<Json, IpcError> update_body(const CrmRecordSpec& spec, std::string_view id, std::string_view expected_hash,
                                     const ChangeMap& set);

// PATCH base + route + "/" + id. Answers the new record hash or a closed client_ code.
Expected<std::string, IpcError> write_update(std::string_view base_url, std::string_view bearer,
                                             std::string_view route, const CrmRecordSpec& spec, std::string_view id,
                                             std::string_view expected_hash, const ChangeMap& set);

// The checked create body {"content", "body"?}, or "client_invalid".
Expected<Json, IpcError> create_body(const CrmRecordSpec& spec, std::string_view id,
                                     const std::map<std::string, std::string>& fields,
                                     const std::optional<std::string>& body);

// POST /memory/typed/<kind> with Idempotency-Key = id.
Expected<CrmClientCreated, IpcError> write_create(std::string_view base_url, std::string_view bearer,
                                                  const CrmRecordSpec& spec, std::string_view id,
                                                  const std::map<std::string, std::string>& fields,
                                                  const std::optional<std::string>& body);

// Exactly `size` characters of 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t size);
// 64 characters of 0-9 and a-f.
bool is_record_hash(std::string_view text);
// Empty or only Unicode white space.
bool is_blank(std::string_view text);
// A JSON document read strictly (a member repeated at any depth fails), as a plain document.
std::optional<Json> strict_json(std::string_view text);

}  // namespace velmoria::commands::crm
