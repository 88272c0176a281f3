// The settings a git documents, as `git help --config` lists them (one name a line:
// "user.name", "remote.<name>.url", "alias.*"), asked whether it documents a key read from a
// config file. The list's wildcards mean what git's documentation says of them:
// - "<name>" in a subsection's place: any subsection ("remote.<name>.url");
// - "<name>" in a key's place: any key ("pager.<cmd>", "fetch.fsck.<msg-id>");
// - "section.*": any key of a section only where the list names none of its own ("alias.*");
//   beside named keys ("feature.*" beside "feature.experimental") it only heads them;
// - "section.<name>.*": under any subsection, the keys the section documents ("http.<url>.*" is
//   "http.sslVerify" for one URL), or those named for that subsection ("bundle.<id>.uri").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velmoria::shell {

class GitConfigKeys {
 public:
  // The names in `listing`, one a line; lines that are no name (git's closing sentence) are passed over.
  static GitConfigKeys from_listing(std::string_view listing);

  // The keys git documents outside git-config(1) (a filter driver's `process` and `required`,
  // every `extensions.*`, which a repository depends on) and those git-lfs documents for the
  // filter git runs: kept beside any git's list.
  static std::string_view documented_elsewhere();

  // What is kept where the installed git cannot say what it documents: the settings members keep
  // (name, email, signing, aliases, editor, pull and push habits, remotes, rewrites, filters).
  static std::string_view kept_without_git();

  // `section` and `key` in lower case; `sub` as read (a quoted subsection keeps its case, as git
  // compares it).
  bool documents(std::string_view section, const std::optional<std::string>& sub, std::string_view key) const;

  std::size_t size() const { return names_; }

 private:
  void add(std::string_view line);
  void settle();

  std::size_t names_ = 0;
  std::unordered_set<std::string> plain_;            // "section.key": no subsection
  std::unordered_set<std::string> any_key_;          // "section": any key, no subsection
  std::unordered_set<std::string> starred_;          // "section" of a "section.*", settled later
  std::unordered_set<std::string> with_plain_;       // sections with a key of their own listed
  std::unordered_set<std::string> fixed_;            // "section\nsub\nkey"
  std::unordered_set<std::string> fixed_any_key_;    // "section\nsub": any key
  std::unordered_set<std::string> named_;            // "section.key": under any subsection
  std::unordered_set<std::string> named_as_plain_;   // "section": any subsection, the section's own keys
};

}  // namespace velmoria::shell
