/*
 * Ties trash items to journal entries. A listing becomes plain text records, which are compared
 * with a path by folder and name and with a send time by a fixed window; a separate query reads
 * that time and the size from the ops table. Paths are screened before a send, and a send that
 * fails is logged and turned into an error for the user. The code keeps no state of its own.
 */
#include "ops/recycle_bin.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "platform/mounts.hpp"
#include "text/file_kind.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSendWindowSeconds = 30;

// Stops at one character, so the root "/" survives, while "/home/a//" becomes "/home/a".
std::string_view without_trailing_slashes(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

}  // namespace

std::vector<BinEntry> bin_entries(std::span<const platform::TrashItem> items) {
  std::vector<BinEntry> entries;
  entries.reserve(items.size());
  // The bytes of the names, as the journal keeps paths: a name that is not UTF-8 must match itself.
  for (const auto& item : items) entries.push_back({std::nullopt, item.folder, item.name, item.deleted});
  return entries;
}

// Reports just the first unread folder that may hold the file; one is enough to leave the question
// open.
std::optional<std::string> unread_holder(const platform::TrashListing& listing, const fs::path& path) {
  for (const auto& trash : listing.unreadable)
    if (platform::may_hold(trash, path)) return fmt::format("{}: {}", path_text(trash.folder), trash.text);
  return std::nullopt;
}

bool deleted_near(const BinEntry& entry, std::int64_t recycled_at) {
  // Counts both ways and includes the ends: for a send at 1000, deletions from 970 to 1030 match.
  return std::llabs(entry.deleted - recycled_at) <= kSendWindowSeconds;
}

bool bin_item_matches(const BinEntry& entry, const fs::path& path) {
  // A bare file name has no parent, so it can match only an entry whose folder text is empty.
  auto folder = path.has_parent_path() ? path_text(path.parent_path()) : std::string();
  if (without_trailing_slashes(entry.folder) != without_trailing_slashes(folder)) return false;
  return entry.name == path_text(path.filename());
}

std::optional<AppError> recycle_refusal(const fs::path& path) {
  // The absolute test comes first, so the drive is looked up only for a path that names a definite
  // place.
  if (path.is_absolute() && platform::drive_type(path) == platform::DriveType::Fixed) return std::nullopt;
  return AppError(ErrorCode::NoRecycleBin, messages::kNoRecycleBin, path_text(path));
}

AppError recycle_error(const fs::path& path, const platform::TrashFailure& failure) {
  auto& log = log::target("kelbo_lib::ops");
  // The warning describes the file by kind only; its path goes to the debug line.
  log.warn("recycle: {} could not be sent to the Recycle Bin ({})", kind_phrase(path.native()), failure.text);
  log.debug("recycle: the file was {}", path_text(path));
  switch (failure.cause) {
    case platform::TrashFailureCause::Busy:
      return AppError(ErrorCode::InUse, messages::kFileInUse, path_text(path));
    case platform::TrashFailureCause::PermissionDenied:
      // The sentence a move of the same file gives: the file's permissions are what to look at.
      return AppError(ErrorCode::PermissionDenied, messages::kPermissionDenied, path_text(path));
    case platform::TrashFailureCause::NoTrashOnDrive:
      return AppError(ErrorCode::NoRecycleBin, messages::kNoTrashOnDrive, path_text(path));
    case platform::TrashFailureCause::Other:
      break;
  }
  return AppError(ErrorCode::Io, messages::kRecycleFailed, path_text(path));
}

Result<std::optional<RecycleFacts>> load_recycle_facts(sqlite::Connection& db, std::int64_t id) {
  // Keeps raw SQL errors inside the lambda, so each early return is turned into the read error at
  // one place below.
  auto read = [&]() -> sqlite::SqlResult<std::optional<RecycleFacts>> {
    auto query = db.prepare("SELECT recycled_at, size FROM ops WHERE id = ?1");
    if (!query) return std::unexpected(query.error());
    if (auto bound = query->bind(1, id); !bound) return std::unexpected(bound.error());
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    std::optional<std::int64_t> recycled_at, size;
    sqlite::ColumnReads columns;
    columns(query->optional_integer(0), recycled_at);
    columns(query->optional_integer(1), size);
    // Checked before the values are used: a failed column read must not pass for an absent fact.
    if (columns.failure()) return std::unexpected(*columns.failure());
    // The sign is tested before the cast below, which would turn -1 into 18446744073709551615.
    if (!recycled_at || !size || *size < 0) return std::nullopt;
    return RecycleFacts{*recycled_at, static_cast<std::uint64_t>(*size)};
  };
  auto facts = read();
  if (!facts) return std::unexpected(db_read_error(facts.error()));
  return *facts;
}

}  // namespace kelbo
