// One real call of a library, as the back end's first use of it makes, for the check program
// (core/lazy/load_check_main.cpp) to make in its own process where no package vouches for the file
// the loader chose: a copy whose code is damaged at full length loads and binds like a whole one,
// and only running it tells. The calls are those of the libraries this program binds or opens.
#pragma once

namespace velmoria::lazy {

// The call for the library whose file is named `file_name` (the last part of its path), made
// through `handle`: false when its answer is not what a whole library answers. Null when there is
// no call known for it.
using LibraryProbe = bool (*)(void* handle);
LibraryProbe probe_for(const char* file_name);

}  // namespace velmoria::lazy
