#include "core/text/redact/program_options.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/text/redact/char_kinds.h"
#include "core/text/utf8.h"
#include "core/text/redact/values.h"

namespace velmoria::text::redaction {

namespace {

// How a row's program is given its secret.
enum class Take {
  option,          // -p X, --password X, --password=X; a short option glued too (-pX)
  apart,           // -p X, --password=X: never glued, the letter opens other options too
  glued,           // -pX only: a blank after the letter asks instead
  prefixed,        // the option's value after the row's prefix (openssl's pass:)
  word_after,      // a word after the subcommand, past `skip` words (poetry's http-basic.NAME USER PASSWORD)
  standard_input,  // read on standard input: echo's or printf's words piped in, a here-string
  input_pairs,     // the same, each line a user and its password after a colon
};

struct Row {
  std::string_view programs;    // the program's names, blank-separated
  std::string_view subcommand;  // words that come in this order before the secret; "*" ends a word's start
  std::string_view options;     // the option's spellings, blank-separated; for standard input, a word that
                                // must be among the command's (docker's "-"), or nothing
  Take take;
  std::string_view manual;      // where the row comes from
  std::string_view prefix = {};
  int skip = 0;
};

// Each row as the program's own manual or reference gives the option.
constexpr Row kRows[] = {
    {"podman buildah skopeo", "login", "-p --password", Take::apart, "podman-login(1), buildah-login(1), skopeo-login(1)"},
    {"az", "login", "-p --password", Take::apart, "az login (Azure CLI reference)"},
    {"az", "keyvault secret set", "--value", Take::apart, "az keyvault secret set (Azure CLI reference)"},
    {"aws", "ssm put-parameter", "--value", Take::apart, "aws ssm put-parameter (AWS CLI command reference)"},
    {"aws", "secretsmanager", "--secret-string", Take::apart,
     "aws secretsmanager create-secret, put-secret-value, update-secret (AWS CLI command reference)"},
    {"gh", "secret set", "-b --body", Take::option, "gh secret set (GitHub CLI manual)"},
    {"gh", "secret set", "", Take::standard_input, "gh secret set: \"the value is read from standard input\""},
    {"wrangler", "secret put", "", Take::standard_input, "wrangler secret put (Cloudflare Workers docs)"},
    {"docker", "secret create", "-", Take::standard_input, "docker secret create (\"-\" reads standard input)"},
    {"gcloud", "secrets", "--data-file=-", Take::standard_input, "gcloud secrets versions add, create (--data-file=-)"},
    {"mysqladmin mariadb-admin", "password", "", Take::word_after, "mysqladmin(1): password new_password"},
    {"sqlcmd", "", "-P", Take::apart, "sqlcmd utility (-P password)"},
    {"mongo mongosh mongodump mongorestore mongoimport mongoexport mongostat mongotop", "", "-p --password", Take::apart,
     "mongosh and the MongoDB database tools (--password)"},
    {"ldapsearch ldapadd ldapmodify ldapdelete ldapmodrdn ldapcompare ldapwhoami ldappasswd ldapexop", "", "-w",
     Take::apart, "ldapsearch(1) and the OpenLDAP clients (-w passwd)"},
    {"ldappasswd", "", "-a -s", Take::apart, "ldappasswd(1): -a oldPasswd, -s newPasswd"},
    {"ssh-keygen", "", "-N -P", Take::apart, "ssh-keygen(1): -N new_passphrase, -P passphrase"},
    {"keytool", "", "-storepass -keypass -srcstorepass -deststorepass -srckeypass -destkeypass -new", Take::apart,
     "keytool (JDK tools reference)"},
    {"openssl", "", "-password -passin -passout -pass", Take::prefixed, "openssl-passphrase-options(1): pass:password",
     "pass:"},
    {"openssl", "enc", "-k", Take::apart, "openssl-enc(1): -k password"},
    {"7z 7za 7zr 7zz", "", "-p", Take::glued, "7-Zip command line: switch -p{Password}"},
    {"chpasswd", "", "", Take::input_pairs, "chpasswd(8): user_name:password on standard input"},
    {"twine", "upload", "-p --password", Take::apart, "twine upload --help"},
    {"poetry", "config http-basic.*", "", Take::word_after, "Poetry: config http-basic.NAME USERNAME PASSWORD", {}, 1},
    {"poetry", "config pypi-token.*", "", Take::word_after, "Poetry: config pypi-token.NAME TOKEN"},
    {"composer", "config http-basic.*", "", Take::word_after, "Composer: config http-basic.HOST USERNAME PASSWORD", {}, 1},
    {"composer", "config bearer.*", "", Take::word_after, "Composer: config bearer.HOST TOKEN"},
    {"composer", "config github-oauth.*", "", Take::word_after, "Composer: config github-oauth.HOST TOKEN"},
    {"composer", "config gitlab-token.*", "", Take::word_after, "Composer: config gitlab-token.HOST TOKEN"},
    {"redis-server", "", "--requirepass --masterauth", Take::apart, "redis.conf: requirepass, masterauth"},
    {"ngrok", "config add-authtoken", "", Take::word_after, "ngrok config add-authtoken TOKEN"},
    {"ngrok", "authtoken", "", Take::word_after, "ngrok (v2) authtoken TOKEN"},
    {"ngrok", "", "--authtoken", Take::apart, "ngrok --authtoken"},
};

// Every program a row names: most commands run none of them, and are passed over at one look-up.
bool has_rows(std::string_view program) {
  static const std::unordered_set<std::string_view> programs = [] {
    std::unordered_set<std::string_view> all;
    for (const Row& row : kRows)
      for (std::size_t at = 0; at < row.programs.size();) {
        std::size_t end = row.programs.find(' ', at);
        if (end == std::string_view::npos) end = row.programs.size();
        all.insert(row.programs.substr(at, end - at));
        at = end + 1;
      }
    return all;
  }();
  return programs.contains(program);
}

enum class WordKind { plain, redirected, here_string };

struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;
  WordKind kind = WordKind::plain;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_a_word(char c) { return is_blank(c) || c == '\n' || std::string_view(";&|()<>`").find(c) != std::string_view::npos; }

// Whether `word` is one of the blank-separated words of `list`.
bool listed(std::string_view list, std::string_view word) {
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(at, end - at) == word) return true;
    at = end + 1;
  }
  return false;
}

// The partner of the quote at `at` on its line (a double quote's escapes skipped), or npos.
std::size_t closing_quote(std::string_view text, std::size_t at) {
  const char quote = text[at];
  for (std::size_t k = at + 1; k < text.size() && text[k] != '\n'; ++k) {
    if (quote == '"' && text[k] == '\\') {
      ++k;
      continue;
    }
    if (text[k] == quote) return k;
  }
  return std::string_view::npos;
}

// A word's value: inside its quotes when one quoted string is the whole of it.
Span inside_quotes(std::string_view text, Span word) {
  if (word.end - word.begin >= 2 && (text[word.begin] == '\'' || text[word.begin] == '"') &&
      closing_quote(text, word.begin) == word.end - 1)
    return {word.begin + 1, word.end - 1};
  return word;
}

// What a manual or a help text writes in place of a value: a type or a placeholder in capitals.
bool is_placeholder(std::string_view value) {
  static constexpr std::string_view kTypes[] = {"string", "str",    "text",   "value",      "int",    "file",  "path",
                                                "passwd", "password", "pass", "passphrase", "secret", "token", "pw"};
  for (std::string_view type : kTypes)
    if (value == type) return true;
  return std::all_of(value.begin(), value.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; });
}

class Command {
 public:
  Command(std::string_view text, const std::vector<Word>& words, const std::vector<Word>* piped, std::vector<Span>& spans)
      : text_(text), words_(words), piped_(piped), spans_(spans) {}

  void judge() {
    std::size_t at = program_at(words_, 0);
    if (at >= words_.size()) return;
    std::string_view program = base_name(word(at));
    std::size_t first = at + 1;
    if ((program == "python" || program == "python3") && first + 1 < words_.size() && word(first) == "-m") {
      program = word(first + 1);
      first += 2;
    }
    if (!has_rows(program)) return;
    for (const Row& row : kRows)
      if (listed(row.programs, program)) apply(row, first);
  }

 private:
  std::string_view word(std::size_t i) const { return text_.substr(words_[i].begin, words_[i].end - words_[i].begin); }
  static std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }
  static bool is_assignment(std::string_view w) {
    const std::size_t eq = w.find('=');
    return eq != std::string_view::npos && eq > 0 &&
           std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
             return class_of(c) != CharClass::other || c == '_';
           });
  }

  // The program's word after assignments and the words that run another command (sudo -u ann,
  // env, time, npx).
  std::size_t program_at(const std::vector<Word>& words, std::size_t at) const {
    auto text_of = [&](std::size_t i) { return text_.substr(words[i].begin, words[i].end - words[i].begin); };
    while (at < words.size()) {
      const std::string_view w = text_of(at);
      if (words[at].kind != WordKind::plain || is_assignment(w)) {
        ++at;
        continue;
      }
      static constexpr std::string_view kRunners[] = {"sudo", "doas", "env",  "time", "nohup", "exec", "command", "nice",
                                                      "npx",  "bunx", "pnpx", "builtin", "{", "!", "then", "do", "else"};
      if (std::find(std::begin(kRunners), std::end(kRunners), w) == std::end(kRunners)) break;
      for (++at; at < words.size() && (text_of(at).starts_with('-') || (w == "env" && is_assignment(text_of(at))));) {
        const std::string_view option = text_of(at++);
        if ((w == "sudo" || w == "doas") && listed("-u -g -C -h -p -U", option)) ++at;
      }
    }
    return at;
  }

  // Whether the subcommand's words come in order from `first`; where the words after it start.
  std::optional<std::size_t> after_subcommand(std::string_view subcommand, std::size_t first) const {
    std::size_t at = first;
    for (std::size_t from = 0; from < subcommand.size();) {
      std::size_t end = subcommand.find(' ', from);
      if (end == std::string_view::npos) end = subcommand.size();
      std::string_view wanted = subcommand.substr(from, end - from);
      from = end + 1;
      const bool prefix = wanted.ends_with('*');
      if (prefix) wanted.remove_suffix(1);
      while (at < words_.size() && !(prefix ? word(at).starts_with(wanted) : word(at) == wanted)) ++at;
      if (at == words_.size()) return std::nullopt;
      ++at;
    }
    return at;
  }

  void mask(Span value, std::string_view prefix = {}) {
    value = inside_quotes(text_, value);
    if (!prefix.empty()) {
      if (!text_.substr(value.begin, value.end - value.begin).starts_with(prefix)) return;
      value.begin += prefix.size();
      value = inside_quotes(text_, value);
    }
    const std::string_view v = text_.substr(value.begin, value.end - value.begin);
    // A byte no character is made of stops every pattern of the table too: masked here, the text
    // would read otherwise the next time (an armoured block around it would match then).
    if (v.empty() || v == "-" || is_reference(v) || v.find("[redacted]") != std::string_view::npos || is_placeholder(v) ||
        !text::is_valid_utf8(v))
      return;
    if (std::none_of(v.begin(), v.end(), [](char c) { return class_of(c) != CharClass::other || (c & 0x80); })) return;
    spans_.push_back(value);
  }

  void take_option(const Row& row, std::size_t from) {
    for (std::size_t k = from; k < words_.size(); ++k) {
      if (words_[k].kind != WordKind::plain) continue;
      const std::string_view w = word(k);
      for (std::size_t at = 0; at < row.options.size();) {
        std::size_t end = row.options.find(' ', at);
        if (end == std::string_view::npos) end = row.options.size();
        const std::string_view option = row.options.substr(at, end - at);
        at = end + 1;
        const bool has_next = k + 1 < words_.size() && words_[k + 1].kind == WordKind::plain;
        if (w == option && row.take != Take::glued) {
          if (has_next && (row.take == Take::prefixed || !word(k + 1).starts_with('-') || word(k + 1).size() == 1))
            mask({words_[k + 1].begin, words_[k + 1].end}, row.prefix);
          ++k;
          break;
        }
        if (option.starts_with("--") && w.size() > option.size() && w.starts_with(option) && w[option.size()] == '=') {
          mask({words_[k].begin + option.size() + 1, words_[k].end}, row.prefix);
          break;
        }
        const bool short_option = option.size() == 2;
        if (short_option && (row.take == Take::option || row.take == Take::glued) && w.size() > 2 && w.starts_with(option)) {
          mask({words_[k].begin + 2, words_[k].end});
          break;
        }
      }
    }
  }

  void take_word_after(const Row& row, std::size_t from) {
    int skip = row.skip;
    for (std::size_t k = from; k < words_.size(); ++k) {
      if (words_[k].kind != WordKind::plain || word(k).starts_with('-')) continue;
      if (skip-- > 0) continue;
      mask({words_[k].begin, words_[k].end});
      return;
    }
  }

  // echo's words, printf's format or the words its %s takes, piped into the command; a here-string.
  void take_standard_input(const Row& row, std::size_t from) {
    if (!row.options.empty()) {
      bool given = false;
      for (std::size_t k = from; k < words_.size() && !given; ++k)
        given = word(k) == row.options || (k > 0 && row.options.ends_with("=-") &&
                                           word(k) == "-" && word(k - 1) == row.options.substr(0, row.options.size() - 2));
      if (!given) return;
    }
    const bool pairs = row.take == Take::input_pairs;
    auto take = [&](Span value) {
      if (!pairs) return mask(value);
      value = inside_quotes(text_, value);
      const std::string_view v = text_.substr(value.begin, value.end - value.begin);
      const std::size_t colon = v.find(':');
      if (colon != std::string_view::npos) mask({value.begin + colon + 1, value.end});
    };
    for (const Word& w : words_)
      if (w.kind == WordKind::here_string) take({w.begin, w.end});
    if (!piped_ || piped_->empty()) return;
    const std::vector<Word>& piped = *piped_;
    const std::size_t at = program_at(piped, 0);
    if (at >= piped.size()) return;
    auto text_of = [&](std::size_t i) { return text_.substr(piped[i].begin, piped[i].end - piped[i].begin); };
    const std::string_view program = base_name(text_of(at));
    if (program != "echo" && program != "printf") return;
    std::size_t k = at + 1;
    while (k < piped.size() && text_of(k).starts_with('-') && text_of(k).size() > 1) ++k;
    if (program == "printf" && k < piped.size()) {
      const std::string_view format = text_of(k);
      if (format.find('%') == std::string_view::npos) return take({piped[k].begin, piped[k].end});
      ++k;
    }
    for (; k < piped.size(); ++k)
      if (piped[k].kind == WordKind::plain) take({piped[k].begin, piped[k].end});
  }

  void apply(const Row& row, std::size_t first) {
    const std::optional<std::size_t> from = after_subcommand(row.subcommand, first);
    if (!from) return;
    switch (row.take) {
      case Take::option:
      case Take::apart:
      case Take::glued:
      case Take::prefixed: return take_option(row, *from);
      case Take::word_after: return take_word_after(row, *from);
      case Take::standard_input:
      case Take::input_pairs: return take_standard_input(row, *from);
    }
  }

  std::string_view text_;
  const std::vector<Word>& words_;
  const std::vector<Word>* piped_;
  std::vector<Span>& spans_;
};

}  // namespace

void find_program_secrets(std::string_view text, std::vector<Span>& spans) {
  std::vector<Span> found;
  std::vector<Word> words;
  std::vector<Word> piped;
  bool has_piped = false;
  const auto end_command = [&](bool pipe) {
    if (!words.empty()) Command(text, words, has_piped ? &piped : nullptr, found).judge();
    if (pipe) piped.swap(words);
    has_piped = pipe;
    words.clear();
  };
  WordKind next = WordKind::plain;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (is_blank(c)) {
      ++i;
    } else if (c == '\\' && i + 1 < n && text[i + 1] == '\n') {
      i += 2;
    } else if (c == '\n') {
      end_command(false);
      ++i;
    } else if (c == '|') {
      const bool pipe = !(i + 1 < n && text[i + 1] == '|');
      i += pipe && !(i + 1 < n && text[i + 1] == '&') ? 1 : 2;
      end_command(pipe);
    } else if (c == ';' || c == '&' || c == '(' || c == ')' || c == '`' || (c == '$' && i + 1 < n && text[i + 1] == '(')) {
      end_command(false);
      i += c == '$' ? 2 : 1;
    } else if (c == '<' || c == '>') {
      std::size_t run = i;
      while (run < n && (text[run] == '<' || text[run] == '>' || text[run] == '&')) ++run;
      next = text.substr(i, run - i) == "<<<" ? WordKind::here_string : WordKind::redirected;
      i = run;
    } else if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
    } else {
      const std::size_t begin = i;
      while (i < n && !ends_a_word(text[i])) {
        if (text[i] == '\\') {
          i = std::min(i + 2, n);
        } else if (text[i] == '\'' || text[i] == '"') {
          const std::size_t close = closing_quote(text, i);
          i = close == std::string_view::npos ? i + 1 : close + 1;
        } else if (text[i] == '$' && i + 1 < n && text[i + 1] == '(') {
          break;
        } else {
          ++i;
        }
      }
      words.push_back({begin, i, next});
      next = WordKind::plain;
    }
  }
  end_command(false);
  if (found.empty()) return;
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::size_t last_end = 0;
  for (const Span& span : found) {
    if (span.begin < last_end || span.end <= span.begin) continue;
    spans.push_back(span);
    last_end = span.end;
  }
}

}  // namespace velmoria::text::redaction
