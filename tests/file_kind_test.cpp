/*
 * Checks in tables how a file name is split and sorted into a kind. file_ext gives the lower-cased
 * last extension, which kind_from_ext and left_in_place take as input; kind_name and kind_phrase
 * turn the result into words. All of it works on text alone, so none of the named files has to
 * exist.
 */
#include <gtest/gtest.h>

#include "text/file_kind.hpp"

namespace kelbo {
namespace {

TEST(FileExt, Cases) {
  // A dot counts when something stands on both sides of it within the last path component. So
  // ".bashrc" and "report." have no extension, ".config.json" has "json", and the dot in
  // "my.folder" is ignored. A trailing slash is dropped first: "archive.tar.GZ/" gives "gz".
  const std::pair<std::string, std::string> cases[] = {
      {"notes", ""},
      {".bashrc", ""},
      {"report.", ""},
      {"Lesson.Plan.DOCX", "docx"},
      {"\xc3\x84RGER.PDF", "pdf"},  // only ASCII letters change case
      {"Caf\xc3\x89.\xc3\x89XT", "\xc3\x89xt"},
      {"/home/t/Documents/Term 1.xlsx", "xlsx"},
      {"/home/t/my.folder/notes", ""},
      {"/home/t/Documents/", ""},
      {"/home/t/archive.tar.GZ/", "gz"},
      {"/home/t/..", ""},
      {"..", ""},
      {"", ""},
      {"/", ""},
      {".config.json", "json"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_ext(path), ext) << path;
}

TEST(FileStem, Cases) {
  // The counterpart of file_ext: one extension comes off, so "archive.tar.gz" keeps "archive.tar",
  // and a name that is all leading dot stays whole.
  const std::pair<std::string, std::string> cases[] = {
      {"Report.docx", "Report"}, {"archive.tar.gz", "archive.tar"}, {"report.", "report"}, {"notes", "notes"},
      {".profile", ".profile"},  {"..", ".."},                      {".", "."},            {"", ""},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem(name), stem) << name;
}

TEST(KindFromExt, TableAndFallback) {
  // The lookup expects lower case, as file_ext delivers it; "DOCX" passed in directly falls
  // through to Other.
  const std::pair<std::string, FileKind> cases[] = {
      {"docx", FileKind::Word},      {"rtf", FileKind::Word},        {"odt", FileKind::Word},
      {"pdf", FileKind::Pdf},        {"csv", FileKind::Excel},       {"ods", FileKind::Excel},
      {"pptx", FileKind::Powerpoint}, {"odp", FileKind::Powerpoint}, {"heic", FileKind::Images},
      {"webp", FileKind::Images},    {"mkv", FileKind::Videos},      {"wmv", FileKind::Videos},
      {"txt", FileKind::Other},      {"", FileKind::Other},          {"DOCX", FileKind::Other},
  };
  for (const auto& [ext, kind] : cases) EXPECT_EQ(kind_from_ext(ext), kind) << ext;
}

TEST(LeftInPlace, ByNameAndLastExtension) {
  // Desktop.ini is known by its whole name in any letter case, so "desktop.ini.bak" is not held
  // back. The others go by the last extension: "tar.gz.notes.txt" is plain txt.
  const std::pair<std::string, LeftInPlace> cases[] = {
      {"Lesson.lnk", LeftInPlace::Shortcut},
      {"Grading.desktop", LeftInPlace::Shortcut},
      {"DeskTop.INI", LeftInPlace::Shortcut},
      {"grades.sh", LeftInPlace::Shortcut},
      {"Zoom.AppImage", LeftInPlace::InstallerOrArchive},
      {"zoom_amd64.deb", LeftInPlace::InstallerOrArchive},
      {"driver.run", LeftInPlace::InstallerOrArchive},
      {"GIMP.flatpakref", LeftInPlace::InstallerOrArchive},
      {"Setup.exe", LeftInPlace::InstallerOrArchive},
      {"lesson files.tar.gz", LeftInPlace::InstallerOrArchive},
      {"photos.tar.xz", LeftInPlace::InstallerOrArchive},
      {"logs.tar.zst", LeftInPlace::InstallerOrArchive},
      {"forms.zip", LeftInPlace::InstallerOrArchive},
      {"macro.vbs", LeftInPlace::Program},
      {"page.html", LeftInPlace::WebPage},
      {"movie.mp4.part", LeftInPlace::Unfinished},
      {"Grade 5 Math Quiz.docx", LeftInPlace::No},
      {"tar.gz.notes.txt", LeftInPlace::No},
      {"desktop.ini.bak", LeftInPlace::No},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(left_in_place(name, file_ext(name)), kind) << name;
}

TEST(KindPhrase, OfEveryKindAndOfPaths) {
  const std::pair<FileKind, std::string> kinds[] = {
      {FileKind::Word, "word"},     {FileKind::Pdf, "pdf"},       {FileKind::Excel, "excel"},
      {FileKind::Powerpoint, "powerpoint"}, {FileKind::Images, "images"}, {FileKind::Videos, "videos"},
      {FileKind::Other, "other"},
  };
  for (const auto& [kind, name] : kinds) EXPECT_EQ(kind_name(kind), name);

  // Whole paths go in here, and upper-case extensions must still be recognised: "/d/Lesson.DOCX"
  // has the extension "docx", which is Word, so the phrase is "a Word file".
  const std::pair<std::string, std::string> paths[] = {
      {"/d/Lesson.DOCX", "a Word file"}, {"/d/a.pdf", "a PDF file"},       {"/d/Marks.XLSX", "an Excel file"},
      {"/d/talk.ppt", "a PowerPoint file"}, {"/d/p.JPEG", "an image"},   {"/d/v.mov", "a video"},
      {"/d/notes", "a file"},            {"/d/readme.txt", "a file"},
  };
  for (const auto& [path, phrase] : paths) EXPECT_EQ(kind_phrase(path), phrase) << path;
}

}  // namespace
}  // namespace kelbo
