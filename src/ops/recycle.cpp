#include "ops/recycle.hpp"

#include <sys/stat.h>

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

// Fails the entries of files that the Recycle Bin does not hold: they were removed outright.
Result<void> check_arrivals(sqlite::Connection& db, platform::RecycleBin& bin, std::span<const SentFile> sent) {
  auto& log = log::target("kelbo_lib::ops");
  auto listed = bin.list();
  if (!listed) {
    log.warn("recycle: the Recycle Bin could not be listed ({})", listed.error());
    return {};
  }
  auto entries = bin_entries(*listed);
  for (const auto& file : sent) {
    if (arrived(file, entries)) continue;
    log.warn("recycle: Windows removed {} without putting it in the Recycle Bin", kind_phrase(file.path.native()));
    log.debug("recycle: the file was {}", path_text(file.path));
    auto failed = db_execute(db,
                             "UPDATE ops SET status = 'failed', message = ?2, size = NULL, recycled_at = NULL WHERE id = ?1",
                             {file.id, std::string(messages::kRemovedNotRecycled)});
    if (!failed) return std::unexpected(std::move(failed.error()));
  }
  return {};
}

}  // namespace

Result<std::vector<Op>> recycle(const AppState& state, platform::RecycleBin& bin, std::span<const std::string> paths) {
  auto db = lock_db(state);
  std::optional<std::string> batch;
  if (paths.size() >= 2) batch = new_batch_id("recycle");

  std::vector<SentFile> sent;
  std::vector<std::int64_t> ids;
  for (const auto& given : paths) {
    auto resolved = require_inside_roots(state.roots, given);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    fs::path path = *resolved;
    if (!facts_of(path)) continue;  // already gone: nothing to journal

    auto id = begin_op(*db, OpKind::Recycle, path, std::nullopt, false, batch);
    if (!id) return std::unexpected(std::move(id.error()));
    auto size = size_param(facts_of(path));
    auto recycled_at = unix_now();
    auto outcome = send(bin, path);
    if (auto closed = finish_op(*db, *id, outcome); !closed) return std::unexpected(std::move(closed.error()));
    if (outcome) {
      auto noted = db_execute(*db, "UPDATE ops SET size = ?2, recycled_at = ?3 WHERE id = ?1", {*id, size, recycled_at});
      if (!noted) return std::unexpected(std::move(noted.error()));
      sent.push_back({path, *id, recycled_at});
    }
    if (!facts_of(path)) {
      if (auto removed = index_remove(*db, path); !removed) return std::unexpected(std::move(removed.error()));
    }
    ids.push_back(*id);
  }

  if (!sent.empty()) {
    if (auto checked = check_arrivals(*db, bin, sent); !checked) return std::unexpected(std::move(checked.error()));
  }

  std::vector<Op> entries;
  for (auto id : ids) {
    auto entry = load_op(*db, id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (*entry) entries.push_back(std::move(**entry));
  }
  return entries;
}

}  // namespace kelbo
