/*
 * Turns a verification report into one sentence, and the stored log into a JSON or CSV document.
 * An export reads all the rows first, turns those with a known action type into entries, and only
 * then writes the entries in the chosen format, so entries and finished text are in memory
 * together. A failure on the way returns an error and no partial document.
 */
#include "audit/chain.h"

#include "core/child_process.h"
#include "core/log.h"

namespace velmoria::audit {

std::string ChainReport::describe() const {
  if (intact) return fmt::format("intact ({} rows{})", rows_checked, anchored ? "" : ", no head anchor");
  // A break past the last row has no id or rowid to show: a log of 7 rows whose head counts 9 is
  // reported as broken at row 8.
  if (broken && broken->row_id.empty())
    return fmt::format("broken at row {}: {}", broken->position, broken->reason);
  if (broken)
    return fmt::format("broken at row {} (id {}, rowid {}): {}", broken->position, broken->row_id, broken->rowid,
                       broken->reason);
  return fmt::format("unreadable after {} rows: {}", rows_checked, unreadable.value_or("unknown error"));
}

std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    // A quote inside the field is doubled, so a"b is written as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Expected<std::string, std::string> export_audit_log(AuditStore& store, std::string_view format) {
  auto rows = store.list_raw();
  if (!rows) return std::unexpected("list: " + rows.error().display());

  std::vector<AuditEntry> entries;
  entries.reserve(rows->size());
  for (auto& row : *rows) {
    auto action = action_type_from_str(row.action_type);
    if (!action) {
      log_line("[audit] skipping row {} with unknown action_type '{}' (written by a newer app version?)",
               sanitize_for_log(row.id), sanitize_for_log(row.action_type));
      continue;
    }
    entries.push_back(AuditEntry{std::move(row.id), std::move(row.timestamp_utc), *action,
                                 std::move(row.source_workflow), std::move(row.payload), row.user_confirmed,
                                 std::move(row.rolling_hash)});
  }
  rows->clear();

  // The format is looked at only after the read, so a failed read is reported even when the format
  // is unsupported too. An empty log gives [] here and the bare header line as CSV.
  if (format == "json") {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto text = dump_json(write_json(entries[i]));
      if (!text) return std::unexpected("json encode: " + text.error().message);
      if (i > 0) out.push_back(',');
      out += *text;
    }
    out.push_back(']');
    return out;
  }
  if (format == "csv") {
    std::string out = "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n";
    for (const auto& e : entries) {
      out += csv_field(e.id);
      out.push_back(',');
      out += csv_field(e.timestamp_utc);
      out.push_back(',');
      out += csv_field(as_str(e.action_type));
      out.push_back(',');
      // A missing source and an empty one both become an empty column.
      out += csv_field(e.source_workflow.value_or(""));
      out.push_back(',');
      out += e.user_confirmed ? "true" : "false";
      out.push_back(',');
      out += csv_field(e.rolling_hash);
      out.push_back('\n');
    }
    return out;
  }
  return std::unexpected("unsupported format: " + std::string(format));
}

}  // namespace velmoria::audit
