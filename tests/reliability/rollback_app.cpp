// Plays the installed application in the update rollback tests. Started with the sentinel flag it
// is the sentinel; otherwise it is one start of the version written in ../version.txt beside its
// folder: it notes the start in $ROLLBACK_APP_LOG and runs the start-up backstop. Each line is led
// by the version, since a restored version relaunched by the backstop writes beside the one that
// relaunched it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "reliability/update_rollback.h"

namespace rel = velmoria::reliability;

namespace {

void note(const std::string& line) {
  if (const char* log = std::getenv("ROLLBACK_APP_LOG")) std::ofstream(log, std::ios::app) << line << "\n";
}

std::string version_beside(const std::filesystem::path& exe) {
  std::ifstream in(exe.parent_path().parent_path() / "version.txt");
  std::string version;
  std::getline(in, version);
  return version;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == rel::kSentinelFlag) return rel::run_sentinel(i + 1 < args.size() ? args[i + 1] : "", velmoria::Context::process());
  auto exe = rel::running_executable();
  if (!exe) return 3;
  std::string version = version_beside(*exe);
  note(version + " started");
  switch (rel::boot_backstop(velmoria::Context::process(), version)) {
    case rel::BackstopOutcome::nothing: note(version + " backstop nothing"); break;
    case rel::BackstopOutcome::counted: note(version + " backstop counted"); break;
    case rel::BackstopOutcome::cleared: note(version + " backstop cleared"); break;
    case rel::BackstopOutcome::restored: note(version + " backstop restored"); break;
    case rel::BackstopOutcome::restore_failed: note(version + " backstop restore failed"); break;
  }
  return 0;
}
