#include "platform/program_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.hpp"
#include "text/file_kind.hpp"

namespace kelbo::platform {
namespace {

// Extensions without a kind of their own that still name a document, a picture, a sound, a
// video, an archive or a web page: such a file is that, even when a stick marks it executable.
constexpr std::string_view kDocumentExtensions[] = {
    "txt",  "md",   "log",  "tex",  "xml",  "json", "html", "htm",  "epub", "odg",  "pages", "key",  "numbers",
    "svg",  "tif",  "tiff", "ico",  "psd",  "raw",  "mp3",  "wav",  "m4a",  "ogg",  "flac",  "aac",  "wma",
    "webm", "m4v",  "mpg",  "mpeg", "3gp",  "zip",  "rar",  "7z",   "tar",  "gz",   "bz2",   "xz",   "tgz",
    "iso",  "dmg",  "ics",  "vcf",  "eml",  "msg",  "xps",  "oxps", "djvu", "ttf",  "otf",
};

constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr std::string_view kScriptMagic = "#!";

}  // namespace

bool name_may_be_program(std::string_view name) {
  const std::string ext = file_ext(name);
  if (ext.empty()) return true;
  if (kind_from_ext(ext) != FileKind::Other) return false;
  for (auto known : kDocumentExtensions)
    if (ext == known) return false;
  return true;
}

bool is_program_file(const std::filesystem::path& path) {
  if (!name_may_be_program(last_component(path.native()))) return false;
  constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || (facts.st_mode & kAnyExecuteBit) == 0)
    return false;
  // The open checks again on the descriptor that the file is a regular one and no link.
  auto file = open_regular_file(path, Links::Refuse);
  if (!file) return false;
  char start[4];
  ssize_t got = 0;
  do {
    got = ::pread(file->get(), start, sizeof start, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  const std::string_view bytes(start, static_cast<std::size_t>(got));
  return bytes.starts_with(kElfMagic) || bytes.starts_with(kScriptMagic);
}

}  // namespace kelbo::platform
