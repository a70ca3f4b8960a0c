/*
 * Makes small SQLite files through plain connections, without the set-up that open_database does,
 * and reads schema text back. Failures in the file makers are recorded with EXPECT, which marks
 * the test as failed but lets the helper go on.
 */
#include "support/db_fixtures.hpp"

#include <gtest/gtest.h>

#include "db/database.hpp"

namespace kelbo::testing {
namespace {

sqlite::Connection open_plain(const std::filesystem::path& path) {
  auto db = sqlite::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(db) << db.error().message;
  return db ? std::move(*db) : sqlite::Connection();
}

}  // namespace

void make_database(const std::filesystem::path& path, const std::string& script) {
  // Tables left in an older file would make the script's CREATE TABLE statements fail.
  std::filesystem::remove(path);
  auto db = open_plain(path);
  auto ran = db.exec(script);
  EXPECT_TRUE(ran) << ran.error().message;
}

void make_damaged_database(const std::filesystem::path& path, const std::string& script) {
  // Three of the four rows are NULL and break the later NOT NULL; the row with 1 does not. The
  // leading semicolon ends a script that has none of its own, and after an empty script it is just
  // an empty statement.
  make_database(path, script + "; CREATE TABLE junk(a); INSERT INTO junk VALUES (NULL), (NULL), (NULL), (1);");
  // Declaring the column NOT NULL behind SQLite's back leaves rows that break the declaration.
  auto db = open_plain(path);
  auto ran = db.exec(
      "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE junk(a NOT NULL)' WHERE name = "
      "'junk'; PRAGMA writable_schema = OFF;");
  EXPECT_TRUE(ran) << ran.error().message;
}

// Also false when the query fails, and for the indexes SQLite makes by itself, whose sql column is
// NULL.
bool schema_has(sqlite::Connection& db, std::string_view name) { return !schema_sql(db, name).empty(); }

std::string schema_sql(sqlite::Connection& db, std::string_view name) {
  auto query = db.prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
  if (!query || !query->bind(1, std::string(name))) return {};
  auto row = query->step();
  if (!row || !*row) return {};
  return query->text(0).value_or("");
}

void MainDatabaseTest::SetUp() {
  auto opened = open_database(tmp / "kelbo.sqlite");
  ASSERT_TRUE(opened) << opened.error().message;
  db = std::move(*opened);
}

}  // namespace kelbo::testing
