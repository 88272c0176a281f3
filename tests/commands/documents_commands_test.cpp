// The document library's commands through the dispatcher of a whole back end, for a signed-in
// member whose scope bearer and personal session agree.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <future>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "commands/documents/documents.h"
#include "core/atomic_file.h"
#include "core/text/base64.h"
#include "documents/policy.h"
#include "platform/dialogs.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

// Runs document commands against a whole backend with a temporary home, a fake clock, a recording
// opener and this folder chooser, which replays queued answers. The fixture stores a bearer and a
// personal session for one workspace; each test then picks a folder and uses the returned grant id
// in later calls. Chooser and opener are shared between fixture and backend, so a test can queue a
// choice before a command and inspect what was opened after it. A choice has to be queued before
// the pick command runs, since an empty queue answers as a closed dialog.
class ScriptedChooser final : public Dialogs {
 public:
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()> dismissed) override {
    // Reports the dismissal at once, so code waiting for the message to close can go on.
    if (dismissed) dismissed();
    return {};
  }
  void pick_folder(std::string, Chosen chosen) override {
    std::optional<std::filesystem::path> next;
    {
      // The lock covers just the queue. The callback runs after it is released, because a callback
      // that led back to choose() would otherwise lock the same non-recursive mutex twice.
      std::lock_guard lock(mutex_);
      if (!choices_.empty()) {
        next = choices_.front();
        choices_.pop_front();
      }
    }
    chosen(next);
  }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }
  void choose(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(mutex_);
    choices_.push_back(std::move(folder));
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> choices_;
};

// Makes an unsigned token in the usual three-part form: header and payload in unpadded base64url,
// then a fixed text in place of a signature. The doubled braces in the payload are fmt escapes for
// single ones.
std::string jwt(std::string_view subject, std::uint64_t exp) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, exp)) + ".sig";
}

class DocumentsCommands : public ::testing::Test {
 protected:
  // The dialogs are registered through the window plugin hook, which captures the shared chooser;
  // the backend therefore asks the same object that the tests feed through choose().
  DocumentsCommands() {
    auto options = testing::test_backend_options(opener_);
    options.register_window_plugins = [chooser = chooser_](AppHandle& app) { app.manage<Dialogs>(chooser); };
    backend_ = std::make_unique<Backend>(context_, events_, std::move(options));
    // Expiry is counted from the fake clock that the backend's context also uses, so both sessions
    // have an hour left however long the test takes.
    auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              clock_->now().time_since_epoch()).count());
    auto index = auth::tenants_index();
    // The bearer's subject and the personal session's user are both user_doc; the owner step
    // compares them and refuses the scope when they differ.
    EXPECT_TRUE(auth::store_token(auth::keyring(), *index, "ws-docs", auth::LabelUpdate::replace("Docs"),
                                  jwt("user_doc", now + 3600)));
    EXPECT_TRUE(auth::store_personal_session("ws-docs", auth::PersonalSessionRecord{"a", "r", now + 3600, "user_doc", ""}));
  }
  ~DocumentsCommands() override {
    // The backend goes first, while its context and home folder still exist. The app log is then
    // installed anew on a fresh environment, so it does not stay tied to this test's home, which
    // is deleted afterwards.
    backend_.reset();
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  }

  Reply call(std::string name, const Json& args) { return testing::call_command(*backend_, std::move(name), args); }
  Json ok(std::string name, const Json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    // A failed expectation does not stop the test, so a refused call yields a null Json. A caller
    // comparing with nullptr would still match, but the failure has already been recorded above.
    return reply.ok ? Json::parse(reply.json) : Json();
  }
  std::string err(std::string name, const Json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << ": " << reply.json;
    // An error reply is a JSON string, so it is parsed to give the plain message the tests
    // compare.
    return reply.ok ? std::string() : Json::parse(reply.json).get<std::string>();
  }
  std::filesystem::path folder(const std::string& name) {
    auto path = home_.path() / name;
    std::filesystem::create_directories(path);
    return path;
  }

  // Declaration order matters: the environment needs the home path, and the context needs the
  // environment and the clock. Members are destroyed in reverse, so the home folder outlives them
  // all.
  testing::TempDir home_{"velmoria-documents-commands"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context_{env_, clock_};
  std::shared_ptr<ScriptedChooser> chooser_ = std::make_shared<ScriptedChooser>();
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
  std::unique_ptr<Backend> backend_;
};

TEST_F(DocumentsCommands, PickListSearchPreviewWriteAndPause) {
  const Json scope = {{"scopeId", "ws-docs"}};
  auto empty = ok("documents_list", scope);
  // Before a folder is chosen the list still succeeds, with an access state and a null grant in
  // place of an error.
  EXPECT_EQ(empty["access"], "needs_consent");
  EXPECT_EQ(empty["grantId"], nullptr);
  EXPECT_EQ(empty["policy"]["description"], "You choose which folders this Workspace can read.");

  chooser_->choose(std::nullopt);
  EXPECT_EQ(ok("documents_pick_folder", scope), nullptr);  // closed without choosing

  auto notes = folder("Notes");
  write_file_atomic(notes / "Caf\u00E9 plan.md", "# Plan\n", 0644);
  write_file_atomic(notes / "budget.txt", "numbers", 0644);
  chooser_->choose(notes);
  auto grant = ok("documents_pick_folder", scope);
  ASSERT_TRUE(grant.is_object());
  EXPECT_EQ(grant["name"], "Notes");
  // The folder lies under the home given in the environment, so its location is shown relative to
  // "~".
  EXPECT_EQ(grant["location"], "~/Notes");
  EXPECT_EQ(grant["status"], "active");
  std::string root_id = grant["id"];

  auto catalog = ok("documents_list", scope);
  EXPECT_EQ(catalog["access"], "ready");
  ASSERT_EQ(catalog["files"].size(), 2u);
  // The query matches "Café plan.md" although case and accent both differ; budget.txt does not
  // match.
  auto page = ok("documents_search", {{"scopeId", "ws-docs"}, {"query", "CAFE"}, {"limit", 5}});
  ASSERT_EQ(page["files"].size(), 1u);
  EXPECT_EQ(page["totalMatched"], 1);
  EXPECT_EQ(page["files"][0]["relativePath"], "Caf\u00E9 plan.md");

  const Json note = {{"scopeId", "ws-docs"}, {"rootId", root_id}, {"relativePath", "Caf\u00E9 plan.md"}};
  auto preview = ok("documents_preview", note);
  EXPECT_EQ(preview["kind"], "markdown");
  EXPECT_EQ(preview["content"], "# Plan\n");

  EXPECT_EQ(ok("documents_open", note), nullptr);
  EXPECT_EQ(ok("documents_reveal", note), nullptr);
  ASSERT_EQ(opener_->opened().size(), 2u);
  // The opener receives resolved paths. The temporary folder may itself be reached through a
  // symbolic link, so the expected path has to be resolved as well.
  auto canonical_notes = std::filesystem::canonical(notes).string();
  EXPECT_EQ(opener_->opened()[0], canonical_notes + "/Caf\u00E9 plan.md");
  EXPECT_EQ(opener_->opened()[1], canonical_notes + "/Caf\u00E9 plan.md");
  // Doubled and trailing separators hand over the plain path (a trailing "/" names no file).
  EXPECT_EQ(ok("documents_open", {{"scopeId", "ws-docs"}, {"rootId", root_id}, {"relativePath", "Caf\u00E9 plan.md//"}}),
            nullptr);
  ASSERT_EQ(opener_->opened().size(), 3u);
  EXPECT_EQ(opener_->opened()[2], canonical_notes + "/Caf\u00E9 plan.md");
  // The pipe has an accepted extension, so it is the file type that gets it refused. Opening a
  // pipe to read can block until a writer appears.
  ASSERT_EQ(::mkfifo((notes / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(err("documents_open", {{"scopeId", "ws-docs"}, {"rootId", root_id}, {"relativePath", "pipe.md"}}),
            "runtime error: document is not a regular file");

  Json write = note;
  write["contents"] = "# Plan\nmore\n";
  // The text the editor started from is compared with the disk. The first write finds "# Plan\n"
  // and saves; the identical second one finds the longer text and reports a conflict, leaving the
  // file as it was.
  write["openedContents"] = "# Plan\n";
  EXPECT_EQ(ok("documents_write", write), "saved");
  EXPECT_EQ(ok("documents_write", write), "conflict");  // the disk no longer holds the starting text
  EXPECT_EQ(*read_file(notes / "Caf\u00E9 plan.md"), "# Plan\nmore\n");

  EXPECT_EQ(ok("documents_change_folder_grant", {{"scopeId", "ws-docs"}, {"rootId", root_id}, {"action", "pause"}}), nullptr);
  EXPECT_EQ(ok("documents_list", scope)["access"], "paused");
  // Pausing keeps the grant but blocks reading through it, even for a file that was previewed
  // moments ago.
  EXPECT_EQ(err("documents_preview", note), "runtime error: this document folder is paused");
  EXPECT_FALSE(call("documents_change_folder_grant", {{"scopeId", "ws-docs"}, {"rootId", root_id}, {"action", "archive"}}).ok);
  EXPECT_EQ(err("documents_change_folder_grant", {{"scopeId", "ws-docs"}, {"rootId", "nope"}, {"action", "pause"}}),
            "runtime error: invalid document folder grant");
}

// The answer goes out after the work's permit has ended: a caller answered at once and asking again
// twice finds both places free (the permit once ended only with the worker's closure, after the
// answer, and a quick third call was refused as busy).
TEST_F(DocumentsCommands, AnAnsweredListHoldsNoPermit) {
  Pools pools(1, 1);
  // The answer callback uses this promise by reference, so the test has to wait for it before
  // leaving.
  std::promise<std::pair<bool, bool>> answered;
  commands::documents_list("ws-docs", backend_->app()).start(pools, [&](Expected<documents::DocumentCatalog, IpcError>) {
    // Both permits are held together until the callback ends, so two places must be free at the
    // same moment; a permit still held by the list would leave the second one empty.
    auto first = documents::try_document_work_permit();
    auto second = documents::try_document_work_permit();
    answered.set_value({first.has_value(), second.has_value()});
  });
  auto future = answered.get_future();
  // The bounded wait turns a missing answer into a failed test, where get() alone would block for
  // good.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::make_pair(true, true));
}

// A path holding a NUL or another control character is refused before anything is opened: the
// system cuts a name at its NUL, so the checks would read one file and the open reach another.
TEST_F(DocumentsCommands, PathsWithControlCharactersAreRefused) {
  auto notes = folder("Notes");
  write_file_atomic(notes / "plan.txt", "plan", 0644);
  write_file_atomic(notes / "run.sh", "#!/bin/sh\n", 0755);
  write_file_atomic(notes / ".run.sh", "the member's own", 0644);
  write_file_atomic(notes / "id_rsa", "PRIVATE KEY", 0600);
  chooser_->choose(notes);
  std::string root_id = ok("documents_pick_folder", {{"scopeId", "ws-docs"}})["id"];
  const std::string refused = "runtime error: document path must not contain control characters";
  struct Case {
    std::string command;
    std::string path;
  };
  // The explicit lengths keep the NUL inside the string, since building from a plain literal would
  // stop there: "plan.txt", the NUL and ".md" make 8 + 1 + 3 = 12. The last two paths hold U+0085
  // and U+009B, control characters that take two bytes in UTF-8, so a check for bytes below 0x20
  // would miss them.
  const std::vector<Case> cases{
      {"documents_write", std::string("plan.txt\0.md", 12)},
      {"documents_write", std::string("run.sh\0.md", 10)},
      {"documents_preview", std::string("id_rsa\0.txt", 11)},
      {"documents_open", std::string("id_rsa\0.txt", 11)},
      {"documents_write", "plan\x01.md"},
      {"documents_write", "plan\n.md"},
      {"documents_preview", "plan\x7f.txt"},
      {"documents_preview", "plan\u0085.txt"},
      {"documents_preview", "Notes\u009b/plan.txt"},
  };
  for (const auto& c : cases) {
    Json args = {{"scopeId", "ws-docs"}, {"rootId", root_id}, {"relativePath", c.path}};
    if (c.command == "documents_write") {
      args["contents"] = "replaced";
      // The starting text matches what the file named before the control character holds. If the
      // path check let such a write through, it would therefore not be stopped by a mere conflict.
      args["openedContents"] = c.path.starts_with("run") ? "#!/bin/sh\n" : "plan";
    }
    EXPECT_EQ(err(c.command, args), refused) << c.command << " " << Json(c.path).dump();
  }
  // The error text alone would not prove that nothing was touched, so the files and the opener's
  // record are checked too.
  EXPECT_EQ(*read_file(notes / "plan.txt"), "plan");
  EXPECT_EQ(*read_file(notes / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(*read_file(notes / ".run.sh"), "the member's own");
  EXPECT_TRUE(opener_->opened().empty());
}

TEST_F(DocumentsCommands, RefusalsOfTheOwnerStep) {
  EXPECT_EQ(err("documents_list", {{"scopeId", "master"}}), "runtime error: invalid document scope");
  EXPECT_EQ(err("documents_list", {{"scopeId", "ws-other"}}), "runtime error: document scope is not connected");
  // Replaces the session stored by the fixture with one for another user, while the bearer still
  // names user_doc. This session has also expired, yet the refusal reported is the mismatch of
  // identities.
  EXPECT_TRUE(auth::store_personal_session("ws-docs", auth::PersonalSessionRecord{"a", "r", 1, "someone_else", ""}));
  EXPECT_EQ(err("documents_list", {{"scopeId", "ws-docs"}}),
            "runtime error: scope bearer does not match the signed-in identity");
}

}  // namespace
}  // namespace velmoria
