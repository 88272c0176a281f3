/*
 * Sorts a listing of setting names into sets by the shape of each name, then answers lookups with
 * a few hash probes instead of matching patterns. Each line is split at its dots and filed by
 * where its wildcards stand. A "section.*" line can be judged only once the whole listing is in,
 * so a settling pass follows the last line. The two built-in lists at the end are written in the
 * same one-name-a-line form.
 */
#include "shell/sandbox/git_config_keys.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace velmoria::shell {

namespace {

bool listing_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '<' || c == '>' ||
         c == '*';
}

// "<>" is too short to be a placeholder and counts as a literal name; "<name>" and "*" are
// wildcards.
bool wildcard(std::string_view part) {
  return part == "*" || (part.size() > 2 && part.front() == '<' && part.back() == '>');
}

// Three parts are joined by newlines because a subsection read from a config file may hold dots of
// its own, while no listed name can hold a newline.
std::string joined(std::string_view a, std::string_view b) { return std::string(a).append(".").append(b); }
std::string joined(std::string_view a, std::string_view b, std::string_view c) {
  return std::string(a).append("\n").append(b).append("\n").append(c);
}

}  // namespace

GitConfigKeys GitConfigKeys::from_listing(std::string_view listing) {
  GitConfigKeys keys;
  while (!listing.empty()) {
    const std::string_view line = listing.substr(0, listing.find('\n'));
    // The min covers a last line with no newline, where size + 1 would run past the end.
    listing.remove_prefix(std::min(listing.size(), line.size() + 1));
    keys.add(line);
  }
  keys.settle();
  return keys;
}

void GitConfigKeys::add(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  std::string name;
  for (char c : line) {
    // One character outside the set drops the whole line, so a sentence with spaces in it never
    // becomes a name.
    if (!listing_char(c)) return;
    // The whole name is lowered, a literal subsection too, so lookups must bring section and key
    // in lower case, and a fixed subsection matches only in lower case.
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::vector<std::string_view> parts;
  // "remote.<name>.url" gives three parts. The parts.empty() test lets an empty line through once,
  // giving one empty part that the size check below turns away.
  for (std::string_view rest = name; !rest.empty() || parts.empty();) {
    const auto dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
    if (rest.empty()) return;  // "section." names nothing
  }
  if (parts.size() < 2 || parts.size() > 3) return;
  for (std::string_view part : parts)
    if (part.empty()) return;
  const std::string_view section = parts[0];
  if (wildcard(section)) return;
  // Counts accepted lines, so a name listed twice counts twice.
  ++names_;
  if (parts.size() == 2) {
    const std::string_view key = parts[1];
    // Tested before wildcard(), which is also true of "*": a star waits for settle(), while
    // "pager.<cmd>" opens its section at once.
    if (key == "*") {
      starred_.emplace(section);
    } else if (wildcard(key)) {
      any_key_.emplace(section);
    } else {
      plain_.insert(joined(section, key));
      with_plain_.emplace(section);
    }
    return;
  }
  const std::string_view sub = parts[1], key = parts[2];
  if (wildcard(sub)) {
    // "http.<url>.*" stores just "http"; its keys are looked up among the plain ones at query
    // time, so the order of the lines doesn't matter.
    if (wildcard(key)) named_as_plain_.emplace(section);
    else named_.insert(joined(section, key));
  } else if (wildcard(key)) {
    fixed_any_key_.insert(std::string(section).append("\n").append(sub));
  } else {
    fixed_.insert(joined(section, sub, key));
  }
}

// Must run after the last add(), since a section's named keys may come after its star. "alias.*"
// alone opens alias to any key; "feature.*" beside "feature.experimental" opens nothing.
void GitConfigKeys::settle() {
  for (const std::string& section : starred_)
    if (!with_plain_.contains(section)) any_key_.insert(section);
}

// An empty subsection is still a subsection and takes the second path; only nullopt means none. A
// section open to any key stays closed under a subsection: "alias.*" does not cover alias.x.y. For
// http.sslverify under a URL, named_as_plain_ holds "http" and plain_ holds "http.sslverify", so
// it is documented.
bool GitConfigKeys::documents(std::string_view section, const std::optional<std::string>& sub,
                              std::string_view key) const {
  if (!sub) return plain_.contains(joined(section, key)) || any_key_.contains(std::string(section));
  return fixed_.contains(joined(section, *sub, key)) ||
         fixed_any_key_.contains(std::string(section).append("\n").append(*sub)) ||
         named_.contains(joined(section, key)) ||
         (named_as_plain_.contains(std::string(section)) && plain_.contains(joined(section, key)));
}

// The newline after the last name lets another listing follow directly without two names running
// together.
std::string_view GitConfigKeys::documented_elsewhere() {
  return "filter.<driver>.process\n"
         "filter.<driver>.required\n"
         "extensions.<name>\n"
         "remote.<name>.lfsurl\n"
         "remote.<name>.lfspushurl\n"
         "lfs.url\n"
         "lfs.pushurl\n"
         "lfs.<url>.access\n"
         "lfs.<url>.locksverify\n"
         "lfs.locksverify\n"
         "lfs.repositoryformatversion\n"
         "lfs.concurrenttransfers\n"
         "lfs.fetchinclude\n"
         "lfs.fetchexclude\n"
         "lfs.fetchrecentalways\n"
         "lfs.fetchrecentcommitsdays\n"
         "lfs.fetchrecentrefsdays\n"
         "lfs.fetchrecentremoterefs\n"
         "lfs.pruneoffsetdays\n"
         "lfs.pruneremotetocheck\n"
         "lfs.pruneverifyremotealways\n"
         "lfs.storage\n"
         "lfs.skipdownloaderrors\n"
         "lfs.allowincompletepush\n"
         "lfs.setlockablereadonly\n"
         "lfs.lockignoredfiles\n"
         "lfs.dialtimeout\n"
         "lfs.tlstimeout\n"
         "lfs.activitytimeout\n"
         "lfs.keepalive\n"
         "lfs.basictransfersonly\n"
         "lfs.tustransfers\n"
         "lfs.transfer.maxretries\n"
         "lfs.transfer.maxretrydelay\n"
         "lfs.transfer.maxverifies\n"
         "lfs.remote.autodetect\n"
         "lfs.remote.searchall\n"
         "lfs.ssh.retries\n"
         "lfs.ssh.automultiplex\n";
}

// Mixed case is fine here, as from_listing lowers it. Naming a single alias beside "alias.*" would
// stop the star from opening the section. "http.<url>.*" reaches just the plain http keys listed
// here, so adding one also admits it per URL.
std::string_view GitConfigKeys::kept_without_git() {
  return "user.name\nuser.email\nuser.signingKey\nuser.useConfigOnly\n"
         "author.name\nauthor.email\ncommitter.name\ncommitter.email\n"
         "core.editor\ncore.pager\ncore.autocrlf\ncore.eol\ncore.safecrlf\ncore.excludesFile\n"
         "core.attributesFile\ncore.whitespace\ncore.quotePath\ncore.fileMode\ncore.bare\n"
         "core.logAllRefUpdates\ncore.repositoryFormatVersion\ncore.ignoreCase\ncore.precomposeUnicode\n"
         "core.symlinks\ncore.worktree\ncore.sparseCheckout\ncore.sparseCheckoutCone\ncore.sshCommand\n"
         "alias.*\n"
         "init.defaultBranch\n"
         "pull.rebase\npull.ff\npush.default\npush.autoSetupRemote\npush.followTags\n"
         "fetch.prune\nfetch.pruneTags\n"
         "merge.conflictStyle\nmerge.ff\nmerge.tool\nmerge.<driver>.driver\nmerge.<driver>.name\n"
         "diff.tool\ndiff.colorMoved\ndiff.algorithm\ndiff.renames\ndiff.<driver>.textconv\n"
         "diff.<driver>.binary\ndiff.<driver>.xfuncname\n"
         "color.ui\n"
         "commit.gpgSign\ncommit.template\ncommit.verbose\ntag.gpgSign\ntag.sort\n"
         "gpg.format\ngpg.program\ngpg.ssh.allowedSignersFile\n"
         "rebase.autoSquash\nrebase.autoStash\nrebase.updateRefs\nrerere.enabled\n"
         "status.showUntrackedFiles\nlog.date\nbranch.sort\nbranch.autoSetupMerge\n"
         "branch.<name>.remote\nbranch.<name>.merge\nbranch.<name>.rebase\nbranch.<name>.pushRemote\n"
         "remote.<name>.url\nremote.<name>.pushurl\nremote.<name>.fetch\nremote.<name>.push\n"
         "remote.<name>.promisor\nremote.<name>.partialclonefilter\nremote.<name>.tagOpt\nremote.<name>.prune\n"
         "remote.<name>.proxy\nhttp.proxy\nhttp.sslVerify\nhttp.sslCAInfo\nhttp.<url>.*\n"
         "submodule.<name>.url\nsubmodule.<name>.active\nsubmodule.<name>.branch\nsubmodule.<name>.update\n"
         "submodule.recurse\n"
         "url.<base>.insteadOf\nurl.<base>.pushInsteadOf\n"
         "filter.<driver>.clean\nfilter.<driver>.smudge\n"
         "safe.directory\nhelp.autoCorrect\n";
}

}  // namespace velmoria::shell
