// Feeds arbitrary text to the reader of the agents' folder grant file. The first input byte says
// whether shell commands run jailed; the rest is the file. What the reader accepts keeps the
// file's promises (at most 256 grants, absolute and unique paths, unique 32-digit ids, no "off"
// ceiling, commands unasked only with a jail) and is written back and read again unchanged.
#include <set>
#include <string>
#include <string_view>

#include "agent_grants/grant_store.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool jail = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto read = grants::parse_registry(text, jail);
  if (!read) return 0;
  check(text.find('\0') == std::string_view::npos, "a file with a NUL byte was accepted");
  check(read->version == 1 && read->grants.size() <= grants::kMaxGrants, "an unsupported registry was accepted");
  std::set<std::string> paths, ids;
  for (const grants::StoredGrant& grant : read->grants) {
    check(!grant.path.empty() && grant.path.front() == '/', "a relative grant path was accepted");
    check(grant.id.size() == 32, "a grant id of the wrong length was accepted");
    check(paths.insert(grant.path).second && ids.insert(grant.id).second, "a repeated grant was accepted");
    check(grant.ceiling.write != grants::CapabilityMode::off && grant.ceiling.exec != grants::CapabilityMode::off,
          "an \"off\" ceiling was accepted");
    check(jail || grant.ceiling.exec != grants::CapabilityMode::allow, "unasked commands were accepted without a jail");
  }
  auto again = grants::parse_registry(grants::serialize_registry(*read), jail);
  check(again.has_value() && again->grants == read->grants, "a written registry does not read back the same");
  return 0;
}
