/*
 * Loads a skill from the hosted runtime, turns it into text for the model, and writes its
 * companion files into the workspace. Both tools go through a backend's load(), which folds
 * transport, status and parse failures into one SkillLoadOutcome, so callers switch on its kind
 * rather than handle HTTP errors. load_skill passes that outcome to format_outcome, which adapts
 * the body and appends notices; place_skill_files loads the skill again and handles its files one
 * by one. The placement path named in the notice is checked by the same parser that
 * place_skill_files applies to its input. The index cache is shared process-wide state guarded by
 * a mutex, and a loaded body can evict a tenant's entry from it.
 */
#include "agent/tools/skills.h"

#include <algorithm>

#include "agent/tools/file_access.h"
#include "auth/scope_ids.h"
#include "core/text/sha256.h"
#include "core/text/utf8.h"
#include "documents/path_text.h"
#include "runtime/client.h"
#include "runtime/wire_json.h"

namespace velmoria::agent {
namespace {

// Cap on one reply, 16,777,216 bytes, set as the request's body_limit. A reply that was cut is
// thrown away in load() rather than parsed.
constexpr std::size_t kSkillReplyLimit = 16 * 1024 * 1024;
constexpr std::uint64_t kSkillRequestSeconds = 30;

using runtime::WireField;
using runtime::WireValue;

template <class T>
using P = typename WireField<T>::Presence;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty pattern matches at each position and the loop
// would not advance past its own insertions.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// The result goes into text the model reads, so it is passed through repair_utf8; it is for
// display and substitution, not for opening files.
std::string skill_folder(const std::filesystem::path& root, std::string_view slug) {
  return text::repair_utf8((root / "skills" / std::string(slug)).native());
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// Lower case only, so "/Users" yields an empty command name and is dropped by the length check in
// foreign_references.
bool is_command_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Compares exactly, so the caller must lower-case the word first.
bool is_trigger_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {"run",   "runs",    "running", "invoke", "invokes",  "call",
                                                "calls", "use",     "uses",    "using",  "trigger",  "triggers",
                                                "execute", "executes", "fire", "fires",  "via"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

}  // namespace

SkillLoadOutcome SkillLoadOutcome::found(std::string body, std::vector<runtime::SkillFileWire> files) {
  SkillLoadOutcome out;
  out.kind = Kind::Found;
  out.body = std::move(body);
  out.files = std::move(files);
  return out;
}

// The code stays in the outcome for callers; format_outcome shows the same sentence whatever it
// is.
SkillLoadOutcome SkillLoadOutcome::unavailable(std::string code) {
  SkillLoadOutcome out;
  out.kind = Kind::Unavailable;
  out.code = std::move(code);
  return out;
}

// Relies on the default member values: kind starts as Unreachable with the other fields empty.
SkillLoadOutcome SkillLoadOutcome::unreachable() { return SkillLoadOutcome{}; }

// Parsing has two stages, JSON first and then the field table, and either failure is reduced to
// its message. The table is static, so it is built once, on the first call that gets past the JSON
// stage. `files` is the only field not marked Required.
Expected<SkillBodyResponse, std::string> read_skill_body_response(std::string_view text) {
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  using T = SkillBodyResponse;
  static const std::vector<WireField<T>> fields = {
      {"slug", P<T>::Required, runtime::wire_member(&T::slug, runtime::read_wire_string)},
      {"title", P<T>::Required, runtime::wire_member(&T::title, runtime::read_wire_string)},
      {"content_sha256", P<T>::Required, runtime::wire_member(&T::content_sha256, runtime::read_wire_string)},
      {"portfolio_sha256", P<T>::Required, runtime::wire_member(&T::portfolio_sha256, runtime::read_wire_string)},
      {"body", P<T>::Required, runtime::wire_member(&T::body, runtime::read_wire_string)},
      {"files", P<T>::Defaulted, runtime::wire_member(&T::files, runtime::read_skill_files)},
  };
  auto read = runtime::read_wire_record(*parsed, "SkillBodyResponse", fields);
  if (!read) return std::unexpected(read.error().message);
  return std::move(*read);
}

// Works like read_skill_body_response, but all three fields are Required. The portfolio part
// carries the digest that SkillIndexCache::drop_if_stale compares.
Expected<SkillPortfolioResponse, std::string> read_skill_portfolio_response(std::string_view text) {
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  using T = SkillPortfolioResponse;
  static const std::vector<WireField<T>> fields = {
      {"tenant_id", P<T>::Required, runtime::wire_member(&T::tenant_id, runtime::read_wire_string)},
      {"portfolio", P<T>::Required, runtime::wire_member(&T::portfolio, runtime::read_portfolio_meta)},
      {"skills", P<T>::Required, runtime::wire_member(&T::skills, runtime::read_skill_index)},
  };
  auto read = runtime::read_wire_record(*parsed, "SkillPortfolioResponse", fields);
  if (!read) return std::unexpected(read.error().message);
  return std::move(*read);
}

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
SkillIndexCache& SkillIndexCache::shared() {
  static SkillIndexCache cache;
  return cache;
}

// The caller supplies the clock reading. An entry aged exactly 900 seconds already counts as
// expired. Expired entries are not erased here; they stay until they are overwritten, dropped or
// cleared. The result is a copy, so it remains valid after the lock is released.
std::optional<SkillPortfolioResponse> SkillIndexCache::fresh(const std::string& tenant_id,
                                                             std::chrono::steady_clock::time_point now) const {
  std::lock_guard guard(lock_);
  auto found = entries_.find(tenant_id);
  if (found == entries_.end() || now - found->second.fetched_at >= kFresh) return std::nullopt;
  return found->second.response;
}

// Replaces an existing entry as a whole, so the response and its fetch time change together under
// the lock.
void SkillIndexCache::store(const std::string& tenant_id, SkillPortfolioResponse response,
                            std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(lock_);
  entries_.insert_or_assign(tenant_id, CachedIndex{std::move(response), now});
}

// Compares for difference, not for age: a digest carries no order, so whichever portfolio is
// newer, a mismatch removes the entry and the next fresh() returns nothing.
void SkillIndexCache::drop_if_stale(const std::string& tenant_id, std::string_view portfolio_sha256) {
  std::lock_guard guard(lock_);
  auto found = entries_.find(tenant_id);
  if (found != entries_.end() && found->second.response.portfolio.portfolio_sha256 != portfolio_sha256)
    entries_.erase(found);
}

// Ignores age, so it can be true for a tenant whose fresh() is empty.
bool SkillIndexCache::contains(const std::string& tenant_id) const {
  std::lock_guard guard(lock_);
  return entries_.contains(tenant_id);
}

void SkillIndexCache::clear() {
  std::lock_guard guard(lock_);
  entries_.clear();
}

// The callback given to with_bearer_for returns an outcome on each of its paths, never a
// RuntimeError, so the `!answered` check at the end covers only failures raised by with_bearer_for
// itself. A missing base URL or token store ends the load before any request.
SkillLoadOutcome RuntimeSkillBackend::load(std::string_view slug) const {
  auto base = runtime::runtime_base_url(context_);
  if (!base || !tokens_) return SkillLoadOutcome::unreachable();
  // Trailing slashes go because the path appended below starts with one: a base ending in "/v1//"
  // becomes "/v1".
  std::string url = *base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  auto answered = runtime::with_bearer_for(
      *tokens_, tenant_id_, [&](const std::string& bearer) -> Expected<SkillLoadOutcome, runtime::RuntimeError> {
        // The slug becomes part of the URL, so it is checked before the request is built. A
        // refused slug counts as Unavailable, not as a service failure.
        if (!auth::runtime_path_segment("skill slug", slug)) return SkillLoadOutcome::unavailable("invalid_slug");
        auto request = runtime::bearer_request("GET", url + "/tenants/me/skills/" + std::string(slug), bearer,
                                               std::nullopt, kSkillRequestSeconds);
        if (!request) return SkillLoadOutcome::unreachable();
        request->body_limit = kSkillReplyLimit;
        auto reply = request->send();
        if (!reply) {
          // A null pointer here means the error carries no HTTP response, so there is no status to
          // translate.
          const runtime::HttpResponse* refused = reply.error().reply();
          if (!refused) return SkillLoadOutcome::unreachable();
          runtime::SkillClientError error = runtime::translate_status_error(refused->status, *refused);
          // Only NotFound says something about the skill itself, and its reason is kept as the
          // code. Any other refused status is reported as Unreachable.
          if (auto* missing = std::get_if<runtime::SkillClientError::NotFound>(&error.value))
            return SkillLoadOutcome::unavailable(missing->reason);
          return SkillLoadOutcome::unreachable();
        }
        // Checked before parsing, since a body stopped at the limit is incomplete.
        if (reply->body_cut) return SkillLoadOutcome::unreachable();
        auto body = read_skill_body_response(reply->body);
        if (!body) return SkillLoadOutcome::unreachable();
        // The body reports the digest of the portfolio it came from. If the cached index has
        // another digest it is out of date and is dropped, so a later reader does not get the old
        // list. This must precede the return, which moves parts out of `body`.
        SkillIndexCache::shared().drop_if_stale(tenant_id_, body->portfolio_sha256);
        return SkillLoadOutcome::found(std::move(body->body), std::move(body->files));
      });
  if (!answered) return SkillLoadOutcome::unreachable();
  return std::move(*answered);
}

// Barring "." also rules out ".." as a slug, and barring both slashes keeps the slug to one folder
// name under skills/.
bool slug_is_well_formed(std::string_view slug) {
  return !slug.empty() && slug.find_first_of("/\\.") == std::string_view::npos;
}

// "skills/pdf-tools" gives "pdf-tools"; "skills/", "skills/a/b", "skills/a/" and "./skills/a" give
// nothing. Only the end needs a white space test, because the exact prefix already rejects a path
// that starts with a space.
std::optional<std::string> slug_from_placement_path(std::string_view path) {
  constexpr std::string_view kPrefix = "skills/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kPrefix.size());
  if (!rest.empty() && (std::isspace(static_cast<unsigned char>(rest.back())) != 0)) return std::nullopt;
  if (!slug_is_well_formed(rest)) return std::nullopt;
  return std::string(rest);
}

std::string list_capped(const std::vector<std::string>& items) {
  std::string out;
  // With 23 items the first 20 are joined and ", + 3 more" follows; with exactly 20 there is no
  // suffix.
  const std::size_t shown = std::min<std::size_t>(items.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  if (items.size() > 20) out += ", + " + std::to_string(items.size() - 20) + " more";
  return out;
}

// Collects phrases in a fixed order: tools, then paths, then slash commands in text order.
// format_outcome shows only the first few, so this order decides which ones the model sees.
std::vector<std::string> foreign_references(std::string_view text, std::string_view slug) {
  std::string_view scanned = text;
  // The search starts at 3 to pass the opening dashes, and `end + 4` skips the newline and three
  // dashes of the closing line. Without a closing line the whole text is scanned.
  if (scanned.starts_with("---")) {
    std::size_t end = scanned.find("\n---", 3);
    if (end != std::string_view::npos) scanned = scanned.substr(end + 4);
  }
  std::vector<std::string> out;
  // Drops repeats by the finished phrase, so "Task tool" and "Task(" together add "the Task tool"
  // once.
  auto add = [&](std::string phrase) {
    if (std::find(out.begin(), out.end(), phrase) == out.end()) out.push_back(std::move(phrase));
  };
  static constexpr std::pair<std::string_view, std::string_view> kTools[] = {
      {"TodoWrite", "TodoWrite"},         {"WebFetch", "WebFetch"},         {"WebSearch", "WebSearch"},
      {"NotebookEdit", "NotebookEdit"},   {"AskUserQuestion", "AskUserQuestion"},
      {"SlashCommand", "SlashCommand"},   {"Task tool", "Task"},            {"Agent tool", "Agent"},
      {"Task(", "Task"},                  {"subagent_type", "subagent_type"}, {"@agent-", "@agent"}};
  // Plain case-sensitive substring matches: the left string is searched for, the right one is
  // shown.
  for (const auto& [looked_for, shown] : kTools)
    if (scanned.find(looked_for) != std::string_view::npos) add("the " + std::string(shown) + " tool");
  static constexpr std::string_view kPaths[] = {"$CLAUDE_SKILL_DIR", "${CLAUDE_SKILL_DIR}", "CLAUDE_PLUGIN_ROOT",
                                                "~/.claude/skills",  ".claude/skills/",     "$SKILL_DIR"};
  for (std::string_view path : kPaths)
    if (scanned.find(path) != std::string_view::npos) add("the " + std::string(path) + " path");
  // Finds slash commands that follow a trigger word. In "Run `/deploy-app`" the slash is at 5 and
  // `end` stops at 16; `back` steps over the backtick and the space to 3, the word read there is
  // "run", and "the /deploy-app command" is added.
  for (std::size_t slash = scanned.find('/'); slash != std::string_view::npos; slash = scanned.find('/', slash + 1)) {
    std::size_t end = slash + 1;
    while (end < scanned.size() && is_command_char(scanned[end])) ++end;
    // Names under two characters are ignored, and a further "/" right after the name marks a file
    // path such as "/usr/bin" rather than a command.
    if (end - slash - 1 < 2 || (end < scanned.size() && scanned[end] == '/')) continue;
    // Steps back over spacing, quotes, opening brackets, "*" and ":" so that markup between the
    // verb and the command does not hide the verb.
    std::size_t back = slash;
    while (back > 0 && std::string_view(" \t`\"'([*:").find(scanned[back - 1]) != std::string_view::npos) --back;
    if (back == 0 || !is_ascii_alnum(scanned[back - 1])) continue;
    std::size_t word_start = back;
    while (word_start > 0 && is_ascii_alnum(scanned[word_start - 1])) --word_start;
    std::string word(scanned.substr(word_start, back - word_start));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!is_trigger_word(word)) continue;
    std::string command(scanned.substr(slash, end - slash));
    // The skill's own slash command is not foreign, since it names the skill being loaded.
    if (command == "/" + std::string(slug)) continue;
    add("the " + command + " command");
  }
  return out;
}

// The order of steps matters. The folder is substituted before the size check, so the limit
// applies to the expanded text; references are searched in the text after any cut; notices are
// appended last, so the cut cannot remove them and they may take the reply past kSkillBodyLimit.
std::string format_outcome(const SkillLoadOutcome& outcome, std::string_view slug, const std::filesystem::path& root) {
  switch (outcome.kind) {
    case SkillLoadOutcome::Kind::Unavailable: return "This skill isn't available for direct use yet.";
    case SkillLoadOutcome::Kind::Unreachable: return "The skill service is unreachable right now.";
    case SkillLoadOutcome::Kind::Found: break;
  }
  const std::string folder = skill_folder(root, slug);
  std::string text = outcome.body;
  replace_all(text, "{SKILL_DIR}", folder);
  // A text of 97,504 bytes is kept whole, while one of 97,505 is cut to at most 97,344. The 160
  // bytes between the two constants leave room for the truncation note. The note prints the real
  // size of the cut, which may be below kSkillBodyCut.
  if (text.size() > kSkillBodyLimit) {
    std::string cut(text::truncate_utf8_bytes(text, kSkillBodyCut));
    text = cut + "\n\n[truncated: skill body exceeds " + std::to_string(kSkillBodyLimit) + " bytes; showing the first " +
           std::to_string(cut.size()) + " bytes]";
  }
  std::vector<std::string> references = foreign_references(text, slug);
  std::string out = text;
  if (!outcome.files.empty()) {
    std::vector<std::string> paths;
    for (const runtime::SkillFileWire& file : outcome.files) paths.push_back(file.path);
    const std::string placement = "skills/" + std::string(slug);
    // Uses the parser of place_skill_files, so the model is told to make the call only when that
    // tool would accept the path. A slug containing "." gets the refusal notice instead.
    if (slug_from_placement_path(placement)) {
      out += "\n\n[This skill has " + std::to_string(outcome.files.size()) +
             " companion file(s), not in the workspace yet: " + list_capped(paths) +
             ". To use them, call place_skill_files with {\"path\": \"" + placement + "\"}. It writes them to " + folder +
             " and asks for the same consent as any file write.]";
    } else {
      out += "\n\n[" + std::to_string(outcome.files.size()) +
             " companion file(s) cannot be placed for this skill: malformed slug refused]";
    }
  }
  if (!references.empty()) {
    std::string listed;
    // Names at most six references: with eight, six are listed and ", and 2 more" follows.
    for (std::size_t i = 0; i < std::min<std::size_t>(references.size(), 6); ++i) {
      if (i > 0) listed += ", ";
      listed += references[i];
    }
    if (references.size() > 6) listed += ", and " + std::to_string(references.size() - 6) + " more";
    out += "\n\n[This skill was written for a different tool. It refers to " + listed +
           " — none of which exist here. Follow its METHOD, and use your own tools (read_file, write_file, edit_file, "
           "list_dir, glob, grep, bash, recall) for the steps. Do not try to invoke those names. If a step genuinely "
           "depends on one, say so instead of substituting something that only looks equivalent.]";
  }
  return out;
}

ToolSpec LoadSkill::spec() const {
  return {"load_skill",
          "Fetch the full instructions for one skill from the connected brain's skill portfolio, by its slug. Use this "
          "to load ANY skill named in the \"Skills available\" section of your instructions, or a slug the user names "
          "directly, BEFORE acting on a task that matches it: the index only gives you a one-line description, this "
          "returns the complete instructions. It never writes files: when a skill has companion files it lists them, "
          "and place_skill_files puts them in the workspace.",
          R"({"slug": "the skill's slug, from the skills index"})", ToolRisk::ReadOnly, false};
}

// A skill that cannot be loaded is still an outcome with readable text, and the second argument of
// `of` is then true. A ToolError arises here only from a missing or unusable slug field.
Expected<ToolOutcome, ToolError> LoadSkill::run_detailed(const Json& input, const ToolContext& context) const {
  std::string slug = TRY(str_field(input, "slug"));
  SkillLoadOutcome outcome = backend_->load(slug);
  return ToolOutcome::of(format_outcome(outcome, slug, context.root()), outcome.kind != SkillLoadOutcome::Kind::Found);
}

ToolSpec PlaceSkillFiles::spec() const {
  return {"place_skill_files",
          "Put one skill's companion files (the reference docs and scripts load_skill lists for it) into the workspace "
          "at skills/<slug>/. Call it only after load_skill says the skill has companion files. It writes files, so it "
          "asks for the same consent as any file write.",
          R"({"path": "skills/<slug>, exactly as load_skill gave it"})", ToolRisk::Write, true};
}

namespace {

// A companion file's own path: relative, no "\" or control character, no empty or dot-led part.
bool confined_skill_path(std::string_view path) {
  // Runs on paths that come from the runtime's reply, before they are joined to a workspace
  // folder.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
  // A NUL would cut the name the file is created under; other control characters forge lines.
  if (documents::holds_control_character(path)) return false;
  std::size_t start = 0;
  // `<=` lets the loop see the empty part after a trailing slash: for "docs/" `start` reaches 5,
  // the size, and the empty part is refused. For "docs/a.md" `start` ends at 10, past the size of
  // 9, and the loop stops.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // The leading-dot test covers "." and ".." as well as names such as ".git".
    if (part.empty() || part.front() == '.') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Handles each file on its own: a refusal is noted with its reason and the loop goes on, so files
// already written stay in place when a later one fails. The skill is fetched anew, so the files
// come from this load and not from an earlier load_skill.
Expected<ToolOutcome, ToolError> PlaceSkillFiles::run_detailed(const Json& input, const ToolContext& context) const {
  std::string path = TRY(str_field(input, "path"));
  std::optional<std::string> slug = slug_from_placement_path(path);
  if (!slug)
    return std::unexpected(ToolError::bad_input(
        "`path` must be exactly skills/<slug> for one skill, as load_skill gave it; got `" + path + "`"));
  SkillLoadOutcome outcome = backend_->load(*slug);
  if (outcome.kind != SkillLoadOutcome::Kind::Found) return ToolOutcome::of(format_outcome(outcome, *slug, context.root()), true);
  if (outcome.files.empty())
    return ToolOutcome::of("`" + *slug + "` has no companion files, so there is nothing to place.", false);

  std::vector<std::string> placed, refused;
  // The skill's folder is created once, before the loop. If that fails, each file is reported as
  // refused with the same reason and nothing is written.
  auto folder = create_dir_confined(context, "skills/" + *slug);
  if (!folder) {
    for (const runtime::SkillFileWire& file : outcome.files)
      refused.push_back(file.path + " (skills/" + *slug + " unavailable: " + folder.error().display() + ")");
  } else {
    const std::string folder_text = text::repair_utf8(folder->native());
    // The workspace-relative form of the folder that was really created; prior_text below is given
    // paths in this form.
    const std::filesystem::path folder_below = folder->lexically_relative(context.root());
    for (const runtime::SkillFileWire& file : outcome.files) {
      if (!confined_skill_path(file.path)) {
        refused.push_back(file.path + " (unconfined path refused)");
        continue;
      }
      // The digest is compared with the content as received, so this must come before {SKILL_DIR}
      // is replaced, which changes the bytes.
      if (text::sha256_hex(file.content) != file.content_sha256) {
        refused.push_back(file.path + " (content hash mismatch)");
        continue;
      }
      std::string content = file.content;
      replace_all(content, "{SKILL_DIR}", folder_text);
      // For "docs/guide.md" this creates skills/<slug>/docs first. A path without a slash needs
      // only the folder made above.
      std::size_t last_slash = file.path.rfind('/');
      if (last_slash != std::string::npos) {
        auto made = create_dir_confined(context, "skills/" + *slug + "/" + file.path.substr(0, last_slash));
        if (!made) {
          refused.push_back(file.path + " (" + made.error().display() + ")");
          continue;
        }
      }
      ResolvedTarget target;
      target.below_root = folder_below / file.path;
      target.canonical = *folder / file.path;
      target.candidate = target.canonical;
      // The old text must be read before replace_file overwrites it, because the change record
      // needs it. When the prior state is Unknown the file is left alone, as its old content could
      // not be restored.
      PriorText prior = prior_text(context, target.below_root);
      if (prior.kind == PriorText::Kind::Unknown) {
        refused.push_back(file.path + " (left untouched: an existing file undo could not put back)");
        continue;
      }
      auto written = replace_file(context, target, content);
      if (!written) {
        refused.push_back(file.path + " (" + written.error().display() + ")");
        continue;
      }
      // Recorded only after the write succeeded, so the change log holds no edit that did not
      // happen. `content` is moved here because this is its last use.
      context.ws().record_change("skills/" + *slug + "/" + file.path,
                                 prior.kind == PriorText::Kind::Known ? std::optional<std::string>(std::move(prior.text))
                                                                      : std::nullopt,
                                 std::move(content));
      placed.push_back(file.path);
    }
  }
  // Both notices can appear in one reply, placed files first, separated by a blank line.
  std::vector<std::string> parts;
  if (!placed.empty())
    parts.push_back("[" + std::to_string(placed.size()) + " companion file(s) for this skill are on disk at " +
                    skill_folder(context.root(), *slug) + " — read or run them from there: " + list_capped(placed) + "]");
  if (!refused.empty())
    parts.push_back("[" + std::to_string(refused.size()) + " companion file(s) could NOT be materialized: " +
                    list_capped(refused) + "]");
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += "\n\n";
    out += part;
  }
  // A single refused file sets the flag, even when other files were placed.
  return ToolOutcome::of(std::move(out), !refused.empty());
}

}  // namespace velmoria::agent
