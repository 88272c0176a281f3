// Adding a picked folder as a grant (or re-binding the grant of a replaced folder) and pausing,
// resuming or removing one. Each change is audited before the store is saved, and empties the
// search snapshot once saved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/catalog.h"

namespace velmoria::documents {

enum class DocumentGrantAction { Pause, Resume, Remove };

// The last component of the path as it is spelled (untrimmed), cut to fit the store (160 bytes, on
// a character boundary); "Selected folder" when there is none, it is blank, or it holds a control,
// a text-direction or another invisible character.
std::string folder_name_for_root(const std::filesystem::path& path);

struct PickAdmission {
  enum class Outcome { Existing, Repicked, New } outcome;
  std::size_t index = 0;
};
Expected<PickAdmission, IpcError> admit_picked_folder(const std::vector<StoredDocumentGrant>& grants,
                                                      std::string_view scope_id, std::string_view owner_id,
                                                      std::string_view new_grant_id,
                                                      const std::filesystem::path& canonical_root);

// The steps after the chooser closed on `chosen`; `owner_before` is the owner determined before it
// opened. Takes the home-access lock without waiting.
Expected<DocumentFolderGrant, IpcError> admit_chosen_folder(const DocumentsEnv& env, std::string_view scope_id,
                                                            const DocumentOwner& owner_before,
                                                            const std::filesystem::path& chosen);

// Takes the home-access lock without waiting.
Expected<void, IpcError> change_folder_grant(const DocumentsEnv& env, std::string_view scope_id, std::string_view root_id,
                                             DocumentGrantAction action);

}  // namespace velmoria::documents

namespace velmoria {
template <>
struct EnumTraits<documents::DocumentGrantAction> {
  static constexpr std::string_view name = "DocumentGrantAction";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using A = documents::DocumentGrantAction;
  static constexpr std::array variants{EnumVariant<A>{A::Pause, "pause"}, EnumVariant<A>{A::Resume, "resume"},
                                       EnumVariant<A>{A::Remove, "remove"}};
};
}  // namespace velmoria
