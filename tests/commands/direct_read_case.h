// One reply of a table for a desk's direct reader: whether the reader takes it straight from the
// text or leaves it to the strict reader.
#pragma once

#include <string>

namespace velmoria::commands::testing {

struct DirectReadCase {
  std::string name;
  std::string text;
  bool taken;  // read straight from the text, not left to the strict reader
};

}  // namespace velmoria::commands::testing
