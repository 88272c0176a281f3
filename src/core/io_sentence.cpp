/*
 * Picks a member's sentence from the errno of an IoError and, for refused permissions and disk
 * errors, from the first word of its context. That word therefore decides between the reading and
 * the saving text, and a caller's wording of the context matters. The logging variant builds on
 * the plain one and compares its answer with display().
 */
#include "core/io_sentence.h"

#include <string_view>

#include "core/log.h"

namespace velmoria {
namespace {

// Whether the failed step only read: its context starts with the verb of a read ("read /path").
bool only_read(std::string_view context) {
  // "open /a" gives "open"; a context without a space is taken whole. An empty or unlisted verb
  // counts as saving.
  const std::string_view verb = context.substr(0, context.find(' '));
  for (std::string_view reading : {"read", "open", "stat", "list", "scan", "canonicalize"})
    if (verb == reading) return true;
  return false;
}

}  // namespace

std::string io_sentence(const IoError& error) {
  switch (error.code) {
    case ENOSPC:
    case EDQUOT:
      return "Velmoria could not save to this computer because the disk is full. Free some space and try again.";
    case EROFS:
      return "Velmoria could not save to this computer because the folder is read-only. Make the folder writable "
             "and try again.";
    case EACCES:
    case EPERM:
      if (only_read(error.context))
        return "Velmoria could not read a file on this computer because it is not allowed to open it. Check the "
               "folder's permissions and try again.";
      return "Velmoria could not save to this computer because it is not allowed to write to the folder. Check the "
             "folder's permissions and try again.";
    case EIO:
      if (only_read(error.context))
        return "Velmoria could not read a file on this computer because the disk reported an error. Check the disk "
               "and try again.";
      return "Velmoria could not save to this computer because the disk reported an error. Check the disk and try "
             "again.";
    // Unlisted codes, 0 among them, keep display()'s text, path included.
    default: return error.display();
  }
}

std::string logged_io_sentence(const IoError& error) {
  std::string said = io_sentence(error);
  // Equal texts mean the default case answered and nothing was withheld, so nothing is logged.
  if (said != error.display()) log_line("[io] {}", error.display());
  return said;
}

}  // namespace velmoria
