// How a scope call's refusal reads: the runtime's own words quoted, masked and cut; a gateway's
// page in its place (which may echo the request's credentials) is only its status.
#include <gtest/gtest.h>

#include <string>

#include "auth/scope_bridge.h"
#include "support/planted_credentials.h"

namespace velmoria::auth {
namespace {

TEST(ScopeBridgeRefusal, TheRuntimesWordsAreMaskedAndCutAndAGatewaysPageIsItsStatus) {
  struct Case {
    std::string name;
    std::uint16_t status;
    std::string body;
    std::string display;
  };
  const std::vector<Case> cases{
      {"the runtime's detail", 409, R"({"detail":"tenant mismatch"})", R"(runtime returned 409: {"detail":"tenant mismatch"})"},
      {"a detail echoing a key", 400, R"({"detail":"key sk-proj-4fJ9aK2mQ7xZ1vB8 refused"})",
       R"(runtime returned 400: {"detail":"key [redacted] refused"})"},
      {"a gateway's page", 500, testing::planted_credential_page(), "runtime returned 500: 500"},
      {"no body", 503, "  ", "runtime returned 503: 503"},
      {"a long body", 400, std::string(1000, 'd'), "runtime returned 400: " + std::string(400, 'd')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = ScopeBridgeError(ScopeBridgeError::Status{c.status, c.body}).display();
    EXPECT_EQ(shown, c.display);
    for (const auto& planted : testing::kPlantedCredentials) EXPECT_EQ(shown.find(planted.value), std::string::npos);
  }
}

}  // namespace
}  // namespace velmoria::auth
