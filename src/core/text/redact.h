// The redaction table shared by everything that keeps text a member might hand to someone else:
// the application log and the local audit log. Known secret shapes become "[redacted]".
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmoria::text {

// What redact() answers when a rule the text needs failed to compile: nothing of the text.
inline constexpr std::string_view kUnredactable = "[redacted]";

// The eight redaction rules of the process, each compiled when a text first needs it. Callers
// still treat a null table as one that keeps nothing, though the table is never null now.
class Redactor {
 public:
  static const Redactor* shared();
  // Every rule in order, each a replace-all over the previous rule's output; kUnredactable when a
  // rule the text needs failed to compile.
  std::string redact(std::string_view text) const;

  struct Rules;
  explicit Redactor(std::unique_ptr<Rules> rules);
  ~Redactor();

 private:
  std::unique_ptr<Rules> rules_;
};

}  // namespace velmoria::text
