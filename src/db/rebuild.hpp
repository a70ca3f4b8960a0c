#pragma once
// The set-up's opening of the main database, and its rebuild when the file is unusable: the
// damaged file and its side files are set aside under a dated name, a fresh file takes their
// place, and the user's own rows (settings, pins, templates, journal) are carried over from the
// set-aside copy as far as they can be read. The index is not carried over: the start-up scan
// fills it again.

#include <filesystem>
#include <functional>

#include "db/database.hpp"

namespace kelbo {

// How the rebuild opens the fresh file; open_database, except where a test makes it fail.
using DatabaseOpener = std::function<Result<sqlite::Connection>(const std::filesystem::path&)>;

// Creates the data folder, opens "kelbo.sqlite" in it, and rebuilds the file when the opening
// fails. A rebuild that a kill cut short (its note is still in the data folder, with the
// set-aside copy it names) is finished first, from that copy, and reported as this start's
// rebuild. A failure here ends the start.
Result<DatabaseOpening> open_or_rebuild(const std::filesystem::path& data_folder);

// Replaces the unusable database at `db_path` (in `data_folder`), whose opening failed with
// `failure`, by a fresh one. The rebuild is noted in the data folder from before the damaged file
// is set aside until the kept rows are on the disk. When even the fresh file cannot be opened,
// the damaged files are put back under their own names for the next start, and the fresh
// opening's error is answered.
Result<DatabaseOpening> database_rebuild(const std::filesystem::path& data_folder,
                                         const std::filesystem::path& db_path, const AppError& failure,
                                         const DatabaseOpener& open_fresh = open_database);

}  // namespace kelbo
