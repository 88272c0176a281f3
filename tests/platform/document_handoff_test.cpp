// documents_open and documents_reveal through a whole back end, for a signed-in member, handing
// documents to the desktop stand-ins: what reaches the default application and the file manager,
// and what never does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "core/text/base64.h"
#include "platform/desktop_standins.h"
#include "platform/dialogs.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/recording_events.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

using testing::DefaultHandler;
using testing::FileManagerBus;
namespace fs = std::filesystem;

// Bound during static initialisation, before a test body or the fixture's Backend runs. There is
// one handler for the whole process, so its log keeps growing and expectations have to start from
// what it already holds.
[[maybe_unused]] DefaultHandler& desktop = DefaultHandler::instance();

// Chooses one folder whenever asked.
class OneFolderChooser final : public Dialogs {
 public:
  explicit OneFolderChooser(fs::path folder) : folder_(std::move(folder)) {}
  // Runs the dismissal before returning, so a caller that waits for it is not left hanging; an
  // empty callback is allowed.
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()> dismissed) override {
    if (dismissed) dismissed();
    return {};
  }
  void pick_folder(std::string, Chosen chosen) override { chosen(folder_); }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }

 private:
  fs::path folder_;
};

// Builds header.payload.signature, with the literal "sig" as the last part. The doubled braces are
// fmt's escape: subject user_doc and exp 1700003600 give {"sub":"user_doc","exp":1700003600}. The
// subject goes in unescaped, so it must hold no quote or backslash.
std::string unsigned_jwt(std::string_view subject, std::uint64_t exp) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, exp)) + ".sig";
}

void write(const fs::path& path, std::string_view text = "# Plan\n") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds a granted library with one real note and several entries that must be refused, then signs
// a member in and obtains the grant through the real command. The constructor checks with EXPECT
// because ASSERT cannot return from a constructor; a failed grant shows up as an empty root_id_.
class DocumentHandoff : public ::testing::Test {
 protected:
  DocumentHandoff() {
    write(library_ / "Notes" / "plan.md");
    write(home_ / "Private" / "secret.md", "not granted");
    fs::create_symlink(home_ / "Private" / "secret.md", library_ / "outside.md");
    fs::create_symlink(home_ / "Private", library_ / "private");
    fs::create_symlink(library_ / "Notes" / "plan.md", library_ / "inside.md");
    // A plain open of a pipe for reading blocks until a writer comes, and none ever does here, so
    // a command that opened it that way would hang instead of refusing.
    EXPECT_EQ(::mkfifo((library_ / "pipe.md").c_str(), 0600), 0);
    // A directory named like a note, so only its file type tells the two apart.
    fs::create_directories(library_ / "Folder.md");

    auto options = testing::test_backend_options();
    // The bus address is given outright because DefaultHandler points the process's own session
    // bus at a socket that does not exist.
    options.opener = std::make_shared<DesktopOpener>(DesktopOpenerOptions{bus_.address(), std::chrono::seconds{5}});
    options.register_window_plugins = [chooser = std::make_shared<OneFolderChooser>(library_)](AppHandle& app) {
      app.manage<Dialogs>(chooser);
    };
    backend_ = std::make_unique<Backend>(context_, events_, std::move(options));
    // Taken from the fixture's clock, the one context_ carries, so both expiries lie an hour ahead
    // of the time the back end is given.
    auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count());
    EXPECT_TRUE(auth::store_token(auth::keyring(), *auth::tenants_index(), "ws-docs", auth::LabelUpdate::replace("Docs"),
                                  unsigned_jwt("user_doc", now + 3600)));
    // The workspace and subject match the token stored above, and the commands below use the same
    // workspace as their scopeId.
    EXPECT_TRUE(auth::store_personal_session("ws-docs", auth::PersonalSessionRecord{"a", "r", now + 3600, "user_doc", ""}));
    auto grant = testing::call_command(*backend_, "documents_pick_folder", Json{{"scopeId", "ws-docs"}});
    EXPECT_TRUE(grant.ok) << grant.json;
    if (grant.ok) root_id_ = Json::parse(grant.json)["id"].get<std::string>();
  }
  // The back end goes first, while the bus, clock and events it was built with still stand. The
  // app log is then installed over a Context without this fixture's environment, before home_ is
  // destroyed.
  ~DocumentHandoff() override {
    backend_.reset();
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  }

  // Declaration order matters: library_ is built from home_, and context_ from env_ and clock_.
  // Destruction runs in reverse, so home_ outlasts the rest.
  testing::TempDir home_{"velmoria-document-handoff"};
  fs::path library_ = home_ / "Library";
  FileManagerBus bus_;
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context_{env_, clock_};
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
  std::unique_ptr<Backend> backend_;
  std::string root_id_;
};

TEST_F(DocumentHandoff, OpensAndRevealsOnlyRegularFilesInsideTheGrantedFolder) {
  ASSERT_FALSE(root_id_.empty());
  // Canonical, because the temporary folder may itself be reached through a link. The doubled and
  // trailing separators in the second case must also come out as this one path.
  const auto plan = fs::canonical(library_).string() + "/Notes/plan.md";
  struct Case {
    const char* name;
    const char* command;
    const char* relative;
    const char* refusal;  // empty: handed over
  } cases[] = {
      {"open a note", "documents_open", "Notes/plan.md", ""},
      {"open through doubled and trailing separators", "documents_open", "Notes//plan.md/", ""},
      {"reveal a note", "documents_reveal", "Notes/plan.md", ""},
      {"open a named pipe", "documents_open", "pipe.md", "runtime error: document is not a regular file"},
      {"reveal a named pipe", "documents_reveal", "pipe.md", "runtime error: document is not a regular file"},
      {"open a link to a file outside", "documents_open", "outside.md", "runtime error: document is unavailable"},
      {"reveal a link to a file outside", "documents_reveal", "outside.md", "runtime error: document is unavailable"},
      {"open through a linked folder outside", "documents_open", "private/secret.md",
       "runtime error: document is unavailable"},
      {"open a link to a file inside", "documents_open", "inside.md", "runtime error: document is unavailable"},
      {"open by climbing out", "documents_open", "../Private/secret.md", "runtime error: invalid document path"},
      {"reveal a folder", "documents_reveal", "Folder.md", "runtime error: document is not a regular file"},
  };
  auto opened = desktop.opened();
  std::size_t reveals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = testing::call_command(
        *backend_, c.command, Json{{"scopeId", "ws-docs"}, {"rootId", root_id_}, {"relativePath", c.relative}});
    if (*c.refusal) {
      ASSERT_FALSE(reply.ok) << reply.json;
      EXPECT_EQ(Json::parse(reply.json), c.refusal);
      EXPECT_FALSE(bus_.next_call()) << "the file manager was asked";
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    if (std::string_view(c.command) == "documents_open") {
      opened.push_back(plan);
      // Compares the whole log, not just its last entry, so an unexpected path recorded by then
      // fails here too.
      EXPECT_EQ(desktop.wait_for(opened.size()), opened);
    } else {
      ++reveals;
      auto call = bus_.next_call();
      ASSERT_TRUE(call);
      EXPECT_EQ((*call)["uris"], nlohmann::json::array({"file://" + plan}));
    }
  }
  EXPECT_EQ(reveals, 1u);
  // Nothing refused reached the default application: the last note opened is the last thing it got.
  auto reply = testing::call_command(
      *backend_, "documents_open", Json{{"scopeId", "ws-docs"}, {"rootId", root_id_}, {"relativePath", "Notes/plan.md"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  // Two cases in the table open the note, so the log should now be the starting entries plus three
  // copies of this path.
  opened.push_back(plan);
  EXPECT_EQ(desktop.wait_for(opened.size()), opened);
}

}  // namespace
}  // namespace velmoria
