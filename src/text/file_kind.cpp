/*
 * Classifies files from their names alone, without touching the disk. A path is cut to its last
 * component, the text after its last dot is lower-cased, and that extension is looked up in fixed
 * tables: one gives the file kind, another the reason to leave a file where it is. Both lookups
 * compare byte for byte, so an extension has to come through file_ext or be lower-case already.
 * The kind then indexes a further table for its name and phrase. last_component and file_stem
 * return views into their argument, which must outlive them.
 */
#include "text/file_kind.hpp"

#include <array>

namespace kelbo {
namespace {

// Both views point at string literals, so what kind_name and kind_phrase_of hand out stays valid
// for the whole run.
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

// An extension is written in lower case without its dot; "PDF" or ".pdf" here would not match what
// file_ext gives.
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

struct LeftInPlaceRow {
  std::string_view ext;
  LeftInPlace kind;
};

// Only the last extension is compared, so a row such as "tar.gz" would not match: "notes.tar.gz"
// arrives as "gz".
constexpr LeftInPlaceRow kLeftInPlace[] = {
    // Windows' shortcuts and settings files; this desktop's launchers and shell scripts.
    {"lnk", LeftInPlace::Shortcut}, {"url", LeftInPlace::Shortcut}, {"ini", LeftInPlace::Shortcut},
    {"pif", LeftInPlace::Shortcut}, {"desktop", LeftInPlace::Shortcut}, {"sh", LeftInPlace::Shortcut},
    // Windows' installers and this desktop's: packages, self-contained programs, disk images.
    {"exe", LeftInPlace::InstallerOrArchive}, {"msi", LeftInPlace::InstallerOrArchive},
    {"deb", LeftInPlace::InstallerOrArchive}, {"rpm", LeftInPlace::InstallerOrArchive},
    {"appimage", LeftInPlace::InstallerOrArchive}, {"run", LeftInPlace::InstallerOrArchive},
    {"flatpak", LeftInPlace::InstallerOrArchive}, {"flatpakref", LeftInPlace::InstallerOrArchive},
    {"flatpakrepo", LeftInPlace::InstallerOrArchive}, {"snap", LeftInPlace::InstallerOrArchive},
    {"iso", LeftInPlace::InstallerOrArchive},
    // Archives, and the compressors whose extension ends a compressed tar (.tar.gz, .tar.xz, ...).
    {"zip", LeftInPlace::InstallerOrArchive}, {"rar", LeftInPlace::InstallerOrArchive},
    {"7z", LeftInPlace::InstallerOrArchive}, {"tar", LeftInPlace::InstallerOrArchive},
    {"tgz", LeftInPlace::InstallerOrArchive}, {"tbz", LeftInPlace::InstallerOrArchive},
    {"tbz2", LeftInPlace::InstallerOrArchive}, {"txz", LeftInPlace::InstallerOrArchive},
    {"tzst", LeftInPlace::InstallerOrArchive}, {"gz", LeftInPlace::InstallerOrArchive},
    {"xz", LeftInPlace::InstallerOrArchive}, {"bz2", LeftInPlace::InstallerOrArchive},
    {"zst", LeftInPlace::InstallerOrArchive}, {"lz", LeftInPlace::InstallerOrArchive},
    {"lzma", LeftInPlace::InstallerOrArchive},
    // Windows scripts and programs.
    {"bat", LeftInPlace::Program}, {"cmd", LeftInPlace::Program}, {"ps1", LeftInPlace::Program},
    {"vbs", LeftInPlace::Program}, {"js", LeftInPlace::Program}, {"jse", LeftInPlace::Program},
    {"wsf", LeftInPlace::Program}, {"hta", LeftInPlace::Program}, {"scr", LeftInPlace::Program},
    {"com", LeftInPlace::Program}, {"reg", LeftInPlace::Program},
    {"htm", LeftInPlace::WebPage}, {"html", LeftInPlace::WebPage},
    {"tmp", LeftInPlace::Unfinished}, {"part", LeftInPlace::Unfinished}, {"download", LeftInPlace::Unfinished},
    {"crdownload", LeftInPlace::Unfinished},
};

bool is_desktop_ini(std::string_view name) {
  constexpr std::string_view kName = "desktop.ini";
  // Equal lengths keep kName[i] in range below and stop "desktop.ini.bak" from matching by its
  // beginning.
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

// The enum value is the row number: Pdf is 1 and gives "a PDF file". Nothing checks the range, so
// a new FileKind needs its row at the same position.
const KindRow& row_of(FileKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

// The root "/" keeps its one slash through the loop and then gives an empty name, as does an empty
// path.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_stem(std::string_view name) {
  // Without this, the dot found at index 1 would cut ".." down to ".".
  if (name == "..") return name;
  auto dot = name.rfind('.');
  // Expects a bare name: given "a.b/c", it would cut at the folder's dot and return "a".
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string_view kind_name(FileKind kind) { return row_of(kind).name; }
std::string_view kind_phrase_of(FileKind kind) { return row_of(kind).phrase; }

std::string file_ext(std::string_view path) {
  std::string_view name = last_component(path);
  if (name.empty() || name == "..") return {};
  auto dot = name.rfind('.');
  // A dot in a folder's name has no effect, since only the last component is searched:
  // "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  // Copied because the letters are changed in place: "Plan.PDF" has its dot at 4, giving "PDF",
  // then "pdf".
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// An empty extension matches no row and so is Other, like an unknown one.
FileKind kind_from_ext(std::string_view ext) {
  for (const auto& known : kExtensions)
    if (known.ext == ext) return known.kind;
  return FileKind::Other;
}

// The extension table decides first; the name is consulted only when no row matches.
LeftInPlace left_in_place(std::string_view name, std::string_view ext) {
  for (const auto& row : kLeftInPlace)
    if (row.ext == ext) return row.kind;
  return is_desktop_ini(name) ? LeftInPlace::Shortcut : LeftInPlace::No;
}

std::string_view kind_phrase(std::string_view path) { return kind_phrase_of(kind_from_ext(file_ext(path))); }

}  // namespace kelbo
