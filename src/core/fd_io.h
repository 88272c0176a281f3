// Writing a whole buffer to a file descriptor, across short writes and interrupted calls.
#pragma once

#include <string_view>

namespace velmoria {

// True when every byte was written; false on an error, with errno telling which.
bool write_fully(int fd, std::string_view bytes);

}  // namespace velmoria
