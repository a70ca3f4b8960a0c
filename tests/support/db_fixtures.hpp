#pragma once
// Small SQLite files for tests: a database made from a script, a database whose quick check
// fails, and looks into a connection's schema.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "support/temp_folder.hpp"

namespace kelbo::testing {

// Creates the file (replacing it) and runs the script on it.
void make_database(const std::filesystem::path& path, const std::string& script);

// A database that opens but fails "PRAGMA quick_check" with "NULL value in junk.a" (three times).
// The script runs first, so a test can put rows of its own into the damaged file.
void make_damaged_database(const std::filesystem::path& path, const std::string& script = "");

// A test with a freshly opened main database ("kelbo.sqlite") in its own temp folder.
class MainDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;

  TempFolder tmp;
  sqlite::Connection db;
};

bool schema_has(sqlite::Connection& db, std::string_view name);
std::string schema_sql(sqlite::Connection& db, std::string_view name);

}  // namespace kelbo::testing
