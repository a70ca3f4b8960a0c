#pragma once
// How every part of the program describes a file by its name: the lower-case extension, the
// kind that extension decides (the index's `kind` column, the page's icons) and the noun phrase
// that log lines use for a file of that kind, so that no log line names a user's file.

#include <string>
#include <string_view>

namespace kelbo {

enum class FileKind { Word, Pdf, Excel, Powerpoint, Images, Videos, Other };

// "word", "pdf", "excel", "powerpoint", "images", "videos", "other".
std::string_view kind_name(FileKind kind);

// The text after the last "." of the last path component, ASCII letters lower-cased; empty
// when the name has no ".", when its only "." is its first character (".bashrc"), and for "..".
// "report." has the empty extension.
std::string file_ext(std::string_view path);

// The last component of a path, ignoring trailing separators: "a/b/" names "b".
std::string_view last_component(std::string_view path);

// A file name without its last extension: "archive.tar.gz" -> "archive.tar", "report." -> "report";
// ".." and a name whose only "." is its first character (".profile") stay whole.
std::string_view file_stem(std::string_view name);

// The kind of a lower-case extension (as file_ext gives it); anything unknown is Other.
FileKind kind_from_ext(std::string_view ext);

// The files Kelbo leaves where they are when it tidies, told from the name alone: moving them
// would break something, or would file something that is no document of the teacher's. One table
// for the organiser, Clean up's suggestions (which leave every one of them) and Move to Kelbo
// (which leaves only the shortcuts).
enum class LeftInPlace {
  No,
  // Shortcuts and settings files, and this desktop's launchers and shell scripts: they stop
  // working when moved.
  Shortcut,
  // Installers (Windows' and this desktop's packages, AppImages, .run files, disk images) and
  // archives (zip, rar, 7z, tar and its compressed forms, and compressed files).
  InstallerOrArchive,
  // Windows scripts and programs other than installers.
  Program,
  WebPage,
  // Temporary files and downloads in progress.
  Unfinished,
};

// The class of a name with its extension as file_ext gives it (lower-case: it is compared byte
// for byte). A compressed tar ("notes.tar.gz", "notes.tar.xz") is told by its last extension,
// which names the compressor. "desktop.ini" in any letter case is a settings file.
LeftInPlace left_in_place(std::string_view name, std::string_view ext);

// "a Word file", "a PDF file", "an Excel file", "a PowerPoint file", "an image", "a video", "a file".
std::string_view kind_phrase_of(FileKind kind);

// The phrase of a path's kind: kind_phrase_of(kind_from_ext(file_ext(path))).
std::string_view kind_phrase(std::string_view path);

}  // namespace kelbo
