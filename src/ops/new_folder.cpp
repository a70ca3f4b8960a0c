/*
 * Makes a single folder under one hold of the database lock: name and parent are checked, a
 * journal entry is begun, the folder is made and the entry is closed with the result. A refusal
 * before the entry is begun leaves nothing in the journal.
 */
#include "ops/new_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "ops/journal.hpp"
#include "ops/rename.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"

namespace kelbo {

Result<std::string> create_folder(const AppState& state, const std::string& parent, const std::string& name) {
  auto db = lock_db(state);
  if (auto named = check_name(name); !named) return std::unexpected(std::move(named.error()));
  auto inside = require_inside_roots(state.roots, parent);
  if (!inside) return std::unexpected(std::move(inside.error()));
  const std::filesystem::path folder = std::filesystem::path(*inside) / name;

  struct stat taken {};
  // A file of that name counts as taken too.
  if (::stat(folder.c_str(), &taken) == 0)
    return std::unexpected(AppError(ErrorCode::AlreadyExists, messages::kFolderExists, path_text(folder)));

  auto entry = begin_op(*db, OpKind::NewFolder, folder, std::nullopt, false, std::nullopt);
  if (!entry) return std::unexpected(std::move(entry.error()));
  Result<std::filesystem::path> outcome = folder;
  // mkdir makes one level only, so a missing parent fails here and is journalled as a failure. The
  // process umask narrows the mode 0777.
  if (::mkdir(folder.c_str(), 0777) != 0) outcome = std::unexpected(io_error({errno, std::generic_category()}));
  if (auto closed = finish_op(*db, *entry, outcome); !closed) return std::unexpected(std::move(closed.error()));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return path_text(folder);
}

}  // namespace kelbo
