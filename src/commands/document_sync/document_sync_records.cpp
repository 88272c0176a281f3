/*
 * Turns runtime replies into document sync records by way of one field table per record type,
 * which pairs each key with a member and a value reader. A required key must be in the reply,
 * while a defaulted one leaves the member at its initial value when absent. Tables are function
 * statics, built on the first wire() call and then shared by reference, and records that contain
 * others draw on the inner type's table. A reader that fails passes its error up through TRY, so
 * no half-read record is returned.
 */
#include "commands/document_sync/document_sync_records.h"

#include "commands/connectors/connectors.h"

namespace velmoria::commands::connectors {

namespace {

using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;

using JobState = ConnectorDocumentSyncJobState;

// The words come from the EnumTraits table, so reading uses the same spelling as that table
// declares. The match is exact: running gives Running, while Running with a capital is refused as
// an unknown variant.
WireResult<JobState> read_job_state(const WireValue& v) {
  auto text = TRY(read_wire_string(v));
  for (const auto& variant : EnumTraits<JobState>::variants)
    if (variant.name == text) return variant.value;
  return std::unexpected(WireReadError{"unknown variant `" + text + "`"});
}

using runtime::read_wire_f64;

// Null gives none and [] gives a list that is present but empty. For folder_ids that difference
// decides between keeping and clearing the scope, so the two must not be merged.
WireResult<std::optional<std::vector<std::string>>> read_optional_strings(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::vector<std::string>>{};
  return std::optional<std::vector<std::string>>(TRY(read_wire_strings(v)));
}

// A nested record that may be null: none.
template <class T>
auto optional_record(std::string_view type_name) {
  // The reader keeps only a view of type_name, so callers must pass text that outlives the table,
  // such as the literals used below. The inner table is asked for when a value is read, not when
  // the reader is made.
  return [type_name](const WireValue& v) -> WireResult<std::optional<T>> {
    if (v.kind == WireValue::Kind::Null) return std::optional<T>{};
    return std::optional<T>(TRY(runtime::read_wire_record<T>(v, type_name, T::wire())));
  };
}

// The names are open and only the values are checked, so an unfamiliar counter is kept. The map
// orders the counters by name and not as the reply listed them.
WireResult<std::map<std::string, std::int64_t>> read_counter_map(const WireValue& v) {
  auto members = TRY(runtime::read_wire_members(v, read_wire_i64));
  return std::map<std::string, std::int64_t>(members.begin(), members.end());
}

}  // namespace

bool is_live_job_state(ConnectorDocumentSyncJobState state) {
  // Succeeded, Failed, Superseded and Canceled all answer false. A state added to the enum would
  // count as not live until it is named here.
  return state == JobState::Queued || state == JobState::Running;
}

const WireFields<ConnectorIngestionRules>& ConnectorIngestionRules::wire() {
  using C = ConnectorIngestionRules;
  // A reply without owner_user_id or folder_ids still reads, with none for each, but one without
  // since_days is refused. The numbers are not checked for range here.
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("smart_defaults_enabled", &C::smart_defaults_enabled, read_wire_bool),
      required("extra_allow", &C::extra_allow, read_wire_strings),
      required("extra_block", &C::extra_block, read_wire_strings),
      required("since_days", &C::since_days, read_wire_i64),
      required("max_items_per_sync", &C::max_items_per_sync, read_wire_i64),
      required("target_layer", &C::target_layer, read_wire_string),
      defaulted("owner_user_id", &C::owner_user_id, read_wire_optional_string),
      defaulted("folder_ids", &C::folder_ids, read_optional_strings),
  };
  return fields;
}

const WireFields<ConnectorDocumentSyncAccountEnqueue>& ConnectorDocumentSyncAccountEnqueue::wire() {
  using C = ConnectorDocumentSyncAccountEnqueue;
  // The state is held to the vocabulary only, so an acknowledgement that says failed reads without
  // error. Whether the state is live is a separate question for is_live_job_state.
  static const WireFields<C> fields{
      defaulted("account_id", &C::account_id, read_wire_optional_string),
      defaulted("account_label", &C::account_label, read_wire_optional_string),
      defaulted("is_primary", &C::is_primary, read_wire_optional_bool),
      required("run_id", &C::run_id, read_wire_string),
      required("state", &C::state, read_job_state),
      required("reused", &C::reused, read_wire_bool),
  };
  return fields;
}

const WireFields<ConnectorDocumentSyncEnqueue>& ConnectorDocumentSyncEnqueue::wire() {
  using C = ConnectorDocumentSyncEnqueue;
  // Building this table first builds the account table it takes as an argument. That table is a
  // static of its own and lasts as long as the program, so the list reader may refer to it.
  static const WireFields<C> fields{
      required("run_id", &C::run_id, read_wire_string),
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("state", &C::state, read_job_state),
      required("reused", &C::reused, read_wire_bool),
      defaulted("account_id", &C::account_id, read_wire_optional_string),
      defaulted("account_label", &C::account_label, read_wire_optional_string),
      defaulted("is_primary", &C::is_primary, read_wire_optional_bool),
      // Absent is an empty list; null is refused by the list reader.
      defaulted("accounts", &C::accounts,
                    runtime::wire_records(ConnectorDocumentSyncAccountEnqueue::wire(), "ConnectorDocumentSyncAccountEnqueue")),
  };
  return fields;
}

// A reply that holds only items_fetched with 5 gives the counts 5, 0, 0 and 0.
const WireFields<ConnectorDocumentSyncProgress>& ConnectorDocumentSyncProgress::wire() {
  using C = ConnectorDocumentSyncProgress;
  // Each counter may be missing (0); null is refused.
  static const WireFields<C> fields{
      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_DEFAULTED)
  };
  return fields;
}

const WireFields<ConnectorDocumentSyncResult>& ConnectorDocumentSyncResult::wire() {
  using C = ConnectorDocumentSyncResult;
  // All four counts must be present here, unlike in the progress record. The count macro ends each
  // entry with its own comma, so none follows it.
  static const WireFields<C> fields{
      required("status", &C::status, read_wire_string),
      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_REQUIRED)
      required("duration_s", &C::duration_s, read_wire_f64),
      defaulted("failure_reason", &C::failure_reason, read_wire_optional_string),
      defaulted("retryable", &C::retryable, read_wire_optional_bool),
  };
  return fields;
}

const WireFields<ConnectorDocumentSyncJob>& ConnectorDocumentSyncJob::wire() {
  using C = ConnectorDocumentSyncJob;
  // A job without progress reads with four zero counters, which looks the same as a run that has
  // counted nothing yet. A result that is absent or null reads as none.
  static const WireFields<C> fields{
      required("run_id", &C::run_id, read_wire_string),
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("state", &C::state, read_job_state),
      defaulted("progress", &C::progress, wire_record_of<ConnectorDocumentSyncProgress>("ConnectorDocumentSyncProgress")),
      defaulted("result", &C::result, optional_record<ConnectorDocumentSyncResult>("ConnectorDocumentSyncResult")),
  };
  return fields;
}

const WireFields<ConnectorAdapterSummary>& ConnectorAdapterSummary::wire() {
  using C = ConnectorAdapterSummary;
  // With no required key, an empty object is a valid summary: an empty map, an empty list and no
  // hit_cap.
  static const WireFields<C> fields{
      defaulted("projection", &C::projection, read_counter_map),
      defaulted("scope_gaps", &C::scope_gaps, read_wire_strings),
      defaulted("hit_cap", &C::hit_cap, read_wire_optional_bool),
  };
  return fields;
}

const WireFields<ConnectorSyncState>& ConnectorSyncState::wire() {
  using C = ConnectorSyncState;
  // The counts and attempts must be there even when none of the three times is. An adapter_summary
  // that is absent or null gives none, but one that is present must read fully or the whole state
  // is refused.
  static const WireFields<C> fields{
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("status", &C::status, read_wire_string),
      defaulted("started_at", &C::started_at, read_wire_optional_string),
      defaulted("updated_at", &C::updated_at, read_wire_optional_string),
      defaulted("completed_at", &C::completed_at, read_wire_optional_string),
      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_REQUIRED)
      defaulted("last_error", &C::last_error, read_wire_optional_string),
      required("attempts", &C::attempts, read_wire_i64),
      defaulted("failure_reason", &C::failure_reason, read_wire_optional_string),
      defaulted("retryable", &C::retryable, read_wire_optional_bool),
      defaulted("adapter_summary", &C::adapter_summary, optional_record<ConnectorAdapterSummary>("ConnectorAdapterSummary")),
  };
  return fields;
}

const WireFields<ConnectorSyncResult>& ConnectorSyncResult::wire() {
  using C = ConnectorSyncResult;
  // The status is taken as any text, unlike a job's state, so a word the desktop does not know
  // does not make the reply unreadable.
  static const WireFields<C> fields{
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("status", &C::status, read_wire_string),
      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_REQUIRED)
      required("duration_s", &C::duration_s, read_wire_f64),
      defaulted("error", &C::error, read_wire_optional_string),
  };
  return fields;
}

}  // namespace velmoria::commands::connectors
