#include "db/carry_over.hpp"

#include "db/database.hpp"
#include "error/error.hpp"
#include "log/log.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// A file whose attributes cannot be read counts as missing.
bool is_present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

Result<void> copy_database(const fs::path& data_folder, const fs::path& old_db, const fs::path& new_db) {
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  if (ec) return std::unexpected(io_error(ec));

  // Read-only: the earlier product's file is never changed, and it may be running meanwhile.
  auto old = sqlite::Connection::open(old_db.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!old) return std::unexpected(db_read_error(old.error()));
  auto copied = execute_with_text(*old, "VACUUM INTO ?1", new_db.string());
  if (copied) return {};

  // A partly written copy must not be taken for a database at the opening that follows.
  if (is_present(new_db)) {
    fs::remove(new_db, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  return std::unexpected(db_read_error(copied.error()));
}

}  // namespace

void pirrel_carry_over(const fs::path& data_folder, bool test_mode) {
  if (test_mode) return;
  fs::path folder = data_folder.has_filename() ? data_folder : data_folder.parent_path();
  fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return;

  const fs::path new_db = folder / kDatabaseFileName;
  if (is_present(new_db)) return;
  const fs::path old_folder = parent / kPirrelIdentifier;
  const fs::path old_db = old_folder / "pirrel.sqlite";
  if (!is_present(old_db)) return;

  auto& log = log::target("kelbo_lib");
  if (auto copied = copy_database(folder, old_db, new_db); copied)
    log.info("carried the Pirrel database over from {}", old_folder.string());
  else
    log.warn("could not carry the Pirrel database over ({}); starting a fresh index", copied.error().message);
}

}  // namespace kelbo
