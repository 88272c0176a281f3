// The journal sync of one folder over generated trees with a recording sender: front matter read
// as the journal writes it (not YAML), what counts as an entry, batches by count and bytes, the
// folder record advancing only with acknowledged batches, and a record folder that is a planted
// link. Also the switch's settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/state_file.h"
#include "core/text/sha256.h"
#include "personal_brain/journal_frontmatter.h"
#include "personal_brain/journal_state.h"
#include "personal_brain/journal_sync.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::personal_brain {
namespace {
namespace fs = std::filesystem;

// Creates the parent folders as needed and replaces a file that is already there, which the tests
// use to edit an entry between two runs. The bytes are written as given, so CRLF texts stay CRLF.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The state kept in one given file, as the application's locate function finds it.
JournalSyncState::Locate at(const fs::path& file) {
  // The path is copied into the function, so the state may call it long after the argument is
  // gone.
  return [file] { return std::optional<fs::path>(file); };
}

// `extra` goes right before the closing fence, so it must be whole lines that each end in a line
// break, such as "uuid: id-a\n".
std::string entry(const std::string& floor, const std::string& body, const std::string& extra = "") {
  return "---\nfloor: " + floor + "\n" + extra + "---\n" + body + "\n";
}

TEST(JournalFrontMatter, Readings) {
  struct Case {
    std::string text;
    std::string outcome;  // "none", "error", or "floor=<value>|body=<body>"
  };
  // Flattens the three possible results into one string, so that a row can state its outcome as
  // text. A missing floor shows as "<absent>", which keeps it apart from one that is present but
  // empty.
  auto show = [](const FrontMatterResult& r) -> std::string {
    if (std::holds_alternative<NoFrontMatter>(r)) return "none";
    if (auto* e = std::get_if<FrontMatterError>(&r)) return "error:" + e->text;
    const auto& fm = std::get<FrontMatter>(r);
    auto it = fm.keys.find("floor");
    return "floor=" + (it == fm.keys.end() ? std::string("<absent>") : it->second) + "|body=" + fm.body;
  };
  const std::string unterminated = std::string("error:") + kUnterminatedFrontMatter;
  // The rows fix the reading rules: a line splits at its first colon and one without a colon is
  // passed over; the last of two equal keys wins; keys are case-sensitive; quotes come off only as
  // a matching pair, and blanks inside them stay; a list is plain text. The body is trimmed and
  // its CRLF breaks become LF.
  const std::vector<Case> cases = {
      {"", "none"},
      {"no front matter\n---\n", "none"},
      {"---\nfloor: Calm\n---\n\n  body text \n\n", "floor=Calm|body=body text"},
      {"  ---  \r\nfloor: Calm\r\n---\r\nline one\r\nline two\r\n", "floor=Calm|body=line one\nline two"},
      {"---\nfloor: Calm\n", unterminated},
      {"---\nfloor: \"\"\n---\nx", "floor=|body=x"},
      {"---\nfloor: '  '\n---\nx", "floor=  |body=x"},
      {"---\nfloor: \"Calm'\n---\nx", "floor=\"Calm'|body=x"},
      {"---\nfloor: a: b\nno colon here\n\n---\nx", "floor=a: b|body=x"},
      {"---\nfloor: Calm\nfloor: Joy\n---\nx", "floor=Joy|body=x"},
      {"---\nFloor: Calm\n---\nx", "floor=<absent>|body=x"},
      {"---\nfloor: [Calm, Joy]\n---\nx", "floor=[Calm, Joy]|body=x"},
      {"---\n---\n", "floor=<absent>|body="},
  };
  for (const auto& c : cases) EXPECT_EQ(show(parse_frontmatter(c.text)), c.outcome) << c.text;
}

// Stands in for the runtime: keeps the bodies it is given and can fail one chosen send.
struct Sender {
  std::vector<Json> bodies;
  // 0 means no send fails, because the count compared with it is at least 1 by then.
  std::size_t fail_on = 0;  // 1-based
  JournalSend op() {
    // The function holds a pointer to this Sender, so the Sender must outlive the run. Returning
    // nothing acknowledges the batch; returning a string is the failure text. The failing body is
    // recorded too.
    return [this](const Json& body) -> std::optional<std::string> {
      bodies.push_back(body);
      if (bodies.size() == fail_on) return std::string("runtime returned 503: busy");
      return std::nullopt;
    };
  }
};

// A run that really sends, as opposed to a dry run: the third field is the dry-run switch.
JournalRun real(const fs::path& root, Sender& s, std::uint32_t batch = kJournalDefaultBatch) {
  return JournalRun{root, batch, false, s.op()};
}

TEST(JournalSync, WhatCountsAsAnEntry) {
  testing::TempDir dir("journal");
  const fs::path r = dir.path();
  put(r / "a.md", entry("Calm", "first", "uuid: id-a\ndate_iso: 2026-01-01T00:00:00Z\n"));
  // The blank date_iso does not count, so the time comes from creationDate. Without a uuid, the id
  // is the first 16 hex digits of the SHA-256 of the path below the root.
  put(r / "sub/b.md", entry("Joy", "second", "date_iso:  \ncreationDate: 2026-02-02\n"));
  put(r / "back\\slash.md", entry("Calm", "third"));
  put(r / "no-floor.md", "---\ntitle: x\n---\nbody\n");
  put(r / "empty-floor.md", entry("\"\"", "x"));
  put(r / "plain.md", "just text\n");
  // The ending must be exactly ".md": neither upper case nor ".markdown" is taken.
  put(r / "notes.MD", entry("Calm", "x"));
  put(r / "notes.markdown", entry("Calm", "x"));
  put(r / "graphify-out/c.md", entry("Calm", "x"));
  put(r / ".obsidian/.smart-env/d.md", entry("Calm", "x"));
  put(r / "node_modules/e.md", entry("Calm", "x"));
  put(r / "long-head.md", "---\n" + std::string(9000, 'a') + "\n");  // unclosed past 8 KiB: passed over
  // Over the length limit, so it shows up in `too_long` and not in `scanned`. The run still
  // succeeds and sends the other entries.
  put(r / "too-big.md", entry("Calm", std::string(1'008'200, 'x')));
  fs::create_symlink(r / "a.md", r / "link.md");
  Sender s;
  auto run = run_journal_folder(real(r, s));
  ASSERT_TRUE(run) << run.error();
  // The three are a.md, back\slash.md and sub/b.md. Files without a usable floor, with another
  // ending, in the passed-over folders or behind a link are left out without an error.
  EXPECT_EQ(run->scanned, 3u);
  EXPECT_EQ(run->changed, 3u);
  EXPECT_EQ(run->pushed, 3u);
  EXPECT_EQ(run->batches, 1u);
  EXPECT_EQ(run->too_long, 1u);
  EXPECT_EQ(run->not_downloaded, 0u);
  ASSERT_EQ(s.bodies.size(), 1u);
  // The entries come in path order: a.md, back/slash.md, sub/b.md. The indexes below depend on it.
  const Json& entries = s.bodies[0]["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (Json{{"entry_id", "id-a"}, {"floor", "Calm"}, {"body", "first"}, {"ts", "2026-01-01T00:00:00Z"}}));
  // A backslash in a file's name reads as a separator, as the path is written everywhere else.
  EXPECT_EQ(entries[1]["entry_id"], text::sha256_hex("back/slash.md").substr(0, 16));
  EXPECT_EQ(entries[2]["ts"], "2026-02-02");
  EXPECT_EQ(entries[2]["entry_id"], text::sha256_hex("sub/b.md").substr(0, 16));

  // Unchanged: nothing sent, and no sender is needed.
  auto again = run_journal_folder(JournalRun{r, kJournalDefaultBatch, false, std::nullopt});
  // The first run left its record in the folder, so every entry now matches it. With one entry
  // pending, the missing sender would have made this run fail.
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->changed, 0u);
  // One edit: only that entry; a CRLF rewrite of the other changes nothing.
  put(r / "a.md", entry("Calm", "first, edited", "uuid: id-a\ndate_iso: 2026-01-01T00:00:00Z\n"));
  put(r / "sub/b.md", "---\r\nfloor: Joy\r\ndate_iso:  \r\ncreationDate: 2026-02-02\r\n---\r\nsecond\r\n");
  Sender s2;
  auto edited = run_journal_folder(real(r, s2));
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(edited->changed, 1u);
  ASSERT_EQ(s2.bodies.size(), 1u);
  EXPECT_EQ(s2.bodies[0]["entries"][0]["entry_id"], "id-a");
}

// A file 32 levels below the root (31 folders, then the file) is read; one a level deeper is not.
TEST(JournalSync, TheWalkGoesThirtyTwoLevelsBelowTheRoot) {
  testing::TempDir dir("journal");
  const fs::path r = dir.path();
  fs::path deep;
  // `level` goes from 1 to 31, so `deep` has 31 folders and kept.md is level 32. The extra "d"
  // puts beyond.md at level 33.
  for (int level = 1; level < 32; ++level) deep /= "d";
  put(r / deep / "kept.md", entry("Calm", "at thirty-two"));
  put(r / deep / "d" / "beyond.md", entry("Calm", "at thirty-three"));
  Sender s;
  auto run = run_journal_folder(real(r, s));
  ASSERT_TRUE(run) << run.error();
  // The deeper file is passed over quietly: the run succeeds and does not count it.
  EXPECT_EQ(run->scanned, 1u);
  ASSERT_EQ(s.bodies.size(), 1u);
  ASSERT_EQ(s.bodies[0]["entries"].size(), 1u);
  EXPECT_EQ(s.bodies[0]["entries"][0]["body"], "at thirty-two");
}

TEST(JournalSync, FailuresOfAFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string error_prefix;
  };
  // The unclosed block here is about 2,000 bytes and is an error, while the 9,000-byte one in the
  // test above was passed over. The byte 0xff cannot occur in UTF-8. In the last row the entry is
  // fine, but there is no sender to push it with.
  const std::vector<Case> cases = {
      {"short unclosed block", [](const fs::path& r) { put(r / "x.md", "---\nfloor: Calm\n" + std::string(2000, 'a')); },
       "x.md: unterminated frontmatter block"},
      {"not UTF-8", [](const fs::path& r) { put(r / "x.md", entry("Calm", "bad \xff byte")); }, "x.md: unreadable ("},
      {"pending without credential", [](const fs::path& r) { put(r / "x.md", entry("Calm", "y")); },
       "personal credential unavailable -- 1 pending journal entries were not pushed"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no file or record from an earlier one can change the result.
    testing::TempDir dir("journal");
    c.make(dir.path());
    auto run = run_journal_folder(JournalRun{dir.path(), 500, false, std::nullopt});
    ASSERT_FALSE(run) << c.name;
    EXPECT_TRUE(run.error().starts_with(c.error_prefix)) << c.name << ": " << run.error();
  }
  testing::TempDir dir("journal");
  put(dir / "file", "x");
  auto not_dir = run_journal_folder(JournalRun{dir / "file", 500, false, std::nullopt});
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(), "journal root is not a directory: " + (dir / "file").string());
}

TEST(JournalSync, BatchesAndAFailingBatchKeepEarlierOnesRecorded) {
  testing::TempDir dir("journal");
  // Numbering from 10000 keeps the names equally long, so path order is number order. At the
  // default batch size the 1,201 entries make batches of 500, 500 and 201.
  for (int i = 0; i < 1201; ++i) put(dir / "e" / (std::to_string(10000 + i) + ".md"), entry("Calm", "n" + std::to_string(i)));
  Sender s;
  // The first batch is acknowledged and the second refused; the run stops there, so the third is
  // not sent.
  s.fail_on = 2;
  auto run = run_journal_folder(real(dir.path(), s));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "ingest failed on batch 2/3 (500 of 1201 entries pushed before failure): runtime returned 503: busy");
  // Reads the record from disk again on each call, so it shows what the latest run left there.
  auto record = [&] {
    std::ifstream in(dir / ".velmoria" / "journal_sync_state.json");
    return parse_journal_record(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  // Just the acknowledged batch is recorded. Recording the failed one as well would make the next
  // run take its entries for pushed and lose them.
  EXPECT_EQ(record().size(), 500u);
  // A dry run reports exactly what a real run would and writes nothing.
  auto dry = run_journal_folder(JournalRun{dir.path(), 500, true, std::nullopt});
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ(dry->scanned, 1201u);
  // 1,201 entries less the 500 recorded ones. A dry run needs no sender even with entries pending.
  EXPECT_EQ(dry->changed, 701u);
  EXPECT_EQ(dry->pushed, 0u);
  Sender rest;
  // Takes up the 701 remaining entries, as 500 and 201. It also proves that the dry run left the
  // record alone, or there would be nothing left to send here.
  auto resumed = run_journal_folder(real(dir.path(), rest));
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(resumed->batches, 2u);
  EXPECT_EQ(rest.bodies.at(0)["entries"].size(), 500u);
  EXPECT_EQ(rest.bodies.at(1)["entries"].size(), 201u);
  EXPECT_EQ(record().size(), 1201u);
}

TEST(JournalSync, BatchSizeOneAndTheByteBound) {
  testing::TempDir dir("journal");
  for (int i = 0; i < 3; ++i) put(dir / (std::to_string(i) + ".md"), entry("Calm", "n" + std::to_string(i)));
  Sender by_one;
  // With a batch size of 1, each of the three entries travels alone.
  auto one = run_journal_folder(real(dir.path(), by_one, 1));
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->batches, 3u);
  // 200,000 four-byte characters are 800,000 bytes: two such entries share a 2 MiB batch, a third
  // does not; the small entry after it joins the second batch.
  std::string wide;
  for (int i = 0; i < 200'000; ++i) wide += "😀";
  testing::TempDir dir2("journal");
  for (const char* name : {"big1.md", "big2.md", "big3.md"}) put(dir2 / name, entry("Calm", wide));
  put(dir2 / "small.md", entry("Calm", "s"));
  Sender bounded;
  // Four entries are far below the default count, so just the byte limit can split them. Two big
  // ones make about 1.6 million bytes, under the 2,097,152 of 2 MiB; a third would bring 2.4
  // million.
  auto two = run_journal_folder(real(dir2.path(), bounded));
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->too_long, 0u);
  ASSERT_EQ(two->batches, 2u);
  // big1 and big2 go first, then big3 with small.md. No entry is cut or dropped to fit.
  EXPECT_EQ(bounded.bodies[0]["entries"].size(), 2u);
  EXPECT_EQ(bounded.bodies[1]["entries"].size(), 2u);
}

TEST(JournalSync, RecordFolderMustBeARealFolderInsideTheRoot) {
  testing::TempDir dir("journal");
  testing::TempDir outside("journal-outside");
  const fs::path r = dir / "root";
  put(r / "x.md", entry("Calm", "y"));
  // The record belongs in .velmoria under the root. Here that name is a link to another folder,
  // and following it would write outside the journal.
  fs::create_directory_symlink(outside.path(), r / ".velmoria");
  Sender s;
  auto linked = run_journal_folder(real(r, s));
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().starts_with("journal_sync state file write failed: ")) << linked.error();
  EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing may be written through the link";
  // Removes the link itself, not the folder it points to.
  fs::remove(r / ".velmoria");
  put(r / ".velmoria", "not a folder");
  auto file = run_journal_folder(real(r, s));
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().starts_with("journal_sync state file write failed: ")) << file.error();
  // An entry that is a link to a file outside is never read.
  fs::remove(r / ".velmoria");
  put(outside / "secret.md", entry("Calm", "secret"));
  fs::create_symlink(outside / "secret.md", r / "planted.md");
  Sender clean;
  auto run = run_journal_folder(real(r, clean));
  ASSERT_TRUE(run) << run.error();
  // Just x.md counts; the planted link is not followed. Reading the first body below works because
  // neither failed run recorded x.md, so it was still pending here.
  EXPECT_EQ(run->scanned, 1u);
  EXPECT_EQ(clean.bodies.at(0).dump().find("secret"), std::string::npos);
}

TEST(JournalSettings, ReadingsAndATornFile) {
  struct Case {
    std::string text;
    bool read;
  };
  // `enabled` must be a boolean and `last_pushed` a number that is not negative. `last_synced_at`
  // may be absent or null but not a number, and unknown keys are ignored.
  const std::vector<Case> cases = {
      {R"({"enabled": true, "last_pushed": 3})", true},
      {R"({"enabled": true, "last_synced_at": null, "last_pushed": 3, "last_cut_off": 1, "other": 1})", true},
      {R"({"last_pushed": 3})", false},
      {R"({"enabled": true})", false},
      {R"({"enabled": "yes", "last_pushed": 3})", false},
      {R"({"enabled": true, "last_pushed": -1})", false},
      {R"({"enabled": true, "last_pushed": 1, "last_synced_at": 5})", false},
      {R"({"enabled": tr)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_journal_settings(c.text).has_value(), c.read) << c.text;

  testing::TempDir dir("journal-settings");
  const fs::path file = dir / "journal-sync-state.json";
  {
    // This state lives in its own block, so what `reloaded` answers below can have come only from
    // the file.
    JournalSyncState state(at(file));
    EXPECT_FALSE(state.is_enabled());
    state.set_enabled(true);
    JournalSyncSummary run;
    run.pushed = 4;
    run.cut_off = 1;
    state.record_run(run, "2026-12-19T11:00:00Z");
  }
  JournalSyncState reloaded(at(file));
  EXPECT_TRUE(reloaded.is_enabled());
  // The run's `pushed` count of 4 comes back as `last_pushed`.
  EXPECT_EQ(reloaded.snapshot().last_pushed, 4u);
  EXPECT_EQ(reloaded.snapshot().last_synced_at, "2026-12-19T11:00:00Z");
  // A torn file is set aside and reads as the defaults; the next change writes a whole file.
  put(file, R"({"enabled": true, "last_pu)");
  // Making the state does not touch the file. The is_enabled() call below reads it and moves it
  // aside, so the files must be counted after that call.
  JournalSyncState torn(at(file));
  EXPECT_FALSE(torn.is_enabled());
  std::size_t aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("journal-sync-state.json.unusable-")) ++aside;
  EXPECT_EQ(aside, 1u);
  torn.set_enabled(true);
  EXPECT_TRUE(parse_journal_settings(read_file(file).value()).has_value());
}

TEST(JournalSettings, ReadOnFirstUseNotWhenMade) {
  testing::TempDir dir("journal-first-use");
  const fs::path file = dir / "journal-sync-state.json";
  auto set_aside = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("journal-sync-state.json.unusable-")) ++n;
    return n;
  };
  // Made over a torn file, the state leaves it alone; its first use reads it and sets it aside.
  put(file, R"({"enabled": true, "last_pu)");
  int located = 0;
  // Counts its calls, so the test can tell when the state looks for its file and how often.
  JournalSyncState torn([&]() -> std::optional<fs::path> {
    ++located;
    return file;
  });
  EXPECT_EQ(located, 0);
  EXPECT_EQ(set_aside(), 0u);
  // The torn text is still in place, byte for byte; "<gone>" would show that the file had been
  // moved already.
  EXPECT_EQ(read_file(file).value_or("<gone>"), R"({"enabled": true, "last_pu)");
  EXPECT_FALSE(torn.is_enabled());
  EXPECT_EQ(set_aside(), 1u);
  EXPECT_FALSE(torn.snapshot().enabled);
  // The snapshot above was answered from memory: the first use keeps what it read, even when that
  // was a torn file.
  EXPECT_EQ(located, 1) << "located and read once";

  // What the file holds at the first use is what counts, not what it held when the state was made.
  put(file, R"({"enabled": false, "last_pushed": 0})");
  JournalSyncState later(at(file));
  put(file, R"({"enabled": true, "last_pushed": 7})");
  EXPECT_TRUE(later.is_enabled());
  EXPECT_EQ(later.snapshot().last_pushed, 7u);

  // A missing file, or no place for one, reads as off; the first change writes the file.
  fs::remove(file);
  JournalSyncState missing(at(file));
  EXPECT_FALSE(missing.snapshot().enabled);
  EXPECT_TRUE(missing.set_enabled(true).enabled);
  EXPECT_TRUE(parse_journal_settings(read_file(file).value()).value().enabled);
  // With no place to write, the switch still takes effect and is held in memory for as long as
  // this state exists.
  JournalSyncState nowhere(JournalSyncState::Locate([] { return std::optional<fs::path>(); }));
  EXPECT_TRUE(nowhere.set_enabled(true).enabled);
  EXPECT_TRUE(nowhere.is_enabled());
}

// Settings kept in the member's dotfiles are read through their link. What stands refused in their
// place is kept as the reason and logged, and the switch reads off because the choice is unknown;
// the next switch moves it aside before writing.
TEST(JournalSettings, ARefusedFileIsTheReasonAndIsSetAsideByTheNextSwitch) {
  testing::TempDir dir("journal-refused");
  testing::TempDir dotfiles("journal-dotfiles");
  const fs::path file = dir / "journal-sync-state.json";
  const std::string on = R"({"enabled": true, "last_pushed": 3})";
  ASSERT_TRUE(write_file_atomic(dotfiles / "journal.json", on));
  // What may stand in the file's place and be read normally. A missing file is no refusal: it
  // simply reads as off, with a count of 0.
  const struct {
    const char* name;
    std::function<void()> make;
    bool enabled;
  } served[] = {
      {"no file: off", [] {}, false},
      {"a file of theirs", [&] { ASSERT_TRUE(write_file_atomic(file, on)); }, true},
      {"a link to their dotfiles", [&] { fs::create_symlink(dotfiles / "journal.json", file); }, true},
  };
  for (const auto& c : served) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file. On a link this removes the link and leaves the dotfiles
    // copy, which the end of the test compares with the original text.
    fs::remove_all(file);
    c.make();
    JournalSyncState state(at(file));
    EXPECT_EQ(state.refused(), std::nullopt);
    EXPECT_EQ(state.is_enabled(), c.enabled);
    EXPECT_EQ(state.snapshot().last_pushed, c.enabled ? 3u : 0u);
  }

  // `aside` is the type expected both before and after the move. For the link to a device it is
  // the link's own type, since the link is moved and not what it points to. The last file is one
  // byte over the largest size a state file may have.
  const struct {
    const char* name;
    std::function<void()> make;
    fs::file_type aside;
  } refused[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directory(file); }, fs::file_type::directory},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", file); }, fs::file_type::symlink},
      {"a file too large to be a state file",
       [&] { ASSERT_TRUE(write_file_atomic(file, std::string(kStateFileMostBytes + 1, ' '))); }, fs::file_type::regular},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Also removes what the previous case set aside, so that the count at the end of each case is
    // exactly 1.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    c.make();
    // Started before the state is made, so that a refusal logged at the first use is captured.
    testing::LogCapture log;
    JournalSyncState state(at(file));
    // Asking for the reason is the first use here, so this call does the reading. The reason is
    // then kept until a switch replaces the file.
    auto reason = state.refused();
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(logged_io_sentence(*reason).starts_with(file.string())) << reason->display();
    EXPECT_FALSE(state.is_enabled());
    EXPECT_FALSE(log.all().empty()) << "the refusal is in the log";
    // symlink_status does not follow links, so the link to /dev/null shows as a link and not as a
    // device.
    EXPECT_EQ(fs::symlink_status(file).type(), c.aside) << "nothing is moved by reading";

    // Moves the refused item aside and then writes a whole settings file, which clears the reason.
    // The choice can be stored although the old one could not be read.
    EXPECT_TRUE(state.set_enabled(true).enabled);
    EXPECT_EQ(state.refused(), std::nullopt);
    EXPECT_TRUE(parse_journal_settings(read_file(file).value()).value().enabled);
    // Counts just the set-aside items that still have their original type, so a FIFO, folder or
    // link must have been moved as it was and not replaced by a copy of its contents.
    std::size_t aside = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("journal-sync-state.json.unusable-") &&
          fs::symlink_status(e.path()).type() == c.aside)
        ++aside;
    EXPECT_EQ(aside, 1u);
  }
  EXPECT_EQ(read_file(dotfiles / "journal.json").value(), on) << "the dotfiles copy is untouched";
}

}  // namespace
}  // namespace velmoria::personal_brain
