#include "text/file_kind.hpp"

#include <array>

namespace kelbo {
namespace {

struct KindRow {
  std::string_view name;
  std::string_view phrase;
};

// In FileKind order.
constexpr std::array<KindRow, 7> kKinds = {{
    {"word", "a Word file"},
    {"pdf", "a PDF file"},
    {"excel", "an Excel file"},
    {"powerpoint", "a PowerPoint file"},
    {"images", "an image"},
    {"videos", "a video"},
    {"other", "a file"},
}};

struct ExtensionKind {
  std::string_view ext;
  FileKind kind;
};

// Every extension with a kind of its own; the rest are Other.
constexpr ExtensionKind kExtensions[] = {
    {"doc", FileKind::Word},         {"docx", FileKind::Word},        {"rtf", FileKind::Word},
    {"odt", FileKind::Word},         {"pdf", FileKind::Pdf},          {"xls", FileKind::Excel},
    {"xlsx", FileKind::Excel},       {"csv", FileKind::Excel},        {"ods", FileKind::Excel},
    {"ppt", FileKind::Powerpoint},   {"pptx", FileKind::Powerpoint},  {"odp", FileKind::Powerpoint},
    {"jpg", FileKind::Images},       {"jpeg", FileKind::Images},      {"png", FileKind::Images},
    {"gif", FileKind::Images},       {"bmp", FileKind::Images},       {"heic", FileKind::Images},
    {"webp", FileKind::Images},      {"mp4", FileKind::Videos},       {"mov", FileKind::Videos},
    {"avi", FileKind::Videos},       {"mkv", FileKind::Videos},       {"wmv", FileKind::Videos},
};

const KindRow& row_of(FileKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_stem(std::string_view name) {
  if (name == "..") return name;
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string_view kind_name(FileKind kind) { return row_of(kind).name; }
std::string_view kind_phrase_of(FileKind kind) { return row_of(kind).phrase; }

std::string file_ext(std::string_view path) {
  std::string_view name = last_component(path);
  if (name.empty() || name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

FileKind kind_from_ext(std::string_view ext) {
  for (const auto& known : kExtensions)
    if (known.ext == ext) return known.kind;
  return FileKind::Other;
}

std::string_view kind_phrase(std::string_view path) { return kind_phrase_of(kind_from_ext(file_ext(path))); }

}  // namespace kelbo
