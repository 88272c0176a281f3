// A seam for tests that change the tree under a search: called on the reading thread just before
// each file is read, with its name below the root. Unset in the application.
#pragma once

#include <functional>
#include <string>

namespace velmoria::agent::grep_testing {

extern std::function<void(const std::string& relative)> before_read;

}  // namespace velmoria::agent::grep_testing
