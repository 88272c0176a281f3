// The composer's mention menu through the headless driver: each row of workspace_files_cases.json
// starts the driver on a fresh home holding granted, ungranted and replaced folders, sends one
// `workspace_files` line, then checks the reply and the audit rows the command wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "agent_grants/grant_store.h"
#include "audit/audit_store.h"
#include "core/app_paths.h"
#include "core/text/sha256.h"
#include "ship/teammate_workspace.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/json_match.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The table is parsed on the first call and kept for the whole run. That first call comes while
// the tests are being registered, and `row()` later hands out references into the same object, so
// it must stay unchanged.
const Json& table() {
  static const Json cases = [] {
    std::ifstream in(VELMORIA_WORKSPACE_FILES_CASES);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return cases;
}

// Makes the missing parent folders first, then writes the file anew, so a row can name a deep path
// with no other preparation.
void put(const fs::path& path, std::string_view text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every "{home}" in the strings of `value` replaced by the home's canonical path.
Json with_home(const Json& value, const std::string& home) {
  // Only string values are rewritten. Object keys, numbers, booleans and null pass through as they
  // are.
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // The search goes on after the inserted path, so a home whose own name held the mark could not
    // make the loop endless. The 6 below is the length of `{home}`.
    for (std::size_t at = text.find("{home}"); at != std::string::npos; at = text.find("{home}", at + home.size()))
      text.replace(at, 6, home);
    return text;
  }
  Json out = value;
  if (value.is_object() || value.is_array())
    for (auto it = out.begin(); it != out.end(); ++it) *it = with_home(*it, home);
  return out;
}

// Builds a long text from a short description: prefix `a`, unit `b` and times 3 give `abbb`. The
// request and the expected digest both use it, so the table need not hold the long text.
std::string repeated(const Json& pattern) {
  std::string out = pattern["prefix"].get<std::string>();
  for (int i = 0; i < pattern["times"].get<int>(); ++i) out += pattern["unit"].get<std::string>();
  return out;
}

// One test per table row, with the row's index as its parameter. The order of the members matters:
// the temporary folder must exist before `home_` resolves it, and `context_` is built from
// `home_`.
class WorkspaceFilesCase : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Json& row() const { return table()["cases"][GetParam()]; }

  testing::TempDir dir_{"velmoria-wsfiles"};
  fs::path home_ = fs::canonical(dir_.path());
  Context context_{testing::home_environment(home_), std::make_shared<FakeClock>(std::chrono::system_clock::now())};

  fs::path app_data() const { return resolve_app_data(context_).value(); }

  // Records a grant in memory only; the driver sees it once `build_home` saves the registry. With
  // `ino_shift` 1 the stored inode number differs from the folder's real one, which stands for a
  // replaced folder without relying on the file system to hand out a new number.
  void grant(const fs::path& folder, std::uint64_t ino_shift = 0) {
    auto pin = grants::pin_folder(folder);
    ASSERT_TRUE(pin) << pin.error().display();
    // The id is 31 zeros and the grant's position, which makes 32 characters while there are at
    // most ten grants.
    grants_.grants.push_back(grants::StoredGrant{std::string(31, '0') + std::to_string(grants_.grants.size()),
                                                 folder.string(), pin->dev, pin->ino + ino_shift,
                                                 {grants::CapabilityMode::ask, grants::CapabilityMode::ask}, 0});
  }

  // The member's folders: a granted project with what the menu must pass over, a granted folder
  // named like a skipped one, an ungranted folder, and a grant whose folder was replaced.
  void build_home() {
    const fs::path app = home_ / "projects/app";
    for (const char* file : {"README.md", "src/main.cpp", ".env", ".config/x.json", "docs/guide.md",
                             "node_modules/dep/index.js", "deep/build/out.o", "vendor/lib.c", "docs/.git/HEAD",
                             "venv/bin/python", "lib/target/debug.bin"})
      put(app / file);
    // Three kinds of link: to a folder outside the grant, to a file outside it, and to a file
    // within it.
    fs::create_directory_symlink("/etc", app / "etc-link");
    fs::create_symlink("/etc/hostname", app / "hostname-link");
    fs::create_symlink("README.md", app / "readme-link");
    // Opening a pipe for reading normally waits for a writer, so a menu that opened this entry
    // could hang instead of answering.
    ASSERT_EQ(::mkfifo((app / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(app, home_ / "app-link");
    put(home_ / "projects/build/out.txt");
    put(home_ / "private/notes.txt");
    fs::create_directories(home_ / "replaced");
    grant(app);
    grant(home_ / "projects/build");
    grant(home_ / "replaced", 1);
    if (row().contains("many")) {
      const fs::path many = home_ / "projects/many";
      // Starting at 100000 keeps the names equally long, so their text order is their number
      // order: 2 and 10 become `100002` and `100010`, where plain `10` would sort before `2`.
      for (int i = 0; i < row()["many"].get<int>(); ++i) put(many / "f" / std::to_string(100000 + i));
      grant(many);
    }
    // Must follow the last `grant` call, since later grants would stay in memory and never reach
    // the driver.
    ASSERT_TRUE(grants::save_registry(app_data(), grants_));
    // The content stays whole and only the mode changes: the grant file becomes readable by other
    // users.
    if (row().value("broken_store", false)) fs::permissions(app_data() / grants::kGrantFileName, fs::perms::others_read, fs::perm_options::add);
    if (row().contains("teammate")) {
      const Json& t = row()["teammate"];
      const Json& args = row()["args"];
      const fs::path parent = app_data() / ship::kTeammateWorkspacesFolder;
      // The folder name is derived from the same `scopeId` and `mushroom` that the request will
      // carry, so the driver can arrive at the same place. Only the parent is made beforehand,
      // because a link can be created only where nothing stands yet.
      const fs::path place = parent / ship::teammate_folder_name(args["scopeId"].get<std::string>(),
                                                                   args["mushroom"].get<std::string>());
      fs::create_directories(parent);
      for (const auto& file : t.value("files", Json::array())) put(place / file.get<std::string>());
      if (t.contains("link_to")) fs::create_directory_symlink(with_home(t["link_to"], home_.string()).get<std::string>(), place);
    }
    // A folder in the database's place cannot be opened as a database, whichever user runs the
    // test.
    if (row().value("broken_audit", false)) {
      auto db = audit::audit_db_path(context_);
      ASSERT_TRUE(db);
      fs::create_directories(*db);
    }
  }

  // A missing database counts as no rows, and so does the folder that `broken_audit` puts there.
  // Rows of other workflows are dropped, so the count checked later is that of this command alone.
  std::vector<audit::RawAuditRow> audit_rows() {
    std::vector<audit::RawAuditRow> out;
    auto db = audit::audit_db_path(context_);
    if (!db || !fs::is_regular_file(*db)) return out;
    auto store = audit::AuditStore::open(*db);
    EXPECT_TRUE(store) << store.error().display();
    if (!store) return out;
    auto rows = store->list_raw();
    EXPECT_TRUE(rows);
    if (!rows) return out;
    for (auto& r : *rows)
      if (r.source_workflow == "workspace_files") out.push_back(std::move(r));
    return out;
  }

  grants::GrantRegistry grants_;
};

TEST_P(WorkspaceFilesCase, AnswersAndAuditsAsTheRowSays) {
  const Json& c = row();
  SCOPED_TRACE(c["name"].get<std::string>());
  build_home();
  // A fatal check inside `build_home` leaves only that function, so the test has to stop itself
  // here rather than run the driver on a half-built home.
  if (HasFatalFailure()) return;
  const std::string home = home_.string();
  Json args = with_home(c["args"], home);
  if (c.contains("member_folder_of")) args["memberFolder"] = repeated(c["member_folder_of"]);

  auto driver = testing::HeadlessProcess::start({VELMORIA_HEADLESS_PATH}, testing::child_environment(home_),
                                                home_ / "stderr.txt");
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send(Json{{"id", 1}, {"cmd", "workspace_files"}, {"args", args}}.dump() + "\n"));
  std::optional<Json> reply;
  // Lines that are not the answer to request 1 are skipped. The loop ends without a reply when no
  // further line comes, and the check for that waits until the driver has been shut down.
  while (auto line = driver->next_line(60s)) {
    auto j = Json::parse(*line);
    if (j.contains("id") && j["id"] == 1) {
      reply = std::move(j);
      break;
    }
  }
  // The input is closed before the wait, so that the driver is not left waiting for another
  // command while the test waits for it. The audit rows are read only after it has ended.
  driver->close_input();
  EXPECT_EQ(driver->wait(60s), 0);
  ASSERT_TRUE(reply) << "no reply";

  const Json expect = with_home(c["expect"], home);
  // A row with `count` expects success even if it has no `ok`; a row with neither expects an
  // error.
  if (expect.contains("ok") || expect.contains("count")) {
    ASSERT_TRUE(reply->contains("ok")) << reply->dump();
    const Json& answer = (*reply)["ok"];
    if (expect.contains("ok")) testing::expect_matches(expect["ok"], answer, "reply");
    // Lists the reply's keys in full, so a member that the table does not name fails the row.
    if (expect.contains("keys")) {
      std::vector<std::string> keys;
      for (const auto& [key, value] : answer.items()) keys.push_back(key);
      EXPECT_EQ(expect["keys"].get<std::vector<std::string>>(), keys);
    }
    // For a long list the table gives only the size and both ends; the sort check covers what lies
    // between.
    if (expect.contains("count")) {
      ASSERT_EQ(answer["kind"], "listed");
      const Json& files = answer["files"];
      ASSERT_EQ(files.size(), expect["count"].get<std::size_t>());
      EXPECT_EQ(files.front(), expect["first"]);
      EXPECT_EQ(files.back(), expect["last"]);
      EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    }
  } else {
    ASSERT_TRUE(reply->contains("err")) << reply->dump();
    const std::string err = (*reply)["err"].get<std::string>();
    if (expect.contains("err")) {
      EXPECT_EQ(expect["err"].get<std::string>(), err);
    }
    if (expect.contains("err_prefix")) {
      EXPECT_TRUE(err.starts_with(expect["err_prefix"].get<std::string>())) << err;
    }
  }

  // No `audit` in the row means that the log is not checked, whereas null means that the command
  // must have written nothing.
  if (!expect.contains("audit")) return;
  auto rows = audit_rows();
  if (expect["audit"].is_null()) {
    EXPECT_TRUE(rows.empty()) << rows.size() << " rows";
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action_type, "fs_read");
  EXPECT_TRUE(rows[0].user_confirmed);
  testing::expect_matches(expect["audit"], rows[0].payload, "audit payload");
  // The log keeps a long text as its digest, so the digest tells which text was kept.
  if (expect.contains("requested_of")) {
    EXPECT_EQ(rows[0].payload["requested"], "sha256:" + text::sha256_hex(repeated(expect["requested_of"])));
  }
}

// Test names may not hold spaces or punctuation, so these are dropped and the next letter is
// raised: `no such-folder` becomes `NoSuchFolder`. Two rows that differ only in such characters
// would get the same name.
std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string out;
  bool upper = true;
  for (char ch : table()["cases"][info.param]["name"].get<std::string>()) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
      upper = false;
    } else {
      upper = true;
    }
  }
  return out;
}

// The upper end is exclusive, so the indices run from 0 to the last row, and a row added to the
// table becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, WorkspaceFilesCase, ::testing::Range<std::size_t>(0, table()["cases"].size()), case_name);

}  // namespace
}  // namespace velmoria
