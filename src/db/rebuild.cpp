#include "db/rebuild.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "platform/regular_file.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

spdlog::logger& db_log() { return log::target("kelbo_lib::db"); }

// The tables whose rows are the user's own and survive a rebuild, in the order they are copied.
constexpr std::array<std::string_view, 4> kKeptTables = {"settings", "pins", "templates", "ops"};

// How one side file ("-wal", "-shm") was dealt with while setting the database aside. Putting
// back depends on it: a renamed file is the original and must return to its live name; a copied
// one is a duplicate of the original, which never left its live name.
enum class SideFile { Absent, Renamed, Copied, LeftInPlace };

struct SideFileSet {
  std::string_view suffix;
  SideFile state = SideFile::Absent;
};

struct SetAside {
  std::optional<fs::path> database;  // the set-aside database, when there was one to move
  std::array<SideFileSet, 2> side_files = {{{"-wal"}, {"-shm"}}};
};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

bool is_present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A rename that never replaces a file already at the target: set-aside names are never reused.
std::error_code rename_to_free_name(const fs::path& from, const fs::path& to) {
  if (is_present(to)) return std::make_error_code(std::errc::file_exists);
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

// A rebuild under way is noted in this file, which names the set-aside database. It is written
// before the damaged file leaves its name and removed only once the fresh file holds the kept
// rows, so a start that finds it knows that a database at the live name is the fresh file of a
// rebuild cut short, and finishes that rebuild from the set-aside copy.
constexpr std::string_view kRebuildMarker = "kelbo.rebuild";

// A set-aside database is named by these around the time of the rebuild in seconds.
constexpr std::string_view kSetAsidePrefix = "kelbo.damaged-";
constexpr std::string_view kSetAsideSuffix = ".sqlite";

std::error_code last_error() { return {errno, std::generic_category()}; }

// Flushes a folder's entries (a rename or removal in it) to the disk.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Written whole under a temporary name, flushed, then renamed into place: a start never reads
// half a marker.
std::error_code write_rebuild_marker(const fs::path& data_folder, const fs::path& aside_db) {
  const fs::path marker = data_folder / kRebuildMarker;
  const fs::path partial = data_folder / fmt::format("{}.partial", kRebuildMarker);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_error();
  const std::string text = aside_db.filename().string() + "\n";
  std::error_code failed = platform::write_bytes(fd, text).value_or(std::error_code());
  if (!failed && ::fsync(fd) != 0) failed = last_error();
  ::close(fd);
  if (!failed) fs::rename(partial, marker, failed);
  if (failed) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return failed;
  }
  sync_folder(data_folder);
  return {};
}

// The set-aside database a marker names, when it names one this program could have written.
std::optional<fs::path> read_rebuild_marker(const fs::path& data_folder) {
  std::ifstream in(data_folder / kRebuildMarker);
  std::string name;
  if (!in || !std::getline(in, name)) return std::nullopt;
  const bool well_formed = name.size() > kSetAsidePrefix.size() + kSetAsideSuffix.size() &&
                           name.starts_with(kSetAsidePrefix) && name.ends_with(kSetAsideSuffix) &&
                           std::all_of(name.begin() + kSetAsidePrefix.size(), name.end() - kSetAsideSuffix.size(),
                                       [](char c) { return c >= '0' && c <= '9'; });
  if (!well_formed) return std::nullopt;
  return data_folder / name;
}

void remove_rebuild_marker(const fs::path& data_folder) {
  std::error_code failed;
  fs::remove(data_folder / kRebuildMarker, failed);
  if (failed) {
    db_log().error("database rebuild: {} could not be removed ({})", (data_folder / kRebuildMarker).string(),
                   failed.message());
    return;
  }
  sync_folder(data_folder);
}

Result<SetAside> set_aside_main_files(const fs::path& db_path, const fs::path& aside_db) {
  SetAside result;
  if (is_present(db_path)) {
    if (auto ec = rename_to_free_name(db_path, aside_db)) return std::unexpected(io_error(ec));
    result.database = aside_db;
  }
  for (auto& side : result.side_files) {
    fs::path live = with_suffix(db_path, side.suffix);
    fs::path aside = with_suffix(aside_db, side.suffix);
    if (!is_present(live)) continue;
    std::error_code renamed = rename_to_free_name(live, aside);
    if (!renamed) {
      side.state = SideFile::Renamed;
      continue;
    }
    if (side.suffix == "-shm") {
      db_log().warn("database rebuild: could not set {} aside ({}); left where it is", live.string(), renamed.message());
      side.state = SideFile::LeftInPlace;
      continue;
    }
    std::error_code copied;
    fs::copy_file(live, aside, fs::copy_options::none, copied);
    if (!copied) {
      db_log().warn("database rebuild: could not set {} aside ({}); a copy went with the kept copy instead",
                    live.string(), renamed.message());
      side.state = SideFile::Copied;
    } else {
      db_log().warn("database rebuild: could not set {} aside ({}) or copy it ({}); the kept copy misses its last changes",
                    live.string(), renamed.message(), copied.message());
      side.state = SideFile::LeftInPlace;
    }
  }
  return result;
}

// After a failed fresh opening, exactly what was there goes back. First the fresh file and the
// side files it made go: a fresh "-wal" left beside the old database would be replayed into it at
// the next start. Then the side files set aside with the damaged database return to their live
// names (a copied side file returns as well: the live one was open to the fresh file), and the
// database last, so that a kill on the way leaves a set-aside database whose side files are
// either all with it or all at their live names. Answers whether the database is back.
bool put_back_main_files(const fs::path& db_path, const fs::path& aside_db, const SetAside& aside) {
  std::error_code ec;
  fs::remove(db_path, ec);
  if (ec) {
    db_log().warn("database rebuild: the fresh file could not be removed ({}); the damaged copy stays at {}",
                  ec.message(), aside_db.string());
    return false;
  }
  for (const auto& side : aside.side_files) {
    if (side.state == SideFile::LeftInPlace) continue;  // the original never left its name
    fs::path live = with_suffix(db_path, side.suffix);
    std::error_code removed;
    fs::remove(live, removed);
    if (removed) db_log().warn("database rebuild: the fresh file's {} could not be removed ({})", live.string(), removed.message());
  }
  for (const auto& side : aside.side_files) {
    if (side.state != SideFile::Renamed && side.state != SideFile::Copied) continue;
    fs::path set_aside = with_suffix(aside_db, side.suffix);
    if (auto failed = rename_to_free_name(set_aside, with_suffix(db_path, side.suffix)))
      db_log().warn("database rebuild: could not put {} back ({})", set_aside.string(), failed.message());
  }
  if (aside.database) {
    if (auto failed = rename_to_free_name(aside_db, db_path)) {
      db_log().warn("database rebuild: could not put the damaged copy back ({}); it stays at {}", failed.message(),
                    aside_db.string());
      return false;
    }
  }
  return true;
}

// Copies one kept table's common columns; answers the rows inserted.
Result<std::int64_t> keep_table(sqlite::Connection& db, std::string_view table) {
  auto old_columns = table_columns(db, "old", table);
  if (!old_columns) return std::unexpected(old_columns.error());
  auto fresh_columns = table_columns(db, "main", table);
  if (!fresh_columns) return std::unexpected(fresh_columns.error());

  std::vector<std::string> common;
  for (const auto& column : *fresh_columns)
    if (std::find(old_columns->begin(), old_columns->end(), column) != old_columns->end()) common.push_back(column);
  if (common.empty()) return fail(ErrorCode::Db, fmt::format("{}: no columns in common", table));

  std::string columns = fmt::format("{}", fmt::join(common, ", "));
  auto copy = db.prepare(
      fmt::format("INSERT OR IGNORE INTO main.{0}({1}) SELECT {1} FROM old.{0}", table, columns));
  if (!copy) return std::unexpected(db_read_error(copy.error()));
  auto inserted = copy->run();
  if (!inserted) return std::unexpected(db_read_error(inserted.error()));
  return *inserted;
}

// Carries the kept tables over from the set-aside copy; answers whether all of them came over.
bool keep_old_rows(sqlite::Connection& db, const fs::path& aside_db) {
  if (auto attached = execute_with_text(db, "ATTACH DATABASE ?1 AS old", aside_db.string()); !attached) {
    db_log().warn("database rebuild: the damaged copy could not be read ({})", attached.error().message);
    return false;
  }
  bool kept = true;
  for (std::string_view table : kKeptTables) {
    auto inserted = keep_table(db, table);
    if (inserted) {
      db_log().info("database rebuild: kept {} rows of {}", *inserted, table);
    } else {
      db_log().warn("database rebuild: could not keep {} ({})", table, inserted.error().message);
      kept = false;
    }
  }
  if (auto detached = db.exec("DETACH DATABASE old"); !detached)
    db_log().warn("database rebuild: the damaged copy stayed attached ({})", detached.error().message);
  return kept;
}

// The rebuild from the fresh opening on, once the damaged files are set aside (and the rebuild
// noted): the kept rows come over, and the note goes only once they are on the disk.
Result<DatabaseOpening> rebuild_from_set_aside(const fs::path& data_folder, const fs::path& db_path,
                                               const fs::path& aside_db, const SetAside& aside,
                                               const DatabaseOpener& open_fresh) {
  auto fresh = open_fresh(db_path);
  if (!fresh) {
    db_log().warn("database rebuild: the fresh file could not be opened ({}); the damaged copy is put back for the "
                  "next start",
                  fresh.error().message);
    // A damaged copy that could not go back stays noted, so the next start rebuilds from it
    // instead of beginning an empty database.
    if (put_back_main_files(db_path, aside_db, aside)) remove_rebuild_marker(data_folder);
    return std::unexpected(fresh.error());
  }

  bool kept = true;
  if (aside.database) kept = keep_old_rows(*fresh, *aside.database);

  if (auto cleared = execute_with_text(*fresh, "DELETE FROM settings WHERE key = ?1", kDamageMarkerKey); !cleared)
    db_log().warn("database rebuild: the failed-check marker could not be cleared ({}); the next start rebuilds again",
                  cleared.error().message);
  // A checkpoint flushes the log and then the database file: the kept rows are on the disk before
  // the note of the rebuild goes.
  if (auto flushed = fresh->exec("PRAGMA wal_checkpoint(FULL)"); !flushed)
    db_log().warn("database rebuild: the fresh file could not be flushed ({})", flushed.error().message);
  remove_rebuild_marker(data_folder);
  return DatabaseOpening{std::move(*fresh), Rebuilt{kept}};
}

// A rebuild that a kill cut short: the note names its set-aside database. When that copy is still
// there, whatever stands at the live name is the unfinished fresh file and goes, and the rebuild
// is done again from the copy; otherwise the damaged file never left (or came back to) its name
// and the note is dropped.
std::optional<Result<DatabaseOpening>> finish_cut_short_rebuild(const fs::path& data_folder, const fs::path& db_path) {
  if (!is_present(data_folder / kRebuildMarker)) return std::nullopt;
  auto aside_db = read_rebuild_marker(data_folder);
  if (!aside_db || !is_present(*aside_db)) {
    remove_rebuild_marker(data_folder);
    return std::nullopt;
  }
  db_log().warn("database rebuild of {} was cut short; finishing it from {}", db_path.string(), aside_db->string());
  if (is_present(db_path)) {
    // The unfinished fresh file; its side files are its own.
    for (std::string_view suffix : {"", "-wal", "-shm"}) {
      std::error_code removed;
      fs::remove(with_suffix(db_path, suffix), removed);
      if (removed) return Result<DatabaseOpening>(std::unexpected(io_error(removed)));
    }
  }
  // Without a live database, side files at the live names are the damaged file's, not yet set
  // aside when the rebuild was cut short.
  auto aside = set_aside_main_files(db_path, *aside_db);
  if (!aside) return Result<DatabaseOpening>(std::unexpected(aside.error()));
  aside->database = *aside_db;
  for (auto& side : aside->side_files)
    if (side.state == SideFile::Absent && is_present(with_suffix(*aside_db, side.suffix))) side.state = SideFile::Renamed;
  return rebuild_from_set_aside(data_folder, db_path, *aside_db, *aside, open_database);
}

}  // namespace

Result<DatabaseOpening> database_rebuild(const fs::path& data_folder, const fs::path& db_path, const AppError& failure,
                                         const DatabaseOpener& open_fresh) {
  db_log().warn("database at {} is unusable ({}); rebuilding", db_path.string(), failure.message);
  const auto stamp = static_cast<long long>(std::time(nullptr));
  const fs::path aside_db = data_folder / fmt::format("{}{}{}", kSetAsidePrefix, stamp, kSetAsideSuffix);
  // Set-aside names are never reused, and a note must never name another rebuild's copy.
  if (is_present(aside_db)) return std::unexpected(io_error(std::make_error_code(std::errc::file_exists)));

  if (auto unnoted = write_rebuild_marker(data_folder, aside_db))
    db_log().warn("database rebuild: the rebuild under way could not be noted ({}); a kill now would lose the kept rows",
                  unnoted.message());
  auto aside = set_aside_main_files(db_path, aside_db);
  if (!aside) {
    remove_rebuild_marker(data_folder);
    return std::unexpected(aside.error());
  }
  return rebuild_from_set_aside(data_folder, db_path, aside_db, *aside, open_fresh);
}

Result<DatabaseOpening> open_or_rebuild(const fs::path& data_folder) {
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  if (ec) return std::unexpected(io_error(ec));
  const fs::path db_path = data_folder / kDatabaseFileName;
  if (auto finished = finish_cut_short_rebuild(data_folder, db_path)) return std::move(*finished);
  auto opened = open_database(db_path);
  if (opened) return DatabaseOpening{std::move(*opened), std::nullopt};
  return database_rebuild(data_folder, db_path, opened.error());
}

}  // namespace kelbo
