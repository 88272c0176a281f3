#include "audit/chain.h"

#include "audit/canonical_json.h"
#include "core/child_process.h"
#include "core/log.h"

namespace velmoria::audit {

std::string ChainReport::describe() const {
  if (intact) return fmt::format("intact ({} rows{})", rows_checked, anchored ? "" : ", no head anchor");
  if (broken && broken->row_id.empty())
    return fmt::format("broken at row {}: {}", broken->position, broken->reason);
  if (broken)
    return fmt::format("broken at row {} (id {}, rowid {}): {}", broken->position, broken->row_id, broken->rowid,
                       broken->reason);
  return fmt::format("unreadable after {} rows: {}", rows_checked, unreadable.value_or("unknown error"));
}

namespace {

// Empty when `text` is the canonical JSON the writer stores, else why not.
std::string payload_problem(std::string_view text) {
  if (is_canonical_text(text)) return {};
  auto value = parse_json(text);
  // The parser stops at a NUL, so a text it accepts may still hold more after it.
  if (!value) return "payload is not valid JSON: " + value.error().message;
  auto rebuilt = canonical_text(canonicalize_value(*value));
  if (!rebuilt) return "payload cannot be encoded: " + rebuilt.error().message;
  if (*rebuilt != text)
    return "payload is not the canonical text the log writes (rewritten, a key given twice, or bytes after its end)";
  return {};
}

}  // namespace

ChainReport verify_chain(AuditStore& store) {
  ChainReport report;
  // Read before the rows: a head moves only with its rows, so every row it counts is already
  // there for the scan below. The log's own head, then an older version's file when one is left.
  std::vector<AuditAnchor> heads;
  std::optional<std::string> unreadable_head;
  for (auto head : {store.stored_head(), read_anchor(store.path())}) {
    if (!head) unreadable_head = unreadable_head.value_or(head.error());
    else if (*head) heads.push_back(std::move(**head));
  }
  report.anchored = !heads.empty();

  std::string previous;
  bool first = true;
  std::uint64_t position = 0;
  auto scanned = store.scan_raw([&](const RawRowView& row) {
    ++position;
    auto fail = [&](std::string reason) {
      report.intact = false;
      report.broken = ChainBreak{position, row.rowid, std::string(row.id), std::move(reason)};
      return false;
    };
    if (!row.storage_problem.empty()) return fail(row.storage_problem);
    if (auto problem = payload_problem(row.payload_text); !problem.empty()) return fail(std::move(problem));
    std::optional<std::string_view> prev;
    if (!first) prev = previous;
    // The stored bytes themselves, NUL and all: nothing is parsed or rewritten before hashing.
    auto expected = compute_rolling_hash(prev, row.id, row.timestamp_utc, row.action_type, row.source_workflow,
                                         row.payload_text, row.user_confirmed);
    if (expected != row.rolling_hash)
      return fail("its hash does not follow from the row before it (the row was changed, or a row before it was "
                  "removed or moved)");
    for (const AuditAnchor& head : heads)
      if (position == head.rows && row.rolling_hash != head.last_hash)
        return fail(fmt::format("its hash is not the {} the head anchor records for row {} (rows at the end were "
                                "replaced)",
                                head.last_hash, head.rows));
    previous.assign(row.rolling_hash);
    first = false;
    ++report.rows_checked;
    return true;
  });
  if (!scanned) {
    report.intact = false;
    report.unreadable = scanned.error().display();
    return report;
  }
  if (report.broken) return report;
  if (unreadable_head) {
    report.intact = false;
    report.broken = ChainBreak{position + 1, 0, {}, "the head anchor cannot be read: " + *unreadable_head};
    return report;
  }
  for (const AuditAnchor& head : heads) {
    if (position >= head.rows) continue;
    report.intact = false;
    report.broken = ChainBreak{position + 1, 0, {},
                               fmt::format("the log ends after {} rows but its head anchor records {}: rows were "
                                           "removed from its end",
                                           position, head.rows)};
    break;
  }
  return report;
}

std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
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
