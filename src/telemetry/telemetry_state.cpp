#include "telemetry/telemetry_state.h"

#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "runtime/wire_json.h"

namespace velmoria::telemetry {

namespace {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireValue;

Expected<std::int64_t, WireReadError> read_i64(const WireValue& v) {
  if (v.kind == WireValue::Kind::Integer) return v.integer;
  if (v.kind == WireValue::Kind::Unsigned && v.unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v.unsigned_integer);
  return std::unexpected(WireReadError{"expected i64"});
}

}  // namespace

Expected<TelemetryStateFile, std::string> parse_state_file(std::string_view text) {
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::unexpected(value.error().message);
  using F = WireField<TelemetryStateFile>;
  static const std::vector<F> fields{
      {"enabled", F::Presence::Required, runtime::wire_member(&TelemetryStateFile::enabled, runtime::read_wire_bool)},
      {"last_synced_rowid", F::Presence::Required, runtime::wire_member(&TelemetryStateFile::last_synced_rowid, read_i64)},
      {"last_synced_at", F::Presence::Optional,
       runtime::wire_member(&TelemetryStateFile::last_synced_at, runtime::read_wire_optional_string)},
      {"last_error", F::Presence::Optional,
       runtime::wire_member(&TelemetryStateFile::last_error, runtime::read_wire_optional_string)},
  };
  auto file = runtime::read_wire_record(*value, "TelemetryStateFile", fields);
  if (!file) return std::unexpected(file.error().message);
  return *file;
}

std::string state_file_text(const TelemetryStateFile& file) {
  Json j = {{"enabled", file.enabled},
            {"last_synced_rowid", file.last_synced_rowid},
            {"last_synced_at", file.last_synced_at ? Json(*file.last_synced_at) : Json(nullptr)},
            {"last_error", file.last_error ? Json(*file.last_error) : Json(nullptr)}};
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::filesystem::path> telemetry_state_path(const Context& context) {
  auto db = audit::audit_db_path(context);
  if (!db) return std::nullopt;
  return db->parent_path() / "telemetry-state.json";
}

std::string now_iso(const Context& context) { return text::rfc3339_utc(context.now()); }

void TelemetryState::load(std::optional<std::filesystem::path> state_path, const Context&) {
  std::lock_guard lock(mutex_);
  if (state_path) {
    auto text = read_state_bytes(*state_path);
    if (!text && text.error().code != ENOENT) {
      // Not the member's "off": off only because their choice is unknown.
      log_line("telemetry stays off until it is switched again: {}", logged_io_sentence(text.error()));
      refused_ = std::move(text).error();
    } else if (text) {
      auto file = parse_state_file(*text);
      // An unreadable file leaves the defaults, silently; the next write replaces it.
      if (file) {
        enabled_ = file->enabled;
        last_synced_rowid_ = file->last_synced_rowid;
        last_synced_at_ = file->last_synced_at;
        last_error_ = file->last_error;
      }
    }
  }
  state_path_ = std::move(state_path);
}

std::int64_t TelemetryState::cursor() const {
  std::lock_guard lock(mutex_);
  return last_synced_rowid_;
}

std::uint32_t TelemetryState::backoff_attempt() const {
  std::lock_guard lock(mutex_);
  return backoff_attempt_;
}

bool TelemetryState::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

TelemetryState::Snapshot TelemetryState::snapshot() const {
  std::lock_guard lock(mutex_);
  return {enabled_, last_synced_at_, last_error_, last_synced_rowid_};
}

std::optional<IoError> TelemetryState::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::optional<std::filesystem::path> TelemetryState::state_path() const {
  std::lock_guard lock(mutex_);
  return state_path_;
}

void TelemetryState::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
  refused_.reset();
  persist_locked();
}

void TelemetryState::apply_outcome(const SyncOutcome& outcome, const std::string& now) {
  std::lock_guard lock(mutex_);
  if (outcome.advanced) {
    last_synced_rowid_ = outcome.new_cursor;
    last_synced_at_ = now;
    backoff_attempt_ = 0;
    if (outcome.dropped_status) last_error_ = fmt::format("batch dropped (HTTP {})", *outcome.dropped_status);
    else if (outcome.sent > 0) last_error_.reset();
  } else if (outcome.retry_after_seconds) {
    if (backoff_attempt_ < UINT32_MAX) ++backoff_attempt_;
    last_error_ = outcome.error.value_or("runtime unavailable; will retry");
  }
  persist_locked();
}

void TelemetryState::persist_locked() {
  if (!state_path_) return;
  TelemetryStateFile file{enabled_, last_synced_rowid_, last_synced_at_, last_error_};
  // A failed write leaves the state in memory as it is; the next cycle writes again.
  if (!set_aside_refused(*state_path_, std::chrono::system_clock::now())) return;
  (void)write_file_atomic(*state_path_, state_file_text(file));
}

TelemetryStatus status_snapshot(const TelemetryState& state, const Context& context) {
  auto snap = state.snapshot();
  TelemetryStatus status{snap.enabled, snap.last_synced_at, 0, snap.last_error};
  auto path = audit::audit_db_path(context);
  if (!path) return status;
  auto store = audit::AuditStore::open(*path);
  if (!store) return status;
  auto count = store->count_model_calls_after(snap.cursor);
  if (count) status.pending = static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, UINT32_MAX));
  return status;
}

// ---- usage entries -----------------------------------------------------------------------------------

Json entry_json(const TelemetryEntry& e) {
  auto count = [](const std::optional<std::uint64_t>& v) { return v ? Json(*v) : Json(nullptr); };
  return {{"cache_create_tokens", count(e.cache_create_tokens)},
          {"cache_read_tokens", count(e.cache_read_tokens)},
          {"category", e.category},
          {"exit_code", e.exit_code},
          {"latency_ms", e.latency_ms},
          {"model", e.model},
          {"occurred_at", e.occurred_at},
          {"provider", e.provider},
          {"refusal_marker_hit", e.refusal_marker_hit},
          {"route_resolution", e.route_resolution},
          {"tokens_in", count(e.tokens_in)},
          {"tokens_out", count(e.tokens_out)}};
}

namespace {

std::optional<std::string_view> reported_provider(std::string_view provider) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"claude-max", "max_subscription"}, {"anthropic-api", "anthropic_api"},   {"openai-api", "openai_api"},
      {"google-gemini-api", "gemini_api"}, {"google-gemini-cli", "gemini_cli"}, {"nvidia-build", "nvidia_build"},
      {"ollama", "ollama"},
  };
  for (const auto& [from, to] : table)
    if (from == provider) return to;
  return std::nullopt;
}

// A JSON number written without fraction or exponent, from 0 to 2^64 - 1.
std::optional<std::uint64_t> count_of(const Json& payload, std::string_view key) {
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string text_or_unknown(const Json& payload, std::string_view key) {
  auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string("unknown");
}

}  // namespace

std::optional<TelemetryEntry> map_audit_row(const audit::AuditEntry& row) {
  if (row.action_type != audit::ActionType::RouterInvoke) return std::nullopt;
  const Json& p = row.payload;
  if (!p.is_object()) return std::nullopt;
  auto provider_it = p.find("provider");
  if (provider_it == p.end() || !provider_it->is_string()) return std::nullopt;
  auto provider = reported_provider(provider_it->get_ref<const std::string&>());
  if (!provider) return std::nullopt;

  TelemetryEntry e;
  e.occurred_at = row.timestamp_utc;
  e.provider = std::string(*provider);
  e.model = text_or_unknown(p, "model");
  auto fallback = p.find("is_fallback");
  e.route_resolution = fallback != p.end() && fallback->is_boolean() && fallback->get<bool>() ? "fallback-1" : "primary";
  e.tokens_in = count_of(p, "tokens_in");
  e.tokens_out = count_of(p, "tokens_out");
  e.cache_read_tokens = count_of(p, "cache_read_tokens");
  e.cache_create_tokens = count_of(p, "cache_create_tokens");
  e.latency_ms = count_of(p, "latency_ms").value_or(0);
  auto outcome = p.find("outcome");
  if (outcome != p.end() && outcome->is_string()) {
    const auto& o = outcome->get_ref<const std::string&>();
    e.exit_code = o.size() >= 3 && o.starts_with("ok:") ? 0 : 1;
    e.refusal_marker_hit = o.starts_with("err:") && text::unicode_lower(o).find("refus") != std::string::npos;
  }
  e.category = text_or_unknown(p, "category");
  return e;
}

}  // namespace velmoria::telemetry
