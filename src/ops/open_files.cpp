#include "ops/open_files.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "error/messages.hpp"
#include "log/log.hpp"

namespace kelbo {
namespace {

// The canonical path of a file from the page that is inside the roots and still there.
Result<std::string> existing_inside_roots(const Roots& roots, const std::string& path) {
  auto inside = require_inside_roots(roots, path);
  if (!inside) return inside;
  struct stat st;
  if (::stat(inside->c_str(), &st) != 0) return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, path));
  return inside;
}

// The desktop's own reason goes to the log only; the user gets the command's sentence.
Result<void> opener_outcome(const char* command, const OpenerResult& outcome, const char* sentence) {
  if (outcome) return {};
  log::target("kelbo_lib::commands").warn("{}: {}", command, outcome.error());
  return fail(ErrorCode::Io, sentence);
}

}  // namespace

Result<void> open_path(const Roots& roots, const std::string& path, Opener& opener) {
  auto file = existing_inside_roots(roots, path);
  if (!file) return std::unexpected(file.error());
  return opener_outcome("open_path", opener.open_path(*file), messages::kOpenFailed);
}

Result<void> reveal_path(const Roots& roots, const std::string& path, Opener& opener) {
  auto file = existing_inside_roots(roots, path);
  if (!file) return std::unexpected(file.error());
  return opener_outcome("reveal_path", opener.show_item(*file), messages::kRevealFailed);
}

Result<void> open_school_files(const Roots& roots, Opener& opener) {
  auto folder = school_files_root(roots);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(io_error(error));
  return opener_outcome("open_school_files", opener.open_path(*folder), messages::kOpenSchoolFilesFailed);
}

}  // namespace kelbo
