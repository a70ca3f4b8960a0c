#pragma once
// Files that lost their full-text row (a crash between the two writes, a rebuilt or carried-over
// database) cannot be found by search at all. At every start, before anything else uses the
// connection, each of them gets a full-text row holding its name, and a modified time of -1 so
// that the start-up scan reads its text again.

#include "db/sqlite.hpp"

namespace kelbo {

// All rows or none are repaired; the outcome is only logged ("start: ..."): it never stops the
// start. The caller is the only user of the connection, so no lock is taken.
void index_repair(sqlite::Connection& db);

}  // namespace kelbo
