// A ZIP package opened from bytes with libzip's consistency check, read one part at a time within
// inflated-size budgets, and each XML part parsed with a depth limit.
#pragma once

#include <zip.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "doc_reader/markdown_out.h"

namespace velmoria::doc_reader {

inline constexpr std::uint64_t kMaxPartBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxInflatedBytes = 256ull << 20;
inline constexpr std::int64_t kMaxEntries = 100'000;

class ZipParts {
 public:
  static Expected<ZipParts, Refusal> open(std::string_view bytes);
  // The part's bytes; none when the package has no such part.
  Expected<std::optional<std::string>, Refusal> read(std::string_view name);
  // The part parsed as XML; none when missing.
  Expected<std::optional<pugi::xml_document>, Refusal> xml(std::string_view name);

 private:
  struct Closer {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, Closer> zip_;
  std::uint64_t inflated_ = 0;
};

Expected<pugi::xml_document, Refusal> parse_xml(std::string_view text);

// The part a relationship target names, relative to the part that holds the relationships.
std::string resolve_part(std::string_view base_part, std::string_view target);
// A relationships part's Id -> Target; none when it is missing.
Expected<std::vector<std::pair<std::string, std::string>>, Refusal> relationships(ZipParts& zip, std::string_view rels_part);

// The local name of an element ("w:p" -> "p").
std::string_view local(const pugi::xml_node& node);

}  // namespace velmoria::doc_reader
