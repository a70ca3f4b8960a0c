#include "ops/recycle.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/recycle_bin.hpp"
#include "paths/paths.hpp"
#include "platform/trash.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

struct SentFile {
  fs::path path;
  std::int64_t id = 0;
  std::int64_t recycled_at = 0;
};

std::optional<struct stat> facts_of(const fs::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return facts;
}

// The size column: none when the size is unknown or too large for SQLite's integer.
sqlite::Param size_param(const std::optional<struct stat>& facts) {
  if (!facts || static_cast<std::uint64_t>(facts->st_size) > std::numeric_limits<std::int64_t>::max()) return nullptr;
  return std::int64_t{facts->st_size};
}

Result<fs::path> send(platform::RecycleBin& bin, const fs::path& path) {
  if (auto refusal = recycle_refusal(path)) return std::unexpected(std::move(*refusal));
  if (auto sent = bin.send(path); !sent) return std::unexpected(recycle_error(path, sent.error()));
  return path;
}

bool arrived(const SentFile& file, std::span<const BinEntry> entries) {
  return std::ranges::any_of(entries, [&](const BinEntry& entry) {
    return bin_item_matches(entry, file.path) && deleted_near(entry, file.recycled_at);
  });
}

// Fails the entries of files that the Recycle Bin does not hold: they were removed outright. A
// file that may lie in a trash folder that could not be read is not known to be gone, and its
// entry stays done. An entry whose failure cannot be written stays done too, and a later undo says
// the file is not there.
void check_arrivals(sqlite::Connection& db, platform::RecycleBin& bin, std::span<const SentFile> sent) {
  auto& log = log::target("kelbo_lib::ops");
  auto listed = bin.list();
  auto entries = bin_entries(listed.items);
  for (const auto& file : sent) {
    if (arrived(file, entries)) continue;
    if (auto unread = unread_holder(listed, file.path)) {
      log.warn("recycle: the Recycle Bin could not be listed ({})", *unread);
      continue;
    }
    log.warn("recycle: Windows removed {} without putting it in the Recycle Bin", kind_phrase(file.path.native()));
    log.debug("recycle: the file was {}", path_text(file.path));
    auto failed = db_execute(db,
                             "UPDATE ops SET status = 'failed', message = ?2, size = NULL, recycled_at = NULL WHERE id = ?1",
                             {file.id, std::string(messages::kRemovedNotRecycled)});
    if (!failed) log.warn("recycle: change {} stays done ({})", file.id, failed.error().message);
  }
}

// Sends one path through the journal; answers its entry's id, none for a path this call already
// sent, or the failure that came before its entry was closed (a file gone is one). What follows
// the send only keeps the index and the facts of the trip up to date: a failure there is logged,
// and the entry tells what happened to the file.
Result<std::optional<std::int64_t>> recycle_one(sqlite::Connection& db, platform::RecycleBin& bin, const Roots& roots,
                                                const std::string& given, const std::optional<std::string>& batch,
                                                std::vector<SentFile>& sent) {
  auto& log = log::target("kelbo_lib::ops");
  auto resolved = require_inside_roots(roots, given);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  fs::path path = *resolved;
  // Named again after it went: the first time answered for it.
  if (std::ranges::any_of(sent, [&](const SentFile& file) { return file.path == path; })) return std::nullopt;
  // Gone meanwhile: nothing to journal, but the reply names it, as a move names a file that is gone.
  if (!facts_of(path)) return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, path_text(path)));

  auto id = begin_op(db, OpKind::Recycle, path, std::nullopt, false, batch);
  if (!id) return std::unexpected(std::move(id.error()));
  auto size = size_param(facts_of(path));
  auto recycled_at = unix_now();
  auto outcome = send(bin, path);
  if (auto closed = finish_op(db, *id, outcome); !closed) return std::unexpected(std::move(closed.error()));
  if (outcome) {
    auto noted = db_execute(db, "UPDATE ops SET size = ?2, recycled_at = ?3 WHERE id = ?1", {*id, size, recycled_at});
    if (!noted) log.warn("recycle: the size and time of change {} were not kept ({})", *id, noted.error().message);
    sent.push_back({path, *id, recycled_at});
  }
  if (!facts_of(path))
    if (auto removed = index_remove(db, path); !removed)
      log.warn("recycle: the index kept a file that went ({})", removed.error().message);
  return *id;
}

}  // namespace

Json recycle_result_to_json(const RecycleResult& result) {
  return Json{{"entries", ops_to_json(result.entries)}, {"failed", item_failures_to_json(result.failed)}};
}

Result<RecycleResult> recycle(const AppState& state, platform::RecycleBin& bin, std::span<const std::string> paths) {
  auto db = lock_db(state);
  std::optional<std::string> batch;
  if (paths.size() >= 2) batch = new_batch_id("recycle");

  RecycleResult result;
  std::vector<SentFile> sent;
  std::vector<std::int64_t> ids;
  for (const auto& given : paths) {
    auto id = recycle_one(*db, bin, state.roots, given, batch, sent);
    if (!id)
      result.failed.push_back(item_failure(given, id.error()));
    else if (*id)
      ids.push_back(**id);
  }
  if (!sent.empty()) check_arrivals(*db, bin, sent);

  for (auto id : ids) {
    auto entry = load_op(*db, id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (*entry) result.entries.push_back(std::move(**entry));
  }
  return result;
}

}  // namespace kelbo
