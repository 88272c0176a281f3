// The pre-roll's reading of git's commit lines and of dates, on arbitrary bytes. Every commit is
// one line's, with a trimmed non-empty date and UTF-8 texts; commits written back as git prints
// them read back the same; the work block never shows more than its cap and says when it cut;
// and a date that is read is a real calendar date that reads back from its own text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/personal_brain/preroll_blocks.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands;

void check_date(std::string_view text) {
  auto date = preroll::parse_iso_date(text);
  if (!date) return;
  fuzzing::check(date->ok(), "a date read is a real calendar date");
  auto again = preroll::parse_iso_date(preroll::format_date(*date));
  fuzzing::check(again && *again == *date, "a date reads back from its own text");
}

void check_block(const std::vector<CommitRec>& commits, std::string_view granularity) {
  const auto block = preroll::work_block(commits, granularity);
  fuzzing::check(block.source == "work", "the work block is the work's");
  if (commits.empty()) {
    fuzzing::check(block.status == "empty" && block.items.empty() && !block.summarized, "no commit is an empty block");
    return;
  }
  fuzzing::check(block.status == "ok", "commits make an ok block");
  const bool by_day = granularity == "day" || granularity == "week";
  const std::size_t cap = by_day ? preroll::kDayItems : preroll::kAggregatedItems;
  fuzzing::check(block.items.size() <= cap, "the block keeps to its cap");
  if (by_day) {
    fuzzing::check(block.items.size() == std::min(commits.size(), cap), "a day window lists its first commits");
    fuzzing::check(block.summarized == (commits.size() > cap), "a cut list says it was cut");
  } else {
    fuzzing::check(block.summarized && block.summary_note.has_value(), "an aggregate says it is one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_date(input.substr(0, input.find('\n')));

  const auto commits = preroll::parse_git_log(input, "repo");
  std::size_t lines = input.empty() ? 0 : 1;
  for (char c : input) lines += c == '\n';
  fuzzing::check(commits.size() <= lines, "at most one commit per line");
  std::string printed;
  for (const auto& commit : commits) {
    fuzzing::check(commit.repo == "repo", "every commit carries its repository's label");
    fuzzing::check(!commit.date.empty() && commit.date.find('\x1f') == std::string::npos, "a commit has a date");
    fuzzing::check(commit.date.find('\n') == std::string::npos && commit.subject.find('\n') == std::string::npos,
                   "a commit is one line's");
    fuzzing::check(text::is_valid_utf8(commit.date) && text::is_valid_utf8(commit.subject), "texts are UTF-8");
    check_date(commit.date);
    printed += commit.date + '\x1f' + commit.subject + '\n';
  }
  fuzzing::check(preroll::parse_git_log(printed, "repo") == commits, "commits printed as git prints them read back");
  for (std::string_view granularity : {"day", "week", "month", "season"}) check_block(commits, granularity);
  return 0;
}
