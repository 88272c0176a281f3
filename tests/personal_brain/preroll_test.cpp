// The journal pre-roll: dates and windows (a fake clock's today), the floor and work blocks as
// tables, git's output lines, and the git runs themselves over real repositories whose commits are
// dated by GIT_COMMITTER_DATE, next to roots that are relative, missing or files, a git that hangs
// and a git that never stops writing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "commands/personal_brain/context_preroll.h"
#include "core/child_process.h"
#include "support/temp_dir.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands::preroll {
namespace {

using namespace std::chrono;
// Checks the pre-roll from its pure steps up to the whole command, with 2026-03-10 as today
// throughout. Parsed dates decide the window, the window's granularity decides how commits are
// shown, and the floor and work blocks are compared as plain values. gather_commits is then run
// over real repositories, and over shell scripts put in git's place for hangs and floods. Last,
// the whole command runs in a signed-in workspace whose clock is set to the same day, so the
// window, the block order and the failure answers are checked together.
constexpr Date kToday{year{2026}, month{3}, day{10}};

// Goes through sys_days so that the subtraction crosses month ends: days_before(10) is 2026-02-28.
Date days_before(int n) { return Date{sys_days{kToday} - days{n}}; }

TEST(PrerollDates, OnlyRealCalendarDatesAreRead) {
  struct Case {
    std::string text;
    std::optional<Date> expected;
  };
  // The reader is lenient about form and strict about value. Outer whitespace, unpadded parts and
  // one leading plus per part are accepted, while a second plus, a trailing sign or a fourth part
  // is refused. The day must exist, so 29 February passes in 2024 and 30 February does not. Years
  // stop at 9999, although std::chrono::year itself goes up to 32767.
  const std::vector<Case> cases = {
      {"2026-03-10", kToday},
      {"  2026-3-9\n", days_before(1)},
      {"2025-02-30", std::nullopt},
      {"2024-02-29", Date{year{2024}, month{2}, day{29}}},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-03", std::nullopt},
      {"2026-03-10-01", std::nullopt},
      {"2026-03-+1", Date{year{2026}, month{3}, day{1}}},
      {"+2026-+3-10", kToday},
      {"2026-03-++1", std::nullopt},
      {"2026-03-1+", std::nullopt},
      {"", std::nullopt},
      {"9999-12-31", Date{year{9999}, month{12}, day{31}}},
      {"10000-01-01", std::nullopt},
      {"32767-12-31", std::nullopt},
      {"70000-01-01", std::nullopt},  // would wrap around to the year 4464
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso_date(c.text), c.expected) << c.text;
  // The year is padded to four digits, so written dates keep one width and sort as text.
  EXPECT_EQ(format_date(Date{year{987}, month{1}, day{2}}), "0987-01-02");
}

TEST(PrerollWindow, TheGapDecidesTheGranularity) {
  struct Case {
    std::optional<Date> last;
    std::string since;
    std::uint32_t gap;
    std::string granularity;
    bool first_run;
  };
  // The rows sit on both sides of each limit: a gap of 0 or 1 is a day, 2 to 9 a week, 10 to 44 a
  // month, and 45 a season. With no earlier entry the window reaches back 14 days and is marked as
  // a first run. A last entry in the future, here 1 April, is pulled back to today with a gap of 0
  // instead of giving a negative one.
  const std::vector<Case> cases = {
      {std::nullopt, "2026-02-24", 14, "month", true},
      {kToday, "2026-03-10", 0, "day", false},
      {days_before(1), "2026-03-09", 1, "day", false},
      {days_before(2), "2026-03-08", 2, "week", false},
      {days_before(9), "2026-03-01", 9, "week", false},
      {days_before(10), "2026-02-28", 10, "month", false},
      {days_before(44), "2026-01-25", 44, "month", false},
      {days_before(45), "2026-01-24", 45, "season", false},
      {Date{year{2026}, month{4}, day{1}}, "2026-03-10", 0, "day", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    const auto window = window_for(kToday, c.last);
    EXPECT_EQ(window, (ContextWindow{c.since, "2026-03-10", c.gap, c.granularity, c.first_run}));
  }
}

// Each side is read on its own, and one that does not parse is ignored rather than spoiling the
// other: "garbage" still leaves 2026-03-01. Only the date at the front of the corpus timestamp
// counts, and its offset is not applied. 2026-03-08T01:00:00+02:00 is still 7 March in UTC, yet it
// gives 8 March.
TEST(PrerollWindow, TheLaterOfTheLocalAndTheCorpusDateCounts) {
  EXPECT_EQ(last_entry_date("2026-02-24", "2026-03-09T22:10:00Z"), days_before(1));
  EXPECT_EQ(last_entry_date("2026-03-09", "2026-02-01 08:00"), days_before(1));
  EXPECT_EQ(last_entry_date(std::nullopt, " 2026-03-08T01:00:00+02:00"), days_before(2));
  EXPECT_EQ(last_entry_date("2026-02-30", std::nullopt), std::nullopt);
  EXPECT_EQ(last_entry_date("2026-03-01", "garbage"), days_before(9));
  EXPECT_EQ(last_entry_date(std::nullopt, std::nullopt), std::nullopt);
}

// Builds a profile that was read successfully and has readings, so that a test varies only the
// loops, the dominant floor and the trend.
FloorProfile profile_with(std::vector<FloorLoop> loops, std::optional<std::string> dominant, std::string trend) {
  FloorProfile p;
  p.ok = true;
  p.total_readings = 5;
  p.loops = std::move(loops);
  p.dominant_floor = std::move(dominant);
  p.trend = std::move(trend);
  return p;
}

TEST(PrerollFloorBlock, EveryOutcomeIsAnHonestBlock) {
  const std::string restore = "Restore access to your private workspace to see your floor arc.";
  const std::string unavailable = "Your floor arc is temporarily unavailable.";
  struct Failure {
    IpcError error;
    std::optional<std::string> reason;
  };
  // The runtime errors here differ only in their text, so the wording decides whether the member
  // is asked to sign in. Mentioning the keychain is not enough: a missing token gives a reason, a
  // failed keychain access gives none. The headline follows the reason, offering to restore access
  // only where there is one.
  const std::vector<Failure> failures = {
      {IpcError::personal_access(PersonalAccessFailure::Unlock), "personal_access:v1:unlock"},
      {IpcError::runtime("authentication required: expired"), "personal_access:v1:sign_in"},
      {IpcError::runtime("active tenant b has no token in keychain (was it deleted?)"), "personal_access:v1:sign_in"},
      {IpcError::runtime("keychain access failed"), std::nullopt},
      {IpcError::runtime("runtime unreachable: refused"), std::nullopt},
      {IpcError::runtime("tenant not found"), std::nullopt},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.error.display());
    const auto block = floor_block(std::unexpected(f.error));
    EXPECT_EQ(block.status, "unavailable");
    EXPECT_EQ(block.personal_access_reason, f.reason);
    EXPECT_EQ(block.headline, f.reason ? restore : unavailable);
    EXPECT_TRUE(block.items.empty());
  }

  // A profile that was read but holds no readings is "empty", which is kept apart from the
  // "unavailable" of a failed read.
  FloorProfile none;
  none.ok = true;
  none.trend = "insufficient";
  none.reason = "no_readings";
  EXPECT_EQ(floor_block(none).status, "empty");
  EXPECT_EQ(floor_block(none).headline, "No floor readings yet \u2014 tag a few entries and your arc builds here.");

  // Calm and Grief both loop 3 times. Calm is already in the headline, and the looping item names
  // Grief with that loop's last field as its date; Joy, at 2, is left out. The trend "improving"
  // is shown as "lifting".
  const auto tied = floor_block(profile_with({{"Calm", 3, "a", "b"}, {"Grief", 3, "c", "d"}, {"Joy", 2, "e", "f"}},
                                             "Calm", "improving"));
  EXPECT_EQ(tied.status, "ok");
  EXPECT_EQ(tied.headline, "Mostly Calm across this stretch");
  EXPECT_EQ(tied.items, (std::vector<ContextItem>{{"Trend", "lifting", std::nullopt},
                                                  {"Still looping", "Grief \u00b7 3 in a row", "d"}}));
  // A trend word the block does not know reads as too little data, and without loops there is no
  // looping item.
  const auto plain = floor_block(profile_with({}, std::nullopt, "sideways"));
  EXPECT_EQ(plain.headline, "No single floor dominates this stretch");
  EXPECT_EQ(plain.items, (std::vector<ContextItem>{{"Trend", "not enough data yet", std::nullopt}}));
}

// Expands each repository and count into that many commits, all on one date and in the order
// given, so tests can state totals instead of lists.
std::vector<CommitRec> commits_in(const std::vector<std::pair<std::string, int>>& per_repo, const std::string& date) {
  std::vector<CommitRec> out;
  for (const auto& [repo, n] : per_repo)
    for (int i = 0; i < n; ++i) out.push_back({repo, date, repo + " change " + std::to_string(i)});
  return out;
}

TEST(PrerollWorkBlock, DaysListCommitsAndLongWindowsAggregate) {
  // The block is compared whole, so the fields not set here must also keep their defaults when
  // there are no commits.
  ContextSourceBlock empty;
  empty.source = "work";
  empty.status = "empty";
  empty.headline = "Nothing committed in this window.";
  EXPECT_EQ(work_block({}, "week"), empty);

  // Lists stop at 12 items, but the headline still counts all 13; the note tells the reader that
  // one is missing.
  auto week = work_block(commits_in({{"app", 13}}, "2026-03-09"), "week");
  EXPECT_EQ(week.items.size(), 12u);
  EXPECT_EQ(week.headline, "13 commits");
  EXPECT_TRUE(week.summarized);
  EXPECT_EQ(week.summary_note, "showing 12 of 13 commits");

  // Commits are listed newest first, and those of the same date keep their incoming order, so
  // "older" stays ahead of "older too".
  auto day = work_block({{"b", "2026-03-08", "older"}, {"a", "2026-03-09", "newer"}, {"c", "2026-03-08", "older too"}}, "day");
  EXPECT_EQ(day.headline, "3 commits");
  EXPECT_FALSE(day.summarized);
  EXPECT_EQ(day.items, (std::vector<ContextItem>{{"newer", "a", "2026-03-09"},
                                                 {"older", "b", "2026-03-08"},
                                                 {"older too", "c", "2026-03-08"}}));
  EXPECT_EQ(work_block({{"a", "2026-03-09", "only"}}, "day").headline, "1 commit");

  // Long windows show one item per repository. The note is present even when nothing was cut, and
  // both nouns must be singular for a count of one.
  auto one = work_block({{"solo", "2026-01-02", "x"}}, "season");
  EXPECT_EQ(one.headline, "1 commit across 1 repo");
  EXPECT_EQ(one.summary_note, "aggregated 1 commit across 1 repo");
  EXPECT_EQ(one.items, (std::vector<ContextItem>{{"solo", "1 commit", std::nullopt}}));

  // Repositories are ranked by commit count: r2 with 5, then r3 and r4 with 2, then those with 1
  // from r1 onwards. Only 8 are shown, so r9 drops out, while the totals still cover all 9
  // repositories and 15 commits.
  auto nine = work_block(commits_in({{"r1", 1}, {"r2", 5}, {"r3", 2}, {"r4", 2}, {"r5", 1}, {"r6", 1}, {"r7", 1},
                                     {"r8", 1}, {"r9", 1}},
                                    "2026-03-01"),
                         "month");
  EXPECT_EQ(nine.headline, "15 commits across 9 repos");
  EXPECT_EQ(nine.summary_note, "aggregated 15 commits across 9 repos; showing top 8");
  ASSERT_EQ(nine.items.size(), 8u);
  EXPECT_EQ(nine.items[0], (ContextItem{"r2", "5 commits", std::nullopt}));
  EXPECT_EQ(nine.items[1].label, "r3");
  EXPECT_EQ(nine.items[2].label, "r4");
  EXPECT_EQ(nine.items[3].label, "r1");
  EXPECT_EQ(nine.items[7].label, "r8");
}

TEST(PrerollGitLog, LinesAreReadAsGitPrintsThem) {
  // The byte 0x1f parts date from subject. The literals are split after it because a hex escape
  // takes in every hex digit that follows, and the "f" of "first" would become part of it. Lines
  // with no separator or a blank date are skipped. Only the first separator splits, the subject is
  // trimmed, an invalid UTF-8 byte becomes U+FFFD, and a last line without a newline or subject
  // still counts.
  const std::string out = "2026-03-09\x1f" "first\r\n"
                          "no separator here\n"
                          " \x1f" "empty date\n"
                          "2026-03-08\x1f  keeps \x1f more  \n"
                          "2026-03-07\x1f" "caf\xff\n"
                          "2026-03-06\x1f";
  EXPECT_EQ(parse_git_log(out, "repo"),
            (std::vector<CommitRec>{{"repo", "2026-03-09", "first"},
                                    {"repo", "2026-03-08", "keeps \x1f more"},
                                    {"repo", "2026-03-07", "caf\ufffd"},
                                    {"repo", "2026-03-06", ""}}));
}

TEST(PrerollWork, ARepositoryIsLabelledByItsLastNamedComponent) {
  struct Case {
    std::string folder;
    std::string label;
  };
  // Trailing slashes and a final "." are passed over to find the name. Where no usable name is
  // left, as with "/", a final ".." or bytes that are not UTF-8, the folder is returned exactly as
  // typed.
  const std::vector<Case> cases = {
      {"/home/me/src/app", "app"},
      {"/home/me/src/app/", "app"},
      {"/home/me/src/app//", "app"},
      {"/home/me/src/app/.", "app"},
      {"/", "/"},
      {"/home/me/src/..", "/home/me/src/.."},
      {"/home/me/src/../", "/home/me/src/../"},
      {"/home/me/caf\xff", "/home/me/caf\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_label(c.folder), c.label) << c.folder;
}

class GitRepos : public ::testing::Test {
 protected:
  testing::TempDir dir{"preroll-git"};

  // Runs git and fails the test if it does not succeed. The ASSERT only leaves this helper, so the
  // calling test goes on after a failure.
  void git(const std::filesystem::path& repo, std::vector<std::string> args, const std::string& date = "") {
    std::vector<std::string> argv{"git", "-C", repo.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    // Git needs an identity to commit. HOME in the temp directory and GIT_CONFIG_NOSYSTEM keep the
    // machine's own git settings from changing the commits.
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                           "GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@t",
                                           "GIT_COMMITTER_NAME=t", "GIT_COMMITTER_EMAIL=t@t"};
    // Git filters --since by the committer date, so setting the author date alone would leave
    // every commit dated now. Noon UTC keeps the same calendar day in zones less than twelve hours
    // away.
    if (!date.empty()) {
      options.env->push_back("GIT_COMMITTER_DATE=" + date + "T12:00:00Z");
      options.env->push_back("GIT_AUTHOR_DATE=" + date + "T12:00:00Z");
    }
    auto ran = run_child(argv, options);
    ASSERT_TRUE(ran && ran->succeeded()) << (ran ? ran->stderr_text : ran.error().context);
  }
  // Commits are made in the order listed, so list them oldest first; --allow-empty spares writing
  // files for them.
  std::filesystem::path repo(const std::string& name, const std::vector<std::pair<std::string, std::string>>& commits) {
    auto path = dir / name;
    std::filesystem::create_directories(path);
    git(path, {"init", "-q"});
    for (const auto& [date, subject] : commits) git(path, {"commit", "-q", "--allow-empty", "-m", subject}, date);
    return path;
  }
  std::string script(const std::string& name, const std::string& body) {
    auto path = dir / name;
    // The temporary stream closes the file at the end of this statement. It must be closed before
    // the script is run, since Linux refuses to execute a file that is open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
};

TEST_F(GitRepos, CommitsSinceTheWindowStartComeFromEveryReadableRoot) {
  auto app = repo("app", {{"2026-02-01", "too old"}, {"2026-03-02", "start"}, {"2026-03-09", "finish"}});
  auto lib = repo("lib", {{"2026-03-05", "middle"}});
  std::ofstream(dir / "a-file") << "not a repository";
  // The three unusable roots stand between the good ones to show that each is passed over without
  // ending the run.
  const std::vector<std::string> roots = {app.string(), "relative/app", (dir / "missing").string(),
                                          (dir / "a-file").string(), lib.string()};
  // Results follow the order of the roots, newest first within each, and are not merged by date:
  // lib's 5 March comes after app's 2 March.
  EXPECT_EQ(gather_commits(roots, "2026-03-01"),
            (std::vector<CommitRec>{{"app", "2026-03-09", "finish"}, {"app", "2026-03-02", "start"},
                                    {"lib", "2026-03-05", "middle"}}));
  EXPECT_TRUE(gather_commits({}, "2026-03-01").empty());
}

TEST_F(GitRepos, AHangingGitCostsItsRootAndAnEndlessOneIsBounded) {
  auto app = repo("app", {{"2026-03-09", "kept"}});
  // The sleep may run as a child of the shell and hold its output pipe open, so ending the shell
  // alone could still leave the reader waiting. Two roots at 300 ms each must finish well inside
  // the 10 seconds allowed, far below a single 30 second sleep.
  GitLimits hanging{.program = script("hang", "sleep 30"), .timeout = milliseconds{300}};
  const auto started = steady_clock::now();
  EXPECT_TRUE(gather_commits({app.string(), app.string()}, "2026-03-01", hanging).empty());
  EXPECT_LT(steady_clock::now() - started, seconds{10});

  // The shell's printf turns the octal \037 into the 0x1f separator that the parser expects.
  GitLimits endless{.program = script("endless", "while :; do printf '2026-03-09\\037line\\n'; done"),
                    .timeout = seconds{1},
                    .output_bytes = 64 * 1024};
  // An endless writer times out: it adds nothing rather than a cut list.
  EXPECT_TRUE(gather_commits({app.string()}, "2026-03-01", endless).empty());

  // This one writes 320000 bytes but ends in time, so going over the byte limit cuts its output
  // without discarding it.
  GitLimits chatty{.program = script("chatty", "i=0; while [ $i -lt 20000 ]; do printf '2026-03-09\\037line\\n'; i=$((i+1)); done"),
                   .timeout = seconds{20},
                   .output_bytes = 1000};
  // Each line is 16 bytes: 10 for the date, 1 separator, 4 for "line" and the newline. The first
  // 1000 bytes hold 62 whole lines, 992 bytes, and the 8 bytes of the cut line are dropped.
  const auto bounded = gather_commits({app.string()}, "2026-03-01", chatty);
  EXPECT_EQ(bounded.size(), 1000u / 16u) << "only whole lines of the bounded head";

  // The script prints the variable as its subject, which shows that git is started with terminal
  // prompts turned off and cannot wait for a password.
  GitLimits prompt_env{.program = script("env", "printf '2026-03-09\\037%s\\n' \"$GIT_TERMINAL_PROMPT\"")};
  EXPECT_EQ(gather_commits({app.string()}, "2026-03-01", prompt_env),
            (std::vector<CommitRec>{{"app", "2026-03-09", "0"}}));
}

class PrerollAssembly : public testing::PersonalScopeTest {
 protected:
  PrerollAssembly() {
    // The extra 250 ms show that generated_at is cut to whole seconds.
    world.clock->set(sys_days{kToday} + hours{9} + minutes{5} + milliseconds{250});
  }
};

TEST_F(PrerollAssembly, TheFiveBlocksComeInOrderWhateverFails) {
  // The profile's latest entry, 9 March, is later than the local 1 February passed below, so the
  // window is one day and not a month. The rule answers once, leaving the path free for the next
  // one.
  world.runtime->script(standin::ScriptRule{
      .path = "/personal/floor-profile",
      .status = 200,
      .body = R"({"ok":true,"total_readings":2,"trend":"flat","dominant_floor":"Calm","latest_entry_ts":"2026-03-09T21:00:00Z"})",
      .times = 1});
  auto done = run(personal_context_preroll(scope, "2026-02-01", {}, state));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(done->window, (ContextWindow{"2026-03-09", "2026-03-10", 1, "day", false}));
  EXPECT_EQ(done->generated_at, "2026-03-10T09:05:00Z");
  std::vector<std::string> sources;
  for (const auto& b : done->blocks) sources.push_back(b.source + ":" + b.status);
  EXPECT_EQ(sources, (std::vector<std::string>{"floor:ok", "work:empty", "calendar:not_connected",
                                               "messages:not_connected", "body:not_connected"}));

  world.runtime->script(standin::ScriptRule{.path = "/personal/floor-profile", .status = 403,
                                            .body = R"({"detail":"personal_scope_requires_user_credential"})",
                                            .headers = {{"X-Velmoria-Personal-Access", "unlock"}}, .times = 1});
  // The local date does not parse and the refused profile brings no date either, so this counts as
  // a first run. The refusal stays inside the floor block, and the command still succeeds with all
  // five.
  auto locked = run(personal_context_preroll(scope, "2026-03-10-x", {"relative"}, state));
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->window.is_first_run);
  EXPECT_EQ(locked->blocks.size(), 5u);
  EXPECT_EQ(locked->blocks[0].status, "unavailable");
  EXPECT_EQ(locked->blocks[0].personal_access_reason, "personal_access:v1:unlock");
  EXPECT_EQ(locked->blocks[0].headline, "Restore access to your private workspace to see your floor arc.");

  // No bearer was stored for this scope, which also ends as a reason in the floor block and not as
  // an error.
  auto no_bearer = run(personal_context_preroll("brain-without-bearer", std::nullopt, {}, state));
  ASSERT_TRUE(no_bearer);
  EXPECT_EQ(no_bearer->blocks[0].personal_access_reason, "personal_access:v1:sign_in");
  EXPECT_EQ(no_bearer->blocks.size(), 5u);

  // A malformed scope id is the case here that fails the command itself.
  EXPECT_EQ(error_of(personal_context_preroll("bad scope!", std::nullopt, {}, state)), "runtime error: invalid scope id");
}

}  // namespace
}  // namespace velmoria::commands::preroll
