/*
 * Copies rows into one byte buffer and later checks them without the cursor. Starting a run sets
 * its first position and the hash to chain from, adding rows fills it, and the check then walks
 * the rows in order and stops at the first that fails. The check changes no member and keeps its
 * hasher local, so a filled run can be handed to another thread.
 */
#include "audit/chain_batch.h"

#include <fmt/format.h>

#include "audit/canonical_json.h"

namespace velmoria::audit {
namespace {

// Empty when `text` is the canonical JSON the writer stores, else why not.
std::string payload_problem(std::string_view text) {
  // The quick test can only confirm. When it cannot, the text is parsed, rebuilt and compared byte
  // for byte: {"b":1,"a":2} parses, but is rebuilt with "a" first and so is refused.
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

// The stored text is the digest as the writer writes it: 64 lower-case hex digits.
bool same_digest(const text::Sha256Digest& digest, std::string_view stored) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Checked first, so that the indexes below stay inside `stored`. A byte 0xaf must then stand as
  // 'a' followed by 'f'.
  if (stored.size() != digest.size() * 2) return false;
  for (std::size_t i = 0; i < digest.size(); ++i)
    if (stored[2 * i] != kDigits[digest[i] >> 4] || stored[2 * i + 1] != kDigits[digest[i] & 0x0f]) return false;
  return true;
}

}  // namespace

void RowBatch::start(std::uint64_t first_position, std::optional<std::string_view> previous_hash) {
  first_position_ = first_position;
  // Kept apart from the text, so that "no row before" is not confused with an empty stored hash.
  has_previous_ = previous_hash.has_value();
  previous_hash_.assign(previous_hash.value_or(std::string_view{}));
  bytes_.clear();
  rows_.clear();
}

RowBatch::Span RowBatch::keep(std::string_view bytes) {
  // An offset, not a pointer: a later append may move the buffer. With 10 bytes held, a 4-byte
  // column gets {10, 4}.
  Span s{bytes_.size(), bytes.size()};
  bytes_.append(bytes);
  return s;
}

void RowBatch::add(const RawRowView& view) {
  Row& row = rows_.emplace_back();
  row.rowid = view.rowid;
  row.storage_problem = view.storage_problem;
  row.id = keep(view.id);
  row.timestamp = keep(view.timestamp_utc);
  row.action = keep(view.action_type);
  row.has_source = view.source_workflow.has_value();
  if (row.has_source) row.source = keep(*view.source_workflow);
  row.payload = keep(view.payload_text);
  row.user_confirmed = view.user_confirmed;
  row.hash = keep(view.rolling_hash);
}

std::optional<ChainBreak> RowBatch::first_break(std::span<const AuditAnchor> heads) const {
  text::Sha256 hasher;
  std::optional<std::string_view> previous;
  if (has_previous_) previous = previous_hash_;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    const std::uint64_t position = first_position_ + i;
    // The id is copied out, since the run's buffer is cleared when the run is filled again.
    auto broken = [&](std::string reason) {
      return ChainBreak{position, row.rowid, std::string(view(row.id)), std::move(reason)};
    };
    if (!row.storage_problem.empty()) return broken(row.storage_problem);
    if (auto problem = payload_problem(view(row.payload)); !problem.empty()) return broken(std::move(problem));
    std::optional<std::string_view> source;
    if (row.has_source) source = view(row.source);
    // The stored bytes themselves, NUL and all: nothing is parsed or rewritten before hashing.
    auto digest = rolling_digest(hasher, previous, view(row.id), view(row.timestamp), view(row.action), source,
                                 view(row.payload), row.user_confirmed);
    const std::string_view hash = view(row.hash);
    if (!same_digest(digest, hash))
      return broken("its hash does not follow from the row before it (the row was changed, or a row before it was "
                    "removed or moved)");
    // A head is compared only at the row it counts to, so one that counts 1030 rows is checked at
    // the sixth row of a run starting at 1025. A log that ends before that row is not noticed
    // here.
    for (const AuditAnchor& head : heads)
      if (position == head.rows && hash != head.last_hash)
        return broken(fmt::format("its hash is not the {} the head anchor records for row {} (rows at the end were "
                                  "replaced)",
                                  head.last_hash, head.rows));
    // The stored hash equals the computed digest by now, so the next row chains from either alike.
    previous = hash;
  }
  return std::nullopt;
}

}  // namespace velmoria::audit
