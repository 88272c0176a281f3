// Saving an edited Markdown note only when the file still holds exactly the text the editor
// started from: compared before the new text is written and again just before the rename.
#pragma once

#include <string>
#include <string_view>

#include "core/record.h"
#include "documents/catalog.h"

namespace velmoria::documents {

enum class DocumentWriteOutcome { Saved, Conflict, ReadOnly, TooLarge };

inline constexpr std::size_t kMaxNoteBytes = 262'144;

// Takes the home-access lock without waiting.
Expected<DocumentWriteOutcome, IpcError> write_note(const DocumentsEnv& env, std::string_view scope_id,
                                                    std::string_view root_id, std::string_view relative_path,
                                                    std::string_view contents, std::string_view opened_contents);
// The same beneath a granted folder already open and checked; the caller holds the lock.
Expected<DocumentWriteOutcome, IpcError> write_note_in_folder(int folder_fd, std::string_view relative_path,
                                                              std::string_view contents, std::string_view opened_contents);

}  // namespace velmoria::documents

namespace velmoria {
template <>
struct EnumTraits<documents::DocumentWriteOutcome> {
  static constexpr std::string_view name = "DocumentWriteOutcome";
  static constexpr std::string_view docs = " What became of a note's save.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using O = documents::DocumentWriteOutcome;
  static constexpr std::array variants{
      EnumVariant<O>{O::Saved, "saved", " The note was written."},
      EnumVariant<O>{O::Conflict, "conflict", " The file no longer holds the text that the editor opened."},
      EnumVariant<O>{O::ReadOnly, "read_only", " The file cannot be written."},
      EnumVariant<O>{O::TooLarge, "too_large", " The text is over the cap at which a note can be edited."}};
};
}  // namespace velmoria
