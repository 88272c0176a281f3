/*
 * Turns dates, a floor profile result and git log text into a context window and its display
 * blocks, working on the arguments alone. last_entry_date supplies the date that window_for
 * measures from, and the resulting granularity decides whether work_block lists single commits or
 * totals per repo. parse_git_log prepares the commits for work_block, with a label such as
 * repo_label gives. Missing or failed input becomes a block with its own status and headline, not
 * an error.
 */
#include "commands/personal_brain/preroll_blocks.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::preroll {

namespace {

constexpr char kUnitSeparator = '\x1f';
constexpr int kMaxYear = 9999;

// A decimal part of a date; a leading "+" is allowed, as in "+2026-03-10".
std::optional<int> decimal(std::string_view part) {
  // Drops a single plus sign; from_chars takes none, so "++3" is refused.
  if (part.starts_with('+')) part.remove_prefix(1);
  // Nine digits reach at most 999,999,999, which fits an int.
  if (part.empty() || part.size() > 9) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part has to be consumed, so "10a" fails, and a minus sign that from_chars accepts is
  // caught by the check for negative values.
  if (ec != std::errc() || end != part.data() + part.size() || value < 0) return std::nullopt;
  return value;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::optional<Date> parse_iso_date(std::string_view text) {
  text = text::trim_unicode_whitespace(text);
  std::vector<std::string_view> parts;
  // Cuts at the first two dashes only. Any further dash stays in the day part, so "2026-03-10-1"
  // leaves "10-1", which decimal refuses.
  while (parts.size() < 2) {
    auto dash = text.find('-');
    if (dash == std::string_view::npos) break;
    parts.push_back(text.substr(0, dash));
    text.remove_prefix(dash + 1);
  }
  parts.push_back(text);
  if (parts.size() != 3) return std::nullopt;
  auto y = decimal(parts[0]), m = decimal(parts[1]), d = decimal(parts[2]);
  // Four-digit years only: "YYYY-MM-DD" is written back, and a larger year would not survive it.
  if (!y || !m || !d || *y > kMaxYear || *m > 12 || *d > 31) return std::nullopt;
  // The bounds above must come before these casts: month and day hold only small values
  // dependably, and a month of 257 could otherwise turn into 1 and pass as real.
  const Date date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                  std::chrono::day{static_cast<unsigned>(*d)}};
  // Catches what the bounds let through: a month or day of 0, and days the month lacks, such as
  // 2026-02-30.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_date(Date date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// Answers the later of the two dates. A text that does not parse counts as missing, so one bad
// value does not hide the other.
std::optional<Date> last_entry_date(const std::optional<std::string>& local,
                                    const std::optional<std::string>& latest_entry_ts) {
  std::optional<Date> from_local = local ? parse_iso_date(*local) : std::nullopt;
  std::optional<Date> from_corpus;
  if (latest_entry_ts) {
    std::string_view ts = text::trim_unicode_whitespace(*latest_entry_ts);
    // Keeps the calendar date as written, with no time zone shift: "2026-03-10T23:30:00Z" gives
    // "2026-03-10". Without a "T" or space the whole text is kept.
    ts = ts.substr(0, ts.find_first_of("T "));
    from_corpus = parse_iso_date(ts);
  }
  if (from_local && from_corpus) return std::max(*from_local, *from_corpus);
  return from_local ? from_local : from_corpus;
}

// Sets the range from the last entry to today, both as dates. For today 2026-03-10 and a last
// entry on 2026-03-01, the gap is 9 days and the granularity "week"; one day more makes it
// "month".
ContextWindow window_for(Date today, std::optional<Date> last_entry) {
  using std::chrono::days;
  using std::chrono::sys_days;
  ContextWindow window;
  window.until = format_date(today);
  if (!last_entry) {
    // A first run looks back 14 days, which the thresholds below class as "month", so work_block
    // then shows totals per repo.
    window.since = format_date(Date{sys_days{today} - days{14}});
    window.gap_days = 14;
    window.is_first_run = true;
  } else if (*last_entry <= today) {
    window.since = format_date(*last_entry);
    window.gap_days = static_cast<std::uint32_t>((sys_days{today} - sys_days{*last_entry}).count());
  } else {
    // A last entry after today gives an empty gap. Subtracting as above would be negative and wrap
    // to a huge unsigned count.
    window.since = window.until;
    window.gap_days = 0;
  }
  const auto gap = window.gap_days;
  window.granularity = gap <= 1 ? "day" : gap <= 9 ? "week" : gap <= 44 ? "month" : "season";
  return window;
}

ContextSourceBlock floor_block(const Expected<FloorProfile, IpcError>& profile) {
  ContextSourceBlock block;
  block.source = "floor";
  if (!profile) {
    block.status = "unavailable";
    const IpcError& error = profile.error();
    // The sign-in case is recognised by the wording of the error alone. The 401 sentence in
    // plane_status_sentence uses the same "authentication required: " text, so a change of wording
    // has to be made in both places.
    const std::string text = error.display();
    if (error.kind() == IpcError::Kind::PersonalAccess) {
      block.personal_access_reason = text;
    } else if (text.starts_with("runtime error: authentication required: ") ||
               (text.starts_with("runtime error: active tenant ") && text.ends_with("(was it deleted?)"))) {
      // The stored bearer was refused, or there is none: a new sign-in restores it.
      block.personal_access_reason = std::string(code(PersonalAccessFailure::SignIn));
    }
    block.headline = block.personal_access_reason ? "Restore access to your private workspace to see your floor arc."
                                                  : "Your floor arc is temporarily unavailable.";
    return block;
  }
  if (profile->total_readings == 0 || profile->reason == "no_readings") {
    block.status = "empty";
    block.headline = "No floor readings yet \u2014 tag a few entries and your arc builds here.";
    return block;
  }
  block.status = "ok";
  block.headline = profile->dominant_floor ? "Mostly " + *profile->dominant_floor + " across this stretch"
                                           : "No single floor dominates this stretch";
  const std::string& trend = profile->trend;
  // Any trend other than these three, including an empty one, reads as not enough data.
  const std::string words = trend == "flat"        ? "steady"
                            : trend == "improving" ? "lifting"
                            : trend == "declining" ? "dropping"
                                                   : "not enough data yet";
  block.items.push_back(ContextItem{"Trend", words, std::nullopt});
  // Points into the profile's own list and stays null when there are no loops, in which case no
  // item is added. For lengths 3, 5, 5 the third loop is chosen.
  const FloorLoop* longest = nullptr;
  for (const auto& loop : profile->loops)
    if (!longest || loop.length >= longest->length) longest = &loop;  // a tie goes to the later loop
  if (longest)
    block.items.push_back(
        ContextItem{"Still looping", fmt::format("{} \u00b7 {} in a row", longest->floor, longest->length), longest->end_ts});
  return block;
}

std::vector<CommitRec> parse_git_log(std::string_view output, std::string_view repo) {
  // The views below point into this repaired copy, so it has to outlive the loop; each record
  // takes its own strings.
  const std::string text = text::repair_utf8(output);
  std::vector<CommitRec> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    const auto separator = line.find(kUnitSeparator);
    // A line without the separator or with a blank date is dropped, while an empty subject is
    // kept. Only the first separator splits, so later ones stay in the subject.
    if (separator == std::string_view::npos) continue;
    const std::string_view date = text::trim_unicode_whitespace(line.substr(0, separator));
    if (date.empty()) continue;
    out.push_back(CommitRec{std::string(repo), std::string(date),
                            std::string(text::trim_unicode_whitespace(line.substr(separator + 1)))});
  }
  return out;
}

std::string repo_label(std::string_view folder) {
  // The last named component: trailing "/" and "." add none, and "/" or a path ending in ".."
  // has no name of its own.
  std::string_view rest = folder;
  // Repeats because removing one ending can expose another: "/src/proj/./" becomes "/src/proj/.",
  // then "/src/proj", and yields "proj".
  for (;;) {
    while (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest == ".") return std::string(folder);
    if (!rest.ends_with("/.")) break;
    rest.remove_suffix(2);
  }
  const auto slash = rest.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  // Without a usable name the folder is returned as given, so "/" stays "/".
  if (name.empty() || name == ".." || !text::is_valid_utf8(name)) return std::string(folder);
  return std::string(name);
}

ContextSourceBlock work_block(std::vector<CommitRec> commits, std::string_view granularity) {
  ContextSourceBlock block;
  block.source = "work";
  if (commits.empty()) {
    block.status = "empty";
    block.headline = "Nothing committed in this window.";
    return block;
  }
  // Dates are compared as text, so newest first holds only when they share one sortable form, such
  // as YYYY-MM-DD. Equal dates keep the order they came in.
  std::stable_sort(commits.begin(), commits.end(), [](const CommitRec& a, const CommitRec& b) { return a.date > b.date; });
  const std::size_t n = commits.size();
  block.status = "ok";
  if (granularity == "day" || granularity == "week") {
    for (std::size_t i = 0; i < std::min(n, kDayItems); ++i)
      block.items.push_back(ContextItem{commits[i].subject, commits[i].repo, commits[i].date});
    // Counts every commit in the window, not just the items listed above; the note below tells the
    // two apart when the list was cut.
    block.headline = plural(n, "commit", "commits");
    if (n > kDayItems) {
      block.summarized = true;
      block.summary_note = fmt::format("showing {} of {} commits", kDayItems, n);
    }
    return block;
  }
  std::map<std::string, std::size_t> per_repo;
  for (const auto& commit : commits) ++per_repo[commit.repo];
  std::vector<std::pair<std::string, std::size_t>> repos(per_repo.begin(), per_repo.end());
  // Most commits first; the map already ordered equal counts by label.
  std::stable_sort(repos.begin(), repos.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < std::min(repos.size(), kAggregatedItems); ++i)
    block.items.push_back(ContextItem{repos[i].first, plural(repos[i].second, "commit", "commits"), std::nullopt});
  // Counts all repos, even those beyond the listed ones: 12 commits in 3 repos read "12 commits
  // across 3 repos".
  const std::size_t r = repos.size();
  const std::string across = fmt::format("{} across {}", plural(n, "commit", "commits"), plural(r, "repo", "repos"));
  block.summarized = true;
  block.headline = across;
  // The 8 is written into the text, so a change to kAggregatedItems has to be repeated here.
  block.summary_note = "aggregated " + across + (r > kAggregatedItems ? "; showing top 8" : "");
  return block;
}

// Fixed blocks without items; no connection is looked up, so choosing when to show them is left to
// the caller.
std::vector<ContextSourceBlock> not_connected_blocks() {
  auto block = [](std::string source, std::string headline) {
    ContextSourceBlock out;
    out.source = std::move(source);
    out.status = "not_connected";
    out.headline = std::move(headline);
    return out;
  };
  return {block("calendar", "Connect your calendar to see where the gap went."),
          block("messages", "Connect Messages to see who came and went."),
          block("body", "Connect Health to see sleep, HRV, and recovery.")};
}

}  // namespace velmoria::commands::preroll
