// A product folder of its own under a temporary home, a clock that moves only when told, and raw
// SQL access to the database for tampering with it the way another SQLite client would.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audit/audit_store.h"
#include "audit/head_seal.h"
#include "../support/log_capture.h"
#include "../support/temp_dir.h"

namespace velmoria::audit::testing {

using namespace std::chrono_literals;

// 2026-01-02T03:04:05Z
inline std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h + 4min + 5s;
}

using velmoria::testing::LogCapture;

class AuditTest : public ::testing::Test {
 protected:
  AuditTest() {
    env_->set("HOME", home_.path().string());
    env_->set("XDG_DATA_HOME", (home_ / "data").string());
    // The key's keyring is the process's: one an earlier test installed (a back end's, with its
    // sign-in services) would seal these logs. A test that seals installs its own.
    ::velmoria::audit::install_head_keyring(std::nullopt);
  }

  std::filesystem::path db_path() { return data_ / "Velmoria Studio.dev" / "audit.db"; }

  // A product folder of its own: a new log the process has never written to.
  void use_data_folder(const std::string& name) {
    data_ = home_ / name;
    env_->set("XDG_DATA_HOME", data_.string());
  }

  AuditEntry write(ActionType action, Json payload, std::optional<std::string> source = std::nullopt,
                   bool confirmed = false) {
    auto entry = log_action(context_, action, std::move(source), payload, confirmed);
    EXPECT_TRUE(entry.has_value()) << (entry ? "" : entry.error().display());
    return entry ? *entry : AuditEntry{};
  }

  AuditStore open_store() {
    auto path = audit_db_path(context_);
    auto store = path ? AuditStore::open(*path) : std::unexpected(path.error());
    if (!store) {
      ADD_FAILURE() << store.error().display();
      std::abort();
    }
    return std::move(*store);
  }

  // Runs SQL the way another client would, with the append-only triggers lifted for the moment.
  void tamper(const std::string& sql) {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete;").has_value());
    auto done = db->exec(sql.c_str());
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }

  std::int64_t count_rows() {
    auto db = Database::open(db_path());
    auto q = db->prepare("SELECT COUNT(*) FROM audit_log");
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_int64(0);
  }

  velmoria::testing::TempDir home_{"velmoria-audit"};
  std::filesystem::path data_ = home_ / "data";
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(fixed_time());
  Context context_{env_, clock_};
};

}  // namespace velmoria::audit::testing
