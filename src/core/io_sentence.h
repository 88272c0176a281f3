// What a member reads of a failed file operation. IoError's display() names the path and the
// system's own text, which belong in the log; the member reads what happened and what to do.
#pragma once

#include <string>

#include "core/error.h"

namespace velmoria {

// For a full disk, a read-only folder, a refused permission or a failing disk, a sentence saying so
// and what to do, with no path and no system text; any other failure as display() shows it.
std::string io_sentence(const IoError& error);

// io_sentence(), once display() went to the log whenever the sentence leaves something out.
std::string logged_io_sentence(const IoError& error);

}  // namespace velmoria
