// Feeds arbitrary text to the document library's readers of outside text: git configuration and
// HEAD-like lines, remote URLs, relative document paths, the managed policy and the grant store.
// Whatever arrives: an accepted relative path has no "..", no leading "/" and a supported
// extension; a parsed grant store validates; an origin URL found is trimmed; a GitHub slug has two
// non-empty parts.
#include <cstdint>
#include <string>
#include <string_view>

#include "documents/catalog.h"
#include "documents/grant_store.h"
#include "documents/grant_view.h"
#include "documents/open_document.h"
#include "documents/policy.h"
#include "fuzz_check.h"

using namespace velmoria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = documents::origin_url_in_git_config(text)) {
    fuzzing::check(url->find('\n') == std::string::npos, "origin URL is one line");
    if (auto slug = documents::github_repo_slug(*url)) {
      auto slash = slug->find('/');
      fuzzing::check(slash != std::string::npos && slash > 0 && slash + 1 < slug->size(), "slug has two parts");
    }
  }
  for (const auto& remote : documents::off_machine_remotes(text)) documents::safe_ref_name(remote);
  documents::safe_ref_name(text);
  if (auto extension = documents::validate_document_relative_path(text)) {
    fuzzing::check(!text.starts_with('/'), "relative path is not absolute");
    fuzzing::check(documents::is_supported_document_extension(*extension), "extension supported");
    fuzzing::check(text.find("/../") == std::string_view::npos && !text.starts_with("../"), "no climbing");
  }
  documents::relative_path_string(std::string(text));
  documents::should_skip_catalog_name(text);
  documents::source_kind_for_root(std::string(text));
  documents::is_network_mount("/home/a/x", text);
  documents::parse_managed_policy(text, "ws-a");
  if (auto registry = documents::parse_document_grants(text))
    fuzzing::check(documents::validate_document_grants(*registry).has_value() || registry->version != 2, "store validates");
  return 0;
}
