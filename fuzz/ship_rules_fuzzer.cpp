// The ship flow's readers of what git, gh and the interface hand it: configuration listings,
// push destinations, branch names, commit paths and gh's output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ship/git.h"
#include "ship/remote.h"
#include "ship/ship_checks.h"
#include "ship/ship_flow.h"

using namespace velmoria;

// Each reader gets the same whole input independently, so one input can pass several blocks. A
// reader that refuses skips its block's checks, and only a crash or a failed check counts as a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto pairs = ship::config_pairs(text)) {
    // The 2 counts one separator after the origin and one after the entry. A 4-byte origin with a
    // 3-byte entry makes 9, which matches a 9-byte listing, or an 8-byte one whose last separator
    // is absent.
    std::size_t bytes = 0;
    for (const auto& pair : *pairs) bytes += pair.origin.size() + pair.entry.size() + 2;
    fuzzing::check(bytes == text.size() || bytes == text.size() + 1, "pairs cover the listing");
  }

  const std::string shown = ship::redact_remote(text);
  fuzzing::check(ship::redact_remote(shown) == shown, "masking is idempotent");
  if (shown != text) fuzzing::check(shown.find("://***@") != std::string::npos, "a change is the mask");

  if (auto slug = ship::github_repo_slug(text)) {
    // The slug borrows the input's bytes, so it is valid only as long as they are.
    fuzzing::check(slug->data() >= text.data() && slug->data() + slug->size() <= text.data() + text.size(),
                   "the slug is a view into the address");
    fuzzing::check(!slug->empty() && slug->front() != '/' && slug->back() != '/', "two non-empty segments");
    fuzzing::check(ship::compare_url(text, "b").has_value(), "a GitHub address has a compare page");
  }
  if (!text.starts_with("https://") && !text.starts_with("http://") && !text.starts_with("ssh://") &&
      !text.starts_with("git://") && text.find(':') != std::string_view::npos) {
    // Every verdict is a sentence or nothing; never a crash on odd bytes.
    (void)ship::refused_destination(text);
  }
  if (text.starts_with("file://")) fuzzing::check(ship::refused_destination(text).has_value(), "file:// is refused");

  if (auto branch = ship::validate_branch(text)) {
    // Git takes a leading "-" as an option and a leading "+" in a refspec as a forced push.
    fuzzing::check(!branch->empty() && branch->front() != '-' && branch->front() != '+', "no option-like branch");
    fuzzing::check(branch->find("..") == std::string::npos && branch->find(':') == std::string::npos,
                   "no range or refspec");
  }
  if (auto path = ship::validate_commit_path(text)) {
    fuzzing::check(!path->empty() && path->front() != '-' && path->front() != '/' && path->front() != ':',
                   "no option, absolute path or pathspec magic");
    // The four tests cover ".." alone, first, in the middle and last; a name such as "a..b" passes
    // them.
    fuzzing::check(*path != ".." && !path->starts_with("../") && path->find("/../") == std::string::npos &&
                       !path->ends_with("/.."),
                   "no .. component");
  }
  if (auto link = ship::pull_request_link(text)) {
    fuzzing::check(link->starts_with("https://") && link->find("/pull/") != std::string::npos, "a pull link");
    // For a link that ends a sentence, as in "/pull/7.", the full stop must be left out.
    fuzzing::check(!link->ends_with('.') && !link->ends_with(','), "no trailing stop");
  }
  return 0;
}
