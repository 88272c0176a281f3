// The journal's context pre-roll as plain data: the window back to the last entry, the floor block
// from the floor profile, the work block from git's commit lines, and the sources this device does
// not connect yet. Nothing here reads a clock, a file or the network.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/personal_brain/floor_profile.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

struct ContextWindow {
  std::string since;
  std::string until;
  std::uint32_t gap_days = 0;
  std::string granularity;
  bool is_first_run = false;

  VELMORIA_RECORD(ContextWindow, " The stretch the pre-roll reconstructs, back to the last journal entry.")
  static constexpr auto fields() {
    return std::tuple{field("since", &ContextWindow::since, " First day of the window, inclusive (YYYY-MM-DD)."),
                      field("until", &ContextWindow::until, " Last day of the window, inclusive; always today."),
                      field("gap_days", &ContextWindow::gap_days),
                      field("granularity", &ContextWindow::granularity, " \"day\", \"week\", \"month\" or \"season\"."),
                      field("is_first_run", &ContextWindow::is_first_run,
                            " No prior entry: the window is the last two weeks, framed as onboarding.")};
  }
  bool operator==(const ContextWindow&) const = default;
};

struct ContextItem {
  std::string label;
  std::optional<std::string> detail;
  std::optional<std::string> ts;

  VELMORIA_RECORD(ContextItem, " One line of a pre-roll block.")
  static constexpr auto fields() {
    return std::tuple{field("label", &ContextItem::label, " The line's headline text."),
                      optional_field("detail", &ContextItem::detail, " A secondary note."),
                      optional_field("ts", &ContextItem::ts, " A date for ordering and display.")};
  }
  bool operator==(const ContextItem&) const = default;
};

struct ContextSourceBlock {
  std::string source;
  std::string status;
  std::optional<std::string> headline;
  std::vector<ContextItem> items;
  bool summarized = false;
  std::optional<std::string> summary_note;
  std::optional<std::string> personal_access_reason;

  VELMORIA_RECORD(ContextSourceBlock, " One source's part of the pre-roll, with its honest state.")
  static constexpr auto fields() {
    return std::tuple{
        field("source", &ContextSourceBlock::source, " \"floor\", \"work\", \"calendar\", \"messages\" or \"body\"."),
        field("status", &ContextSourceBlock::status, " \"ok\", \"empty\", \"not_connected\" or \"unavailable\"."),
        optional_field("headline", &ContextSourceBlock::headline, " One sentence for the block."),
        field("items", &ContextSourceBlock::items, " The lines, possibly none."),
        field("summarized", &ContextSourceBlock::summarized, " The block shows an aggregate or only part of it."),
        optional_field("summary_note", &ContextSourceBlock::summary_note, " What was aggregated or left out."),
        optional_field("personal_access_reason", &ContextSourceBlock::personal_access_reason,
                       " On an unavailable floor block, the personal-access code of the recovery to offer.")};
  }
  bool operator==(const ContextSourceBlock&) const = default;
};

struct ContextPreroll {
  ContextWindow window;
  std::vector<ContextSourceBlock> blocks;
  std::string generated_at;

  VELMORIA_RECORD(ContextPreroll, " What happened since the last journal entry, source by source.")
  static constexpr auto fields() {
    return std::tuple{field("window", &ContextPreroll::window),
                      field("blocks", &ContextPreroll::blocks, " floor, work, calendar, messages and body, in that order."),
                      field("generated_at", &ContextPreroll::generated_at)};
  }
};

// One commit of git's log: the repository's label, git's short date and the subject.
struct CommitRec {
  std::string repo;
  std::string date;
  std::string subject;
  bool operator==(const CommitRec&) const = default;
};

namespace preroll {

using Date = std::chrono::year_month_day;

inline constexpr std::size_t kDayItems = 12;
inline constexpr std::size_t kAggregatedItems = 8;

// "YYYY-MM-DD" after trimming, split at "-" into at most three decimal parts (a leading "+" allowed);
// anything that is not a real calendar date of the years up to 9999 ("2025-02-30", a word) is none.
std::optional<Date> parse_iso_date(std::string_view text);
std::string format_date(Date date);

// The later of the interface's last entry and the corpus's newest entry (its date part).
std::optional<Date> last_entry_date(const std::optional<std::string>& local,
                                    const std::optional<std::string>& latest_entry_ts);
ContextWindow window_for(Date today, std::optional<Date> last_entry);

// The floor block from the profile or from the call's failure.
ContextSourceBlock floor_block(const Expected<FloorProfile, IpcError>& profile);

// git's "--pretty=format:%ad<US>%s" output for one repository.
std::vector<CommitRec> parse_git_log(std::string_view output, std::string_view repo);
// The label of a repository folder: its last named path component when that is UTF-8 (a trailing
// "/" ignored), else the folder as given.
std::string repo_label(std::string_view folder);
ContextSourceBlock work_block(std::vector<CommitRec> commits, std::string_view granularity);

// The calendar, messages and body blocks, not connected on this device.
std::vector<ContextSourceBlock> not_connected_blocks();

}  // namespace preroll
}  // namespace velmoria::commands
