/*
 * Checks a list of paths against the roots and the disk, then hands their resolved forms to the
 * clipboard in one call.
 */
#include "clipboard/clipboard.hpp"

#include <sys/stat.h>

#include "error/messages.hpp"
#include "log/log.hpp"

namespace kelbo {
namespace {

// stat follows links, so a link whose target is gone counts as missing, as does a path that cannot
// be examined.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<void> copy_files(const Roots& roots, const std::vector<std::string>& paths, FileClipboard& clipboard) {
  std::vector<std::string> files;
  for (auto& path : paths) {
    auto inside = require_inside_roots(roots, path);
    if (!inside) return std::unexpected(inside.error());
    files.push_back(std::move(*inside));
  }
  // Runs after every path has passed the roots test, so a path outside the roots is reported
  // before a missing file.
  for (auto& file : files)
    if (!exists(file)) return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, file));

  // put_files needs at least one path, so an empty list becomes a failure without touching the
  // clipboard.
  ClipboardResult put = files.empty() ? std::unexpected("there were no files to put on it") : clipboard.put_files(files);
  if (!put) {
    log::target("kelbo_lib::clipboard").warn("clipboard: Windows did not let Kelbo use it ({})", put.error());
    return fail(ErrorCode::Io, messages::kCopyFailed);
  }
  return {};
}

}  // namespace kelbo
