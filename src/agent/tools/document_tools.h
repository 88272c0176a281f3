// search_documents and read_document: the member's approved Documents folders of the run's
// workspace, reached only through a DocumentBackend that takes the same permit, lock and owner
// checks as the documents commands and stops when the signed-in owner changed since the run began.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/tool.h"
#include "documents/catalog.h"
#include "documents/owner.h"
#include "documents/preview.h"
#include "documents/search.h"

namespace velmoria::agent {

inline constexpr std::size_t kDocumentTextLimit = 32768;

class DocumentBackend {
 public:
  virtual ~DocumentBackend() = default;
  virtual std::string scope_id() const = 0;
  virtual Expected<documents::DocumentSearchPage, std::string> search(std::string_view query, std::uint32_t limit) const = 0;
  virtual Expected<documents::DocumentPreview, std::string> preview(std::string_view root_id,
                                                                    std::string_view relative_path) const = 0;
};

class LocalDocumentBackend final : public DocumentBackend {
 public:
  // Resolves the document owner now: ready with it, or unavailable with the failure's sentence.
  static std::shared_ptr<LocalDocumentBackend> start(documents::DocumentsEnv env, documents::DocumentReader reader,
                                                     std::string scope_id);
  static std::shared_ptr<LocalDocumentBackend> unavailable(std::string scope_id, std::string sentence);

  std::string scope_id() const override { return scope_id_; }
  Expected<documents::DocumentSearchPage, std::string> search(std::string_view query, std::uint32_t limit) const override;
  Expected<documents::DocumentPreview, std::string> preview(std::string_view root_id,
                                                            std::string_view relative_path) const override;

 private:
  LocalDocumentBackend() = default;
  // The owner still the one recorded at start; the sentence otherwise.
  Expected<void, std::string> same_owner() const;

  std::string scope_id_;
  std::optional<std::string> unavailable_;
  documents::DocumentsEnv env_;
  documents::DocumentReader reader_;
  documents::DocumentOwner owner_;
};

class SearchDocuments final : public Tool {
 public:
  explicit SearchDocuments(std::shared_ptr<const DocumentBackend> backend) : backend_(std::move(backend)) {}
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;

 private:
  std::shared_ptr<const DocumentBackend> backend_;
};

class ReadDocument final : public Tool {
 public:
  explicit ReadDocument(std::shared_ptr<const DocumentBackend> backend) : backend_(std::move(backend)) {}
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;

 private:
  std::shared_ptr<const DocumentBackend> backend_;
};

}  // namespace velmoria::agent
