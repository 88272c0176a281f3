// The redaction table shared by everything that keeps text a member might hand to someone else:
// the application log and the local audit log. Known secret shapes become "[redacted]", also when
// spelt otherwise (JSON escapes, percent-encoding, HTML entities, compatibility forms, however
// many times over): such a text is judged in its plain form and the spelling the member sees is
// masked. A rule masks the secret only, never the words around it, so the member still reads
// which command ran. Every reading takes time linear in the text. The rules: core/text/redact/;
// beside its table, a catalogue of programs and their secret options (program_options), key
// material judged by what it decodes to (key_material) and a random value handed over by a name
// nothing else knows, by its entropy (random_values).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmoria::text {

// What redact() answers when a rule the text needs failed to compile: nothing of the text.
inline constexpr std::string_view kUnredactable = "[redacted]";

// What a text is, where its caller knows it. Unknown, a NAME=value's words run as an environment
// file or a configuration line runs them; in a shell's command line the shell ends the value (an
// unquoted blank ends it, quotes and a continued line go on with it, a quoted word is one value),
// and a here-document's body is read as the file it writes. In either, a sed or perl
// substitution's parts and what printf and echo write are read as text of their own.
enum class TextSyntax { unknown, shell_command };

// The redaction rules of the process, each compiled when a text first needs it. Callers still
// treat a null table as one that keeps nothing, though the table is never null now.
class Redactor {
 public:
  static const Redactor* shared();
  // For the member's data and our own words (a stored row, an agent's input): every rule in
  // order, each a replace-all over the previous rule's output, taking only what is a secret by its
  // own shape or by the name it is given (DB_PASS=..., curl -u ann:..., &sig=...): after a name
  // that surely means a secret (password, client_secret, api_key) any literal, a plain word too;
  // after one that may (key, token), only a value that reads as random. A path, a file name, a
  // URL, a hash, an id, a reference ($VAR), an expression, a type, code or a command's words stay.
  // kUnredactable when a rule the text needs failed to compile.
  std::string redact(std::string_view text, TextSyntax syntax = TextSyntax::unknown) const;
  // For what a provider or a program sent back (a failure's body, a refusal's words) and the log
  // lines that may quote it: besides, the generic secret-key prefix from six characters, a value
  // named like a secret after a colon, and a run of base64 that reads as an encoded secret.
  std::string redact_returned(std::string_view text) const;

  struct Rules;
  explicit Redactor(std::unique_ptr<Rules> rules);
  ~Redactor();

 private:
  std::unique_ptr<Rules> rules_;
};

}  // namespace velmoria::text
