// Authorizing a folder as a run root: classification on this platform, the consent question's
// texts and buttons, the answers and their quiet periods, and the checkout grant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include <fmt/format.h>

#include "agent_grants/run_root.h"
#include "audit/audit_store.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;
using grants::AgentPolicy;
using grants::CapabilityMode;
using grants::FolderKind;
using grants::GrantAnswer;
using grants::GrantAsk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Short names for the tables below, where a policy is written as {write, exec}.
constexpr auto off = CapabilityMode::off;
constexpr auto ask = CapabilityMode::ask;
constexpr auto allow = CapabilityMode::allow;
constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kMinute = 60'000;

// A made-up machine for authorize_run_root(): facts describes it, answers holds the scripted
// replies, and asked and rows record the questions and audit rows. Each authorize() call loads a
// fresh store from disk, so grants carry over between calls through the file, while refusals carry
// over in quiet.
struct RootWorld : ::testing::Test {
  TempDir scratch{"run-root"};
  grants::RootFacts facts;
  std::vector<std::string> rows;
  std::deque<GrantAnswer> answers;
  std::vector<GrantAsk> asked;
  grants::ConsentQuiet quiet;

  RootWorld() {
    // Resolved before "home" is added, because that folder does not exist yet and canonical()
    // fails on a missing path.
    facts.home = fs::canonical(scratch.path()) / "home";
    facts.app_data = facts.home / ".local" / "share" / "Velmoria Studio";
    facts.teammate_workspaces = facts.app_data / "teammate-workspaces";
    // Creates the home and application data folders on the way, as both are parents of this one.
    fs::create_directories(facts.teammate_workspaces);
    // The shipped list of system roots is used, so the classification cases test the real list and
    // not a copy.
    for (std::string_view root : grants::kSystemRoots) facts.system_roots.emplace_back(root);
    facts.jail_available = true;
  }
  grants::FileGrantStore store() {
    return grants::FileGrantStore::load(
        facts.app_data, facts.jail_available, kNow,
        [this](std::string_view op, std::string_view, const AgentPolicy& c) -> Expected<void, std::string> {
          // The id is left out, since a new grant's id is not known in advance; the tests can then
          // compare whole rows.
          rows.push_back(fmt::format("{} {}/{}", op, grants::mode_name(c.write), grants::mode_name(c.exec)));
          return {};
        },
        [](std::string_view) {});
  }
  grants::Asker asker() {
    return [this](const GrantAsk& question) {
      // Recorded before the reply is picked, so asked also counts questions that got no answer.
      // With no reply left the result is unavailable, which makes an unexpected question visible
      // as a failed authorization or an extra entry.
      asked.push_back(question);
      if (answers.empty()) return GrantAnswer::unavailable;
      GrantAnswer next = answers.front();
      answers.pop_front();
      return next;
    };
  }
  fs::path folder(const fs::path& below_home) {
    fs::create_directories(facts.home / below_home);
    return facts.home / below_home;
  }
  // The store is opened anew on each call, as in separate runs, and quiet is the fixture's own, so
  // the order and times of calls within a test matter.
  Expected<grants::AuthorizedRoot, std::string> authorize(const fs::path& root, AgentPolicy policy,
                                                          std::uint64_t now = kNow) {
    grants::FileGrantStore s = store();
    return grants::authorize_run_root(root.string(), policy, facts, s, asker(), now, quiet);
  }
};

std::string kind_name(FolderKind kind) {
  return kind == FolderKind::personal ? "personal" : kind == FolderKind::system ? "system" : "project";
}

TEST_F(RootWorld, FoldersAreClassifiedForThisPlatform) {
  const fs::path& h = facts.home;
  // Most of these paths are never created, so the kind has to follow from the path alone. Some
  // pairs mark the borders: teammate-workspaces/t1 is a project although the application data
  // folder around it is personal, code.d is not hidden because its dot is not in front, and
  // /usrlocal is not below /usr because whole components are compared.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {h, "personal"},
      {"/", "personal"},
      {h.parent_path(), "personal"},
      {h / ".ssh", "personal"},
      {h / ".local" / "share" / "keyrings", "personal"},
      {h / ".config" / "autostart", "personal"},
      {h / "Applications", "personal"},
      {h / "Library" / "Preferences", "personal"},
      {h / "Library" / "CloudStorage" / "Drive" / "proj", "project"},
      {h / "Library" / "Mobile Documents" / "com~apple~CloudDocs" / "proj", "project"},
      {facts.app_data, "personal"},
      {facts.app_data / "thread-worktrees", "personal"},
      {facts.teammate_workspaces / "t1", "project"},
      {"/usr", "system"},
      {"/usr/local/bin", "system"},
      {"/etc", "system"},
      {"/etc/ssh", "system"},
      {"/opt/tool", "system"},
      {"/var/lib", "system"},
      {"/srv/site", "system"},
      {"/boot", "system"},
      {"/snap/app", "system"},
      {"/nix/store", "system"},
      {"/proc/self", "system"},
      {"/sys", "system"},
      {"/dev", "system"},
      {h / "code" / "app", "project"},
      {h / "code.d" / "app", "project"},
      {"/mnt/data/app", "project"},
      {"/usrlocal", "project"},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(kind_name(grants::classify(path, std::nullopt, facts).kind), kind) << path;

  // A teammate's own folder has a ceiling without a grant; a stored one is kept as it is.
  EXPECT_EQ(grants::classify(facts.teammate_workspaces / "t1", std::nullopt, facts).ceiling, (AgentPolicy{allow, ask}));
  // No ceiling means nothing has been allowed yet, so a run here needs the first question.
  EXPECT_FALSE(grants::classify(h / "code", std::nullopt, facts).ceiling);
  EXPECT_EQ(grants::classify(h / "code", AgentPolicy{ask, allow}, facts).ceiling, (AgentPolicy{ask, allow}));
}

// The label is what the member reads when deciding, so characters that are invisible or reorder
// the text must not make one folder look like another.
TEST_F(RootWorld, FolderLabelsNameTheFolderWithoutHiddenCharacters) {
  EXPECT_EQ(grants::folder_label(facts.home, facts), "your home folder");
  EXPECT_EQ(grants::folder_label(facts.home / "code" / "app", facts), "~/code/app");
  EXPECT_EQ(grants::folder_label("/mnt/data", facts), "/mnt/data");
  // A right-to-left override, a zero-width space, a line feed and a tag character.
  EXPECT_EQ(grants::folder_label(facts.home / "a\u202Etxt.exe\u200Bb\nc\U000E0041", facts), "~/atxt.exebc");
  // The byte 0xFF never occurs in UTF-8; it becomes the replacement character, so the label stays
  // valid text and the odd name stays noticeable.
  EXPECT_EQ(grants::folder_label(fs::path("/x/\xff"), facts), "/x/\uFFFD");
}

TEST_F(RootWorld, QuestionsHaveTheirTitlesButtonsAndBodies) {
  // A case without a ceiling is a first question; one with a ceiling asks to go beyond what is
  // already allowed. body_start is compared with the beginning of the message only.
  struct Case {
    FolderKind kind;
    AgentPolicy asked;
    std::optional<AgentPolicy> ceiling;
    bool own;
    std::string title;
    std::vector<std::string> labels;
    std::string accepting;
    std::string body_start;
  };
  const std::string project_first = "Allow your teammate to work in this folder?";
  const std::string project_more = "Let your teammate do more in this folder?";
  const std::string more_than = "This folder holds more than a project";
  // Two things shape the buttons. "Ask Before Commands" appears in a first project question that
  // asks for commands too, and the refusing button comes first when a ceiling exists or the folder
  // is personal or system. The widening text names just what exceeds the ceiling: {allow, ask}
  // over {ask, ask} mentions files and not commands.
  const std::vector<Case> cases = {
      {FolderKind::project, {allow, allow}, std::nullopt, false, project_first, {"Allow", "Ask Before Commands", "Don't Allow"},
       "Allow", "Your teammate wants to work in ~/x. If you allow it, they can read and change the files in this folder and run"},
      {FolderKind::project, {allow, ask}, std::nullopt, false, project_first, {"Allow", "Don't Allow"}, "Allow",
       "Your teammate wants to work in ~/x. If you allow it, they can read and change the files in this folder without"},
      {FolderKind::project, {ask, off}, std::nullopt, false, project_first, {"Allow", "Don't Allow"}, "Allow",
       "Your teammate wants to work in ~/x. If you allow it, they can read the files in this folder. They will ask"},
      {FolderKind::project, {allow, allow}, AgentPolicy{ask, ask}, false, project_more, {"Keep Asking", "Allow", "Cancel"},
       "Allow", "You allowed your teammate to work in ~/x. This time they want to change files and run commands there"},
      {FolderKind::project, {allow, ask}, AgentPolicy{ask, ask}, false, project_more, {"Keep Asking", "Allow", "Cancel"},
       "Allow", "You allowed your teammate to work in ~/x. This time they want to change files there"},
      {FolderKind::project, {ask, allow}, AgentPolicy{ask, ask}, false, project_more, {"Keep Asking", "Allow", "Cancel"},
       "Allow", "You allowed your teammate to work in ~/x. This time they want to run commands there"},
      {FolderKind::project, {allow, allow}, AgentPolicy{allow, ask}, true, project_more, {"Keep Asking", "Allow", "Cancel"},
       "Allow", "Your teammate works in their own folder, which Velmoria made for them"},
      {FolderKind::personal, {allow, ask}, std::nullopt, false, more_than, {"Don't Allow", "Allow Anyway", "Cancel"},
       "Allow Anyway", "If you allow work in ~/x, your teammate can read and change personal files"},
      {FolderKind::system, {allow, ask}, AgentPolicy{ask, ask}, false, more_than, {"Keep Asking", "Allow Anyway", "Cancel"},
       "Allow Anyway", "If you allow work in ~/x, your teammate can change apps and tools that your whole computer uses."},
  };
  for (const Case& c : cases) {
    const grants::ConsentQuestion q = grants::consent_question(GrantAsk{"~/x", c.asked, c.ceiling, c.own, c.kind});
    EXPECT_EQ(q.title, c.title) << c.body_start;
    EXPECT_EQ(q.labels, c.labels) << c.body_start;
    EXPECT_EQ(q.accepting, c.accepting) << c.body_start;
    EXPECT_THAT(q.message, StartsWith(c.body_start));
    // The texts carry a placeholder for the label; none may be left in the finished message.
    EXPECT_EQ(q.message.find("{folder}"), std::string::npos);
  }
  const grants::ConsentQuestion personal =
      grants::consent_question(GrantAsk{"~/.config", {allow, ask}, std::nullopt, false, FolderKind::personal});
  // The table checks beginnings, so one message is compared in full: the warning for a personal
  // folder, a blank line, then the same words a project folder gets for allow/ask.
  EXPECT_EQ(personal.message,
            "If you allow work in ~/.config, your teammate can read and change personal files, including keys and "
            "passwords saved in files, settings, and the apps that start with your computer. A folder for just one "
            "project is the safer choice.\n\nYour teammate wants to work in ~/.config. If you allow it, they can read "
            "and change the files in this folder without asking you, and you will not be asked again for it. They "
            "will still ask you before running any command.");
}

// The first question names what the grant allows: commands allowed (they can change files too)
// whatever the writing posture, else changing files, else only reading; never an asking that a
// posture of "off" would not do.
TEST_F(RootWorld, FirstTimeWordsSayWhatEachPostureAllows) {
  const std::string opening = "Your teammate wants to work in ~/x. If you allow it, they ";
  const std::string commands = "can read and change the files in this folder and run commands in it without asking "
                               "you first. You will not be asked again for this folder.";
  const std::string files = "can read and change the files in this folder without asking you, and you will not be "
                            "asked again for it. They will still ask you before running any command.";
  const std::string reading = "can read the files in this folder. They will ask you before changing a file or running "
                              "a command.";
  // The exec mode decides first: with commands allowed the text is the same for a write mode of
  // allow, ask or off. The write mode counts only when commands are not allowed.
  const std::vector<std::pair<AgentPolicy, std::string>> cases = {
      {{allow, allow}, commands}, {{ask, allow}, commands}, {{off, allow}, commands},
      {{allow, ask}, files},      {{allow, off}, files},    {{ask, ask}, reading},
      {{off, off}, reading},
  };
  for (const auto& [asked, rest] : cases) {
    const auto q = grants::consent_question(GrantAsk{"~/x", asked, std::nullopt, false, FolderKind::project});
    EXPECT_EQ(q.message, opening + rest) << grants::mode_name(asked.write) << "/" << grants::mode_name(asked.exec);
  }
  // Only the write mode rises from ask to allow, so the sentence speaks of changing files and
  // leaves commands out.
  const auto wider = grants::consent_question(GrantAsk{"~/x", {allow, ask}, AgentPolicy{ask, ask}, false, FolderKind::project});
  EXPECT_EQ(wider.message,
            "You allowed your teammate to work in ~/x. This time they want to change files there without asking you "
            "first. If you choose Keep Asking, the work still runs and they ask you first.");
}

TEST_F(RootWorld, DialogAnswersMapToGrantAnswers) {
  const auto first = grants::consent_question(GrantAsk{"~/x", {allow, allow}, std::nullopt, false, FolderKind::project});
  const auto widen = grants::consent_question(GrantAsk{"~/x", {allow, allow}, AgentPolicy{ask, ask}, false, FolderKind::system});
  using A = Dialogs::Answer;
  // The first field tells whether the dialog could be shown. Not shown means nobody was asked;
  // shown but closed without a choice, as on the next line, counts as a refusal.
  EXPECT_EQ(grants::answer_of(first, A{false, std::nullopt}), GrantAnswer::unavailable);
  EXPECT_EQ(grants::answer_of(first, A{true, std::nullopt}), GrantAnswer::refused);
  EXPECT_EQ(grants::answer_of(first, A{true, "Allow"}), GrantAnswer::allow);
  EXPECT_EQ(grants::answer_of(first, A{true, "Ask Before Commands"}), GrantAnswer::ask_before_commands);
  EXPECT_EQ(grants::answer_of(first, A{true, "Don't Allow"}), GrantAnswer::refused);
  EXPECT_EQ(grants::answer_of(widen, A{true, "Allow"}), GrantAnswer::refused);  // not this question's accepting label
  EXPECT_EQ(grants::answer_of(widen, A{true, "Allow Anyway"}), GrantAnswer::allow);
  // That button belongs to a first question. A widening does not offer it, so the label is not
  // accepted here and falls back to a refusal.
  EXPECT_EQ(grants::answer_of(widen, A{true, "Ask Before Commands"}), GrantAnswer::refused);
  // Keep Asking is reported as a plain refusal; that the run still goes ahead within the old
  // ceiling is decided in authorize_run_root().
  EXPECT_EQ(grants::answer_of(widen, A{true, "Keep Asking"}), GrantAnswer::refused);
}

TEST_F(RootWorld, RootsThatCannotBeOpenedAnswerTheirSentenceWithoutAsking) {
  for (const std::string& root : {std::string(), std::string("relative/path"), (facts.home / "missing").string()})
    EXPECT_EQ(authorize(root, {allow, ask}).error(), "That folder could not be found.") << root;
  // A path that exists but is a regular file gets the same sentence as a missing one.
  std::ofstream(facts.home / "file.txt") << "x";
  EXPECT_EQ(authorize(facts.home / "file.txt", {allow, ask}).error(), "That folder could not be found.");
  EXPECT_TRUE(asked.empty());
}

TEST_F(RootWorld, ATeammatesOwnFolderRunsWithoutAQuestionUntilItWantsCommands) {
  fs::create_directories(facts.teammate_workspaces / "t1");
  // The request equals the ceiling such a folder has without any stored grant, so there is nothing
  // to ask.
  auto plain = authorize(facts.teammate_workspaces / "t1", {allow, ask});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->policy, (AgentPolicy{allow, ask}));
  EXPECT_TRUE(asked.empty());

  // Because the folder already has a ceiling, refusing more does not stop the run: allow/allow is
  // cut to allow/ask.
  answers = {GrantAnswer::refused};
  auto more = authorize(facts.teammate_workspaces / "t1", {allow, allow});
  ASSERT_TRUE(more);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].own_folder);
  const auto q = grants::consent_question(asked[0]);
  EXPECT_EQ(q.title, "Let your teammate do more in this folder?");
  EXPECT_EQ(q.labels, (std::vector<std::string>{"Keep Asking", "Allow", "Cancel"}));
  EXPECT_THAT(q.message, StartsWith("Your teammate works in their own folder"));
  EXPECT_EQ(more->policy, (AgentPolicy{allow, ask}));  // reduced to the ceiling
}

TEST_F(RootWorld, APersonalFolderIsAskedWithoutUnaskedCommands) {
  answers = {GrantAnswer::allow};
  auto granted = authorize(folder(".config"), {allow, allow});
  ASSERT_TRUE(granted);
  ASSERT_EQ(asked.size(), 1u);
  // The request was allow/allow. It is lowered before the question is put, so the member is never
  // offered unasked commands for a personal folder, and the stored grant cannot contain them.
  EXPECT_EQ(asked[0].asked, (AgentPolicy{allow, ask}));
  EXPECT_EQ(asked[0].kind, FolderKind::personal);
  EXPECT_EQ(asked[0].label, "~/.config");
  EXPECT_EQ(granted->policy, (AgentPolicy{allow, ask}));
  EXPECT_THAT(rows, ElementsAre("add allow/ask"));
}

TEST_F(RootWorld, AskBeforeCommandsStoresAndRunsCommandsAsking) {
  answers = {GrantAnswer::ask_before_commands};
  const fs::path app = folder("code/app");
  auto granted = authorize(app, {allow, allow});
  ASSERT_TRUE(granted);
  // The answer lowers this run as well as the stored grant: the request for allow/allow runs as
  // allow/ask.
  EXPECT_EQ(granted->policy, (AgentPolicy{allow, ask}));
  EXPECT_EQ(granted->ceiling, (AgentPolicy{allow, ask}));
  EXPECT_THAT(rows, ElementsAre("add allow/ask"));
  // Stored: the next run asks nothing.
  auto again = authorize(app, {allow, ask});
  ASSERT_TRUE(again);
  // The script of answers is used up by now, so a second question would have come back as
  // unavailable and failed the run.
  EXPECT_EQ(asked.size(), 1u);
}

// The second refusal comes four minutes after the first, inside the five-minute window, and starts
// the silence. At eight minutes, four after that refusal, the same error comes back without a
// dialog.
TEST_F(RootWorld, TwoRefusalsWithinFiveMinutesSilenceFirstQuestions) {
  const fs::path a = folder("code/a");
  answers = {GrantAnswer::refused, GrantAnswer::refused};
  EXPECT_EQ(authorize(a, {allow, ask}, kNow).error(), grants::kRefusedOnce);
  EXPECT_EQ(authorize(a, {allow, ask}, kNow + 4 * kMinute).error(), grants::kRefusedTwice);
  EXPECT_EQ(authorize(a, {allow, ask}, kNow + 8 * kMinute).error(), grants::kRefusedTwice);
  EXPECT_EQ(asked.size(), 2u);  // the third was not asked
  answers = {GrantAnswer::allow};
  // The silence runs from the second refusal: 4 + 5 = 9 minutes, and one millisecond more is past
  // it. The silent attempt at eight minutes did not extend it.
  EXPECT_TRUE(authorize(a, {allow, ask}, kNow + 9 * kMinute + 1));

  // A new quiet state and another folder, so neither the refusals nor the grant from above play a
  // part.
  grants::ConsentQuiet fresh;
  asked.clear();
  answers = {GrantAnswer::refused, GrantAnswer::refused};
  const fs::path b = folder("code/b");
  grants::FileGrantStore s = store();
  EXPECT_EQ(grants::authorize_run_root(b.string(), {allow, ask}, facts, s, asker(), kNow, fresh).error(),
            grants::kRefusedOnce);
  // Six minutes apart, the two refusals do not add up: the second counts as a first one again.
  EXPECT_EQ(grants::authorize_run_root(b.string(), {allow, ask}, facts, s, asker(), kNow + 6 * kMinute, fresh).error(),
            grants::kRefusedOnce);
  EXPECT_EQ(asked.size(), 2u);
}

// With no scripted answers the asker reports unavailable. That is not a refusal: two in a row at
// the same moment start no silence, and no grant is stored.
TEST_F(RootWorld, NoAnswerAsksAgainNextTime) {
  const fs::path a = folder("code/a");
  EXPECT_EQ(authorize(a, {allow, ask}).error(), grants::kCouldNotAsk);
  EXPECT_EQ(authorize(a, {allow, ask}).error(), grants::kCouldNotAsk);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(rows.empty());
}

TEST_F(RootWorld, WideningAGrantAsksAndKeepAskingQuietsForFiveMinutes) {
  const fs::path code = folder("code");
  const fs::path app = folder("code/app");
  {
    // This store lives in its own block and is gone before authorize() loads another from the same
    // file. The grant goes on the parent folder, so code/app is covered without one of its own.
    grants::FileGrantStore s = store();
    auto pin = grants::pin_folder(code).value();
    s.remember(code.string(), pin.dev, pin.ino, ask, ask, kNow);
  }
  rows.clear();
  answers = {GrantAnswer::refused};
  auto kept = authorize(app, {allow, ask});
  ASSERT_TRUE(kept);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(grants::consent_question(asked[0]).message, HasSubstr("This time they want to change files there"));
  // The refusal leaves the parent's ceiling in force, and the request for allow/ask is reduced to
  // it.
  EXPECT_EQ(kept->policy, (AgentPolicy{ask, ask}));
  EXPECT_FALSE(kept->granted_now) << "kept as it was: nothing the member allowed now";
  EXPECT_TRUE(rows.empty());

  auto quiet_run = authorize(app, {allow, ask}, kNow + 4 * kMinute);
  // Four minutes after Keep Asking the run goes ahead within the old ceiling, without a new
  // question. The refusal of a widening quiets after one time, where a first question needs two.
  ASSERT_TRUE(quiet_run);
  EXPECT_EQ(quiet_run->policy, (AgentPolicy{ask, ask}));
  EXPECT_EQ(asked.size(), 1u);

  answers = {GrantAnswer::allow};
  // Six minutes after the refusal the quiet period is over, so the question is put again and this
  // time accepted.
  auto widened = authorize(app, {allow, ask}, kNow + 6 * kMinute);
  ASSERT_TRUE(widened);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(widened->policy, (AgentPolicy{allow, ask}));
  EXPECT_EQ(widened->ceiling, (AgentPolicy{allow, ask}));
  EXPECT_TRUE(widened->granted_now) << "a widening is the member's grant, so the folder's git folder is recorded";
  // An add and not a raise: the wider grant goes on code/app itself, and the one on the parent
  // stays at ask/ask. Widening below a folder must not widen the whole folder.
  EXPECT_THAT(rows, ElementsAre("add allow/ask"));
  auto stored = grants::load_registry(facts.app_data, true).value();
  ASSERT_EQ(stored.grants.size(), 2u);
  EXPECT_EQ(stored.grants[1].path, app.string());
}

TEST_F(RootWorld, WithoutAJailCommandsAreNeverGrantedUnasked) {
  // Set before authorize() loads its store, because the store and the authorization both read this
  // flag.
  facts.jail_available = false;
  answers = {GrantAnswer::allow};
  auto granted = authorize(folder("code/app"), {allow, allow});
  ASSERT_TRUE(granted);
  // Commands are lowered to ask before the question, even for a project folder; a stored exec
  // ceiling of allow would also make the registry file unreadable without a jail.
  EXPECT_EQ(asked[0].asked, (AgentPolicy{allow, ask}));
  EXPECT_EQ(granted->ceiling, (AgentPolicy{allow, ask}));
}

// Answers through a dialog service that, while its dialog is up, is asked a second question.
class NestingDialogs final : public Dialogs {
 public:
  // The asker that is in use while the dialog is up. It is set after construction, because the
  // asker itself needs this object first; it is not owned.
  grants::Asker* inner = nullptr;
  std::optional<GrantAnswer> nested;
  std::vector<std::vector<std::string>> shown;
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()>) override { return {}; }
  void pick_folder(std::string, Chosen chosen) override { chosen(std::nullopt); }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }
  void ask(std::string, std::string, std::vector<std::string> labels, Answered answered) override {
    // Recorded first, so a nested question that did reach a dialog would leave a second entry.
    shown.push_back(labels);
    // Asked once only, as nested then holds a value; without that check the calls could recurse
    // without end. The mode is written out in full because inside this class the plain name ask
    // means this method.
    if (inner && !nested) nested = (*inner)(GrantAsk{"~/y", {allow, CapabilityMode::ask}, std::nullopt, false, FolderKind::project});
    // Picks the first button, which allows for a project folder and refuses for a system one.
    answered(Answer{true, labels.front()});
  }
};

TEST_F(RootWorld, OnlyOneConsentDialogIsShownAtATime) {
  NestingDialogs dialogs;
  grants::Asker confirm = grants::native_confirm(&dialogs);
  dialogs.inner = &confirm;
  // While this question is open the nested one is put through the same asker. It gets unavailable
  // and not a refusal, so it would not count towards a quiet period.
  EXPECT_EQ(confirm(GrantAsk{"~/x", {allow, ask}, std::nullopt, false, FolderKind::project}), GrantAnswer::allow);
  EXPECT_EQ(dialogs.nested, GrantAnswer::unavailable);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  // Closed again afterwards.
  EXPECT_EQ(confirm(GrantAsk{"~/x", {allow, ask}, std::nullopt, false, FolderKind::system}), GrantAnswer::refused);
  EXPECT_EQ(dialogs.shown.back(), (std::vector<std::string>{"Don't Allow", "Allow Anyway", "Cancel"}));
  // With no dialog service there is nobody to ask, and the question itself is not looked at.
  EXPECT_EQ(grants::native_confirm(nullptr)(GrantAsk{}), GrantAnswer::unavailable);
}

// Recording a checkout stores a grant without asking. Each call ends in one of four ways: a new
// grant, nothing new when the ceiling already covers the request, a raise, or a set-aside followed
// by a new grant when the folder was replaced.
TEST_F(RootWorld, ACheckoutGetsItsGrantMadeWidenedOrRenewed) {
  const fs::path checkout = folder("checkout");
  grants::FileGrantStore s = store();
  grants::record_checkout(s, checkout, {allow, ask}, kNow);
  grants::record_checkout(s, checkout, {ask, ask}, kNow + 1);  // already covered: a touch only
  // The modes are merged one by one: write stays allow from before although only ask is requested,
  // and exec rises to allow. A later, smaller request does not lower a grant.
  grants::record_checkout(s, checkout, {ask, allow}, kNow + 2);
  EXPECT_THAT(rows, ElementsAre("add allow/ask", "raise allow/allow"));
  fs::rename(checkout, facts.home / "checkout-old");  // kept, so the new folder cannot reuse its inode
  folder("checkout");
  grants::record_checkout(s, checkout, {allow, ask}, kNow + 3);
  // The replaced folder starts again from the requested allow/ask. The allow/allow of the old
  // folder at this path is not handed on.
  EXPECT_THAT(rows, ElementsAre("add allow/ask", "raise allow/allow", "set_aside allow/allow", "add allow/ask"));
  // A folder that does not exist cannot be pinned, so the call adds no row and leaves the list as
  // it was.
  grants::record_checkout(s, facts.home / "gone", {allow, ask}, kNow + 4);
  EXPECT_EQ(rows.size(), 4u);
  ASSERT_EQ(s.grants().size(), 1u);
  EXPECT_EQ(s.grants()[0].ceiling, (AgentPolicy{allow, ask}));
}

}  // namespace
}  // namespace velmoria::testing

namespace velmoria::testing {
namespace {

// The audit rows of grant changes: only the changes that follow the member's answer say so.
TEST(GrantAudit, OnlyAddAndRaiseClaimTheMembersConfirmation) {
  // The context takes its paths from an environment based on this scratch home, so the audit
  // database is created there and not in the user's own data.
  TempDir home{"grant-audit"};
  Context context(home_environment(home.path()), std::make_shared<SystemClock>());
  for (std::string_view op : {"add", "raise", "evict", "set_aside"})
    ASSERT_TRUE(grants::log_folder_grant_change(context, op, "0123456789abcdef0123456789abcdef", {allow, ask})) << op;
  // Opened again from its path and read as raw rows, so the test sees what was stored and not what
  // the logging call returned.
  auto store = audit::AuditStore::open(audit::audit_db_path(context).value());
  ASSERT_TRUE(store);
  auto rows = store->list_raw();
  ASSERT_TRUE(rows);
  std::vector<std::string> seen;
  for (const audit::RawAuditRow& row : *rows) {
    // Rows of other kinds may share the log; skipping them keeps the comparison to grant changes.
    if (row.action_type != "agent_folder_grant_change") continue;
    EXPECT_EQ(row.source_workflow, "agent");
    EXPECT_EQ(row.payload["ceiling"]["write"], "allow");
    EXPECT_EQ(row.payload["ceiling"]["exec"], "ask");
    EXPECT_EQ(row.payload["grant_id"], "0123456789abcdef0123456789abcdef");
    seen.push_back(fmt::format("{} {}", row.payload["operation"].get<std::string>(), row.user_confirmed));
  }
  // Adding and raising follow an answer of the member. Evicting and setting aside are done by the
  // store by itself, so marking them as confirmed would record a consent that was never given.
  EXPECT_THAT(seen, ElementsAre("add true", "raise true", "evict false", "set_aside false"));
}

}  // namespace
}  // namespace velmoria::testing
