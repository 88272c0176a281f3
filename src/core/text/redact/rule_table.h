// The redaction table: each rule's pattern, which texts it reads, the needles that must be in a
// text for it to search at all, and how a match is judged.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "core/text/redact.h"
#include "core/text/redact/needles.h"

namespace velmoria::text::redaction {

// Which texts a rule reads: every text, the member's data and our own words only, or only what a
// provider or a program sent back.
enum class Reach { every, kept, returned };

// How a text is read: which rules reach it, and what its caller knows of its syntax.
struct Reading {
  Reach reach = Reach::kept;
  TextSyntax syntax = TextSyntax::unknown;
};

// How a match becomes the spans it masks (see judges.h).
enum class Judge {
  secret_group,        // the first of the secret groups that took part
  token_shape,         // the same, carried on over a line break inside the token
  generic_key,         // the generic secret-key prefix: a file's name stays
  generic_key_words,   // the same, and one whose characters read as words stays too
  header_argument,     // a credential header handed to a program (-H '...'): its whole value
  authorization,       // a credential header's value when it reads as a credential
  bearer_word,         // a credential after the scheme's name written as a header writes it
  api_key_header,      // an API-key header's value
  cookie,              // a cookie header's value
  url_password,        // a URL's password
  curl_password,       // a password after a user name given to curl
  program_password,    // the password option of a program that takes one (mysql -p..., sshpass -p)
  element,             // a secret's name as an XML element around its value
  quoted,              // a secret's name and a quoted value
  array,               // a secret's name and a list of quoted values
  escaped,             // a secret's name and a value quoted with escaped quotes
  plain,               // a secret's name, "=" and a value
  flag,                // --secret-name and a value
  pair,                // a list's pair of a secret's name and its value (name: ..., value: ...)
  colon,               // a secret's name, ":" and an unquoted value
  block,               // a secret's name and a YAML block scalar: the lines indented under it
};

struct RuleText {
  const char* pattern;
  Judge judge;
  // The groups that hold the secret, for the judges that take a group (0 is the whole match);
  // for the others, the group of the name and the group of the value.
  std::array<int, 2> groups;
  // Every match contains at least one of these texts, so a line without any of them skips the
  // rule. Case-insensitive rules list them in lower case and are checked against the line folded
  // as the rule's matching folds it (see folded_lower: U+212A counts as k, U+017F as s).
  bool case_insensitive;
  std::array<std::string_view, 28> needles;  // unused places stay empty
  Reach reach = Reach::every;
  // Read also where a line break, a continuation or a string join broke the text: a key of a
  // known shape broken before its shortest length is one key.
  bool across_breaks = false;
};

std::span<const RuleText> rule_texts();

}  // namespace velmoria::text::redaction

namespace velmoria::text {

struct Redactor::Rules {
  // A rule is compiled by the first text that holds one of its needles: most lines hold none of
  // most rules' needles, and all of them compiled at once were most of a short script's own work.
  struct Rule {
    const redaction::RuleText* text = nullptr;
    std::vector<redaction::Needle> needles;
    mutable std::once_flag once;
    mutable std::unique_ptr<RE2> re;  // null until compiled, and when it failed to compile

    const RE2* compiled() const;
  };
  std::vector<Rule> rules;
  // The needles of the rules that read across breaks: the starts of the keys a break may split.
  std::vector<std::string_view> across_breaks_needles;

  Rules();
};

}  // namespace velmoria::text
