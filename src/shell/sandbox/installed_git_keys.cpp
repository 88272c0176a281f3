/*
 * Asks the git on PATH once for the names of its documented settings and turns the answer, or the
 * built-in list when the answer is unusable, into the keys shared by later callers.
 */
#include "shell/sandbox/installed_git_keys.h"

#include <cstdlib>
#include <vector>

#include "core/child_process.h"

namespace velmoria::shell {

namespace {

// git's list is about 30 KiB; what is far larger is no list of names.
constexpr std::size_t kLargestListing = 1 << 20;

std::optional<std::string> git_listing() {
  std::vector<std::string> env = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_PAGER=cat",
                                  "LC_ALL=C"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  ChildOptions options;
  options.env = std::move(env);
  options.cwd = "/";
  options.timeout = std::chrono::seconds{10};
  options.head_bytes = kLargestListing;
  options.tail_bytes = 0;
  options.stderr_to_null = true;
  auto ran = run_child({"git", "help", "--config"}, options);
  // Output past the 1 MiB head counts as dropped, and a cut listing is refused rather than taken
  // as complete.
  if (!ran || !ran->succeeded() || ran->stdout_dropped != 0) return std::nullopt;
  return std::move(ran->stdout_text);
}

}  // namespace

GitConfigKeys git_keys_from(const std::optional<std::string>& listing) {
  const std::string elsewhere(GitConfigKeys::documented_elsewhere());
  if (listing) {
    GitConfigKeys keys = GitConfigKeys::from_listing(*listing + "\n" + elsewhere);
    // user.name is the probe: an answer that lacks it, an empty one for instance, falls through to
    // the built-in list.
    if (keys.documents("user", std::nullopt, "name")) return keys;
  }
  return GitConfigKeys::from_listing(std::string(GitConfigKeys::kept_without_git()) + elsewhere);
}

const GitConfigKeys& installed_git_keys() {
  static const GitConfigKeys keys = git_keys_from(git_listing());
  return keys;
}

}  // namespace velmoria::shell
