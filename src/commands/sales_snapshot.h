// The workspace's sales snapshot as the calls desk reads it: its companies and people with the
// event references calls are tied to. A small reader of the runtime's snapshot route; the sales
// desk's full record replaces it and keeps this interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/call_associations_records.h"
#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

struct CrmAccount {
  std::optional<std::vector<NorvEventRef>> norv_event_refs;
  std::optional<std::string> record_hash;
  std::string slug;
  std::string name;
  VELMORIA_RECORD(CrmAccount, " One company of the sales desk.")
  static constexpr auto fields() {
    return std::tuple{field("norvEventRefs", &CrmAccount::norv_event_refs,
                            " The call events linked to this company; null exactly when `recordHash` is."),
                      field("recordHash", &CrmAccount::record_hash, " The record's revision hash; changes are made against it."),
                      field("slug", &CrmAccount::slug, " The company's id on the sales desk."),
                      field("name", &CrmAccount::name)};
  }
  bool operator==(const CrmAccount&) const = default;
};

struct CrmContact {
  std::optional<std::vector<NorvEventRef>> norv_event_refs;
  std::optional<std::string> record_hash;
  std::string slug;
  std::string name;
  std::optional<std::string> account;
  VELMORIA_RECORD(CrmContact, " One person of the sales desk.")
  static constexpr auto fields() {
    return std::tuple{field("norvEventRefs", &CrmContact::norv_event_refs,
                            " The call events linked to this person; null exactly when `recordHash` is."),
                      field("recordHash", &CrmContact::record_hash, " The record's revision hash; changes are made against it."),
                      field("slug", &CrmContact::slug, " The person's id on the sales desk."),
                      field("name", &CrmContact::name),
                      field("account", &CrmContact::account, " The company the person belongs to.")};
  }
  bool operator==(const CrmContact&) const = default;
};

struct CrmSnapshot {
  std::vector<CrmAccount> accounts;
  std::optional<std::vector<CrmContact>> contacts;
  VELMORIA_RECORD(CrmSnapshot, " One read of the workspace's sales desk.")
  static constexpr auto fields() {
    return std::tuple{field("accounts", &CrmSnapshot::accounts),
                      field("contacts", &CrmSnapshot::contacts,
                            " Null when the runtime cannot read people; an empty list when there are none.")};
  }
  bool operator==(const CrmSnapshot&) const = default;
};

inline constexpr std::string_view kSalesContractHeader = "X-Velmoria-Sales-Contract";
inline constexpr std::string_view kSalesContract = "2";
// Longer snapshots are refused as unreadable.
inline constexpr std::size_t kSnapshotCap = 10485760;

// The snapshot text read and checked (references and record hashes); none when it is not one.
std::optional<CrmSnapshot> read_crm_snapshot(std::string_view text);

// Blocking: GET /sales/snapshot with the sales contract header. Refusals are runtime-kind errors
// carrying one code: snapshot_unreachable, sales_contract_update_required, sales_not_active,
// snapshot_http_<status>, snapshot_invalid.
Expected<CrmSnapshot, IpcError> fetch_crm_snapshot(std::string_view base_url, std::string_view bearer);

}  // namespace velmoria::commands
