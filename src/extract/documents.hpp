#pragma once
// The document readers that run in the reader process (kelbo-extract): Office Open XML through
// libzip and PDF through poppler, the two that a malformed file can crash or hang.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelbo {

// Whether the extension (lower case) is read by document_text.
bool is_isolated_document(std::string_view ext);

// The text of a docx, xlsx, pptx or pdf file, or nothing.
std::optional<std::string> document_text(const std::filesystem::path& path, std::string_view ext);

}  // namespace kelbo
