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

// "a Word file", "a PDF file", "an Excel file", "a PowerPoint file", "an image", "a video", "a file".
std::string_view kind_phrase_of(FileKind kind);

// The phrase of a path's kind: kind_phrase_of(kind_from_ext(file_ext(path))).
std::string_view kind_phrase(std::string_view path);

}  // namespace kelbo
