/*
 * Picks one item from the trash listing, puts it back and verifies the result. Items matching the
 * old path become candidates, narrowed by the journal's facts when there are any. The caller hears
 * of the landing path before the bin is asked to restore, and the file that lands is then measured
 * against the recorded size. Indexes tie the steps together: the same number selects an item and
 * its entry, so neither list may be reordered or filtered in between.
 */
#include "ops/restore.hpp"

#include <sys/stat.h>

#include <vector>

#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

spdlog::logger& ops_log() { return log::target("kelbo_lib::ops"); }

AppError not_in_bin() { return AppError(ErrorCode::NotInRecycleBin, messages::kNotInRecycleBin); }

// The item the facts point at, or with no facts the one deleted last.
std::optional<std::size_t> choose(platform::RecycleBin& bin, std::span<const platform::TrashItem> items,
                                  std::vector<BinEntry>& entries, std::span<const std::size_t> candidates,
                                  const std::optional<RecycleFacts>& facts) {
  // Without facts there is nothing to compare, so no sizes are read.
  if (!facts) return newest_entry(candidates, entries);
  std::vector<std::size_t> window, sized;
  for (auto index : candidates) {
    auto size = bin.item_size(items[index].id);
    // A folder or an unreadable size leaves the field empty, which equals no recorded size; the
    // item can still be chosen by time.
    if (size && !size->folder) entries[index].size = size->count;
    if (!deleted_near(entries[index], facts->recycled_at)) continue;
    window.push_back(index);
    if (entries[index].size == facts->size) sized.push_back(index);
  }
  // Size outranks recency, but only inside the time window. With a send at 1000 of 500 bytes, an
  // item of 500 bytes deleted at 1001 beats one of 700 deleted at 1005. If no size matches, the
  // newest in the window is taken, and check_restored compares its size after landing. An empty
  // window gives none, even when older items came from the same path.
  return newest_entry(sized.empty() ? window : sized, entries);
}

}  // namespace

std::optional<std::size_t> newest_entry(std::span<const std::size_t> candidates, std::span<const BinEntry> entries) {
  std::optional<std::size_t> newest;
  // The >= lets a later candidate win a tie; restore passes the indexes in listing order.
  for (auto index : candidates)
    if (!newest || entries[index].deleted >= entries[*newest].deleted) newest = index;
  return newest;
}

AppError restore_error(const fs::path& src, std::string_view failure) {
  ops_log().warn("restore: Windows could not bring back {} she recycled ({})", kind_phrase(src.native()), failure);
  ops_log().debug("restore: the file was recycled from {}", path_text(src));
  return AppError(ErrorCode::Io, messages::kRestoreFailed);
}

Result<void> check_restored(platform::RecycleBin& bin, const fs::path& landing, const std::optional<RecycleFacts>& facts) {
  struct stat landed {};
  if (::stat(landing.c_str(), &landed) != 0) {
    ops_log().warn("restore: Windows reported the restore done but nothing came back ({})", kind_phrase(landing.native()));
    ops_log().debug("restore: nothing is at {}", path_text(landing));
    return std::unexpected(not_in_bin());
  }
  // Without facts, something standing at the landing path is proof enough.
  if (!facts || static_cast<std::uint64_t>(landed.st_size) == facts->size) return {};
  ops_log().warn("restore: the item brought back ({}) has {} bytes, not the recorded {}; sending it back",
                 kind_phrase(landing.native()), landed.st_size, facts->size);
  ops_log().debug("restore: the item landed at {}", path_text(landing));
  // A failed send back is only logged: the caller gets the same error either way, and the file
  // then remains at the landing path.
  if (auto sent = bin.send(landing); !sent) ops_log().warn("restore: could not send it back ({})", sent.error().text);
  return std::unexpected(not_in_bin());
}

Result<fs::path> restore(platform::RecycleBin& bin, const fs::path& src, const std::optional<RecycleFacts>& facts,
                         const RestoreNotes& notes) {
  // One listing serves the whole call, so the chosen index, the item and the unreadable folders
  // all belong to the same reading.
  auto listed = bin.list();
  auto entries = bin_entries(listed.items);
  std::vector<std::size_t> candidates;
  for (std::size_t index = 0; index < entries.size(); ++index)
    if (bin_item_matches(entries[index], src)) candidates.push_back(index);

  auto chosen = choose(bin, listed.items, entries, candidates, facts);
  if (!chosen) {
    // The item may lie in a trash folder that could not be read: she can still look in the Trash.
    if (auto unread = unread_holder(listed, src)) {
      ops_log().warn("restore: the Recycle Bin could not be listed ({})", *unread);
      return fail(ErrorCode::Io, messages::kRecycleBinUnreadable);
    }
    ops_log().warn("restore: nothing in the Recycle Bin is {} she recycled", kind_phrase(src.native()));
    ops_log().debug("restore: the file was recycled from {}", path_text(src));
    return std::unexpected(not_in_bin());
  }

  // Worked out before the restore, since the notes, the bin and the final check must all use the
  // same path.
  auto landing = free_name(src);
  if (!landing.has_filename()) return fail(ErrorCode::InvalidPath, messages::kNoUsableName);
  if (landing != src) {
    ops_log().info("restore: another file has taken the recorded path; the recycled one comes back beside it as (2)");
    ops_log().debug("restore: {} is taken; landing at {}", path_text(src), path_text(landing));
  }
  const auto& item = listed.items[*chosen];
  ops_log().info("restoring {} from the Recycle Bin", kind_phrase(landing.native()));
  ops_log().debug("restoring {} from the Recycle Bin to {}", path_text(item.id), path_text(landing));

  if (notes.landing)
    if (auto noted = notes.landing(landing); !noted) return std::unexpected(std::move(noted.error()));
  // Pairs the name being held with the item that is to replace it, so that a leftover empty file
  // can be told from a restored one.
  auto before_placeholder = [&] {
    if (notes.placeholder) notes.placeholder({landing, item.id});
  };
  // Only the name is passed along with the item; its folder already matched that of src.
  if (auto restored = bin.restore(item, landing.filename().string(), before_placeholder); !restored)
    return std::unexpected(restore_error(src, restored.error()));
  if (auto checked = check_restored(bin, landing, facts); !checked) return std::unexpected(std::move(checked.error()));
  return landing;
}

}  // namespace kelbo
