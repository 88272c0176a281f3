// A shared library opened to fill a table of its functions, for libraries loaded when first needed
// rather than linked. It keeps the first thing that went wrong, in the words the log gives it:
// "<file> did not load: <why>" or "<file> has no <function>".
#pragma once

#include <string>

namespace velmoria {

class LibraryTable {
 public:
  // Opens `file` (RTLD_LOCAL: its symbols stay out of the look-ups of libraries loaded later).
  // `failure` is shared by the libraries of one table: only its first failure is kept.
  LibraryTable(const char* file, std::string& failure);

  // Fills `slot` with the function `name`; null, and the failure noted, when it is not there.
  template <class Function>
  void find(const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(symbol(name));
  }

  // Lets the library go, for one that is of no use and holds no state yet.
  void close();

 private:
  void* symbol(const char* name);

  const char* file_;
  std::string& failure_;
  void* handle_ = nullptr;
};

// Binds every library bound on first call (core/lazy/lazy_binding.h) once the start is over (a
// few seconds in), on a thread of the late starts (core/loop_thread.h): from then on a library file that goes or
// breaks changes nothing, and a short run, over before then, never pays for the libraries it did
// not call. Those that cannot be bound are reported as their first call would (a crash record
// once crash capture is armed); their calls answer their sentence. Once per process.
void bind_deferred_libraries_after_start();

}  // namespace velmoria
