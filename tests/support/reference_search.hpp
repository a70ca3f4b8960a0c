#pragma once
// The word search as one SQL statement, as Kelbo ran it before it was split into steps: the
// yardstick the faster search is held to, reply for reply (tests and `kelbo_bench find --check`).

#include <string_view>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "search/find.hpp"

namespace kelbo::testing {

// The reply of a word search (words required: a query without words answers an error).
Result<FindResult> reference_word_search(sqlite::Connection& db, std::string_view query, const Filters& filters);

// The reply of the filtered list as it was read before `files` had an index on a file's date: the
// same statement with the index left out.
Result<FindResult> reference_filtered_list(sqlite::Connection& db, const Filters& filters);

}  // namespace kelbo::testing
