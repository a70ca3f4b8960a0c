#pragma once
// The journal's view of the Recycle Bin: a record per listed item, the rule that ties an item to
// the path a file had, the refusal of paths the Recycle Bin cannot take, the user's error for a
// failed send, and the two facts a recycle entry keeps about its trip (when, and how big).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "platform/trash.hpp"

namespace kelbo {

// One listed item as the journal sees it; entry i of bin_entries belongs to item i.
struct BinEntry {
  std::optional<std::uint64_t> size;  // filled in only by a caller that reads it
  std::string folder;                 // as text
  std::string name;                   // as text
  std::int64_t deleted = 0;           // Unix seconds
};

// What a done recycle entry stored about its trip: the moment just before the send, and the
// file's size before it.
struct RecycleFacts {
  std::int64_t recycled_at = 0;
  std::uint64_t size = 0;
};

std::vector<BinEntry> bin_entries(std::span<const platform::TrashItem> items);

// When a trash folder that the listing passed over may hold a file sent from `path`, its name and
// the system's words, for the log: until it can be read again, nobody can say that the file is not
// in the Recycle Bin. None when every folder that may hold it was read.
std::optional<std::string> unread_holder(const platform::TrashListing& listing, const std::filesystem::path& path);

// Whether the entry was deleted within 30 seconds of the moment a send began: how the journal
// knows its own trips among the items from one path.
bool deleted_near(const BinEntry& entry, std::int64_t recycled_at);

// Whether the entry came from `path`: the same folder (trailing "/" aside) and the same name,
// compared exactly, as Linux names are.
bool bin_item_matches(const BinEntry& entry, const std::filesystem::path& path);

// None when the Recycle Bin can take the path, else noRecycleBin with the path: a relative path,
// or one on a flash drive, a network share, a RAM disk or a mount of no drive type.
std::optional<AppError> recycle_refusal(const std::filesystem::path& path);

// The user's error for a failed send, with the path, by what the system said: inUse for a busy
// file, permissionDenied for one that cannot be changed, noRecycleBin for a drive without a
// trash, else io. Logs the failure.
AppError recycle_error(const std::filesystem::path& path, const platform::TrashFailure& failure);

// The entry's facts; none when the entry is missing or either fact is absent or the size negative.
// The caller holds the database lock.
Result<std::optional<RecycleFacts>> load_recycle_facts(sqlite::Connection& db, std::int64_t id);

}  // namespace kelbo
