// The redaction table shared by everything that keeps text a member might hand to someone else:
// the application log and the local audit log. Known secret shapes become "[redacted]".
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmoria::text {

// The eight redaction rules, compiled once for the process. Null when any pattern failed to
// compile: then callers write nothing rather than unredacted text.
class Redactor {
 public:
  static const Redactor* shared();
  // Every rule in order, each a replace-all over the previous rule's output.
  std::string redact(std::string_view text) const;

  struct Rules;
  explicit Redactor(std::unique_ptr<Rules> rules);
  ~Redactor();

 private:
  std::unique_ptr<Rules> rules_;
};

}  // namespace velmoria::text
