// The active tenant: memory selection, persistence through the index, and the start-up restore.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/active_tenant.h"
#include "core/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::auth {
namespace {

// Checks how the selection held in memory relates to the one saved in tenants.json. Each test
// prepares a folder, with or without an index file, builds an ActiveTenant over it and calls
// restore(), set() or activate_persistent(). The log capture shows which outcomes are reported and
// which pass in silence.
class ActiveTenantTest : public ::testing::Test {
 protected:
  testing::TempDir dir{"active-tenant"};
  std::shared_ptr<TenantsIndex> index = TenantsIndex::in_folder(dir.path());
  testing::LogCapture logs;

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // index reads it.
  void write(std::string_view text) { std::ofstream(dir / "tenants.json") << text; }
};

TEST_F(ActiveTenantTest, RestoreAdoptsThePersistedSelectionWhenItsRowExists) {
  write(R"({"tenants": [{"tenant_id": "acme", "label": "A", "created_at": "x"}], "active_tenant_id": "acme"})");
  ActiveTenant active(index);
  active.restore();
  EXPECT_EQ(active.get(), "acme");
  EXPECT_TRUE(logs.contains("[active-tenant] restored last-active tenant acme"));
}

TEST_F(ActiveTenantTest, RestoreIgnoresASelectionWithoutRowAndLogsNothing) {
  write(R"({"tenants": [], "active_tenant_id": "gone"})");
  ActiveTenant active(index);
  active.restore();
  EXPECT_EQ(active.get(), std::nullopt);
  EXPECT_TRUE(logs.all().empty());
}

// A selection already in memory wins over the saved one, even though "other" has no row in the
// index.
TEST_F(ActiveTenantTest, RestoreKeepsAnExistingSelection) {
  write(R"({"tenants": [{"tenant_id": "acme", "label": "A", "created_at": "x"}], "active_tenant_id": "acme"})");
  ActiveTenant active(index);
  active.set("other");
  active.restore();
  EXPECT_EQ(active.get(), "other");
}

TEST_F(ActiveTenantTest, MalformedIndexAtStartUpIsLoggedAndNothingIsActive) {
  write("{broken");
  ActiveTenant active(index);
  active.restore();
  EXPECT_EQ(active.get(), std::nullopt);
  EXPECT_TRUE(logs.contains("[active-tenant] could not read persisted selection: malformed tenants index"));
}

// There is no index file and no acme row here: activation saves the id anyway, while restore()
// insists on a row.
TEST_F(ActiveTenantTest, ActivatePersistentRecordsTheSelectionForTheNextStart) {
  ActiveTenant active(index);
  active.activate_persistent("acme");
  EXPECT_EQ(active.get(), "acme");
  EXPECT_EQ(index->load().value().active_tenant_id, "acme");
  // Clearing in memory keeps the persisted selection.
  active.set(std::nullopt);
  EXPECT_EQ(active.get(), std::nullopt);
  EXPECT_EQ(index->load().value().active_tenant_id, "acme");
}

TEST_F(ActiveTenantTest, FailureToPersistIsLoggedAndTheSelectionHolds) {
  // A plain file stands where the index needs a folder, so blocked/app cannot be created and the
  // save must fail. The selection in memory still holds.
  std::ofstream(dir / "blocked") << "file";
  ActiveTenant active(TenantsIndex::in_folder(dir / "blocked" / "app"));
  active.activate_persistent("acme");
  EXPECT_EQ(active.get(), "acme");
  EXPECT_TRUE(logs.contains("[active-tenant] could not persist selection acme: filesystem error"));
}

}  // namespace
}  // namespace velmoria::auth
