// Rows copied off the cursor in runs that can be checked apart from one another: a row's hash
// follows from its own columns and the stored hash of the row before it, which a run carries for
// its first row. So runs are checked on other threads while the cursor reads on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audit/chain.h"

namespace velmoria::audit {

class RowBatch {
 public:
  // Empties the run (keeping its memory) for rows from `first_position` on; `previous_hash` is
  // the stored hash of the row before them, none at the start of the log.
  void start(std::uint64_t first_position, std::optional<std::string_view> previous_hash);
  void add(const RawRowView& row);

  std::size_t size() const { return rows_.size(); }
  std::size_t bytes() const { return bytes_.size(); }
  std::uint64_t first_position() const { return first_position_; }
  // The stored hash of the run's last row; the run must not be empty.
  std::string_view last_hash() const { return view(rows_.back().hash); }

  // The first row of the run that breaks the chain, by the rules verify_chain states; `heads`
  // are the heads the log must agree with.
  std::optional<ChainBreak> first_break(std::span<const AuditAnchor> heads) const;

 private:
  struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  struct Row {
    std::int64_t rowid = 0;
    std::string storage_problem;  // empty for every sound row, so no allocation
    Span id, timestamp, action, source, payload, hash;
    bool has_source = false;
    bool user_confirmed = false;
  };
  Span keep(std::string_view bytes);
  std::string_view view(Span s) const { return std::string_view(bytes_).substr(s.offset, s.size); }

  std::uint64_t first_position_ = 1;
  bool has_previous_ = false;
  std::string previous_hash_;
  std::string bytes_;  // every row's columns, one after another
  std::vector<Row> rows_;
};

}  // namespace velmoria::audit
