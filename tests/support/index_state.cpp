/*
 * Builds a fresh state over a temporary folder for each test and looks into its index with short
 * queries. Each helper holds the database lock until it returns. A query that cannot be prepared
 * marks the test as failed but lets it go on.
 */
#include "support/index_state.hpp"

#include "db/database.hpp"
#include "index/index_rows.hpp"
#include "support/app_state.hpp"

namespace kelbo::testing {

namespace fs = std::filesystem;

void IndexStateTest::SetUp() {
  fs::create_directories(tmp / "Documents");
  root = fs::canonical(tmp / "Documents");
  state = make_app_state(tmp / "data", Roots{.documents = root.string()});
  ASSERT_TRUE(state);
}

// A failed query, an empty result and an unreadable value all give -1.
std::int64_t IndexStateTest::number(const std::string& sql) {
  auto db = lock_db(*state);
  auto query = db->prepare(sql);
  EXPECT_TRUE(query) << sql;
  if (!query || !query->step().value_or(false)) return -1;
  return query->integer(0).value_or(-1);
}

std::vector<std::string> IndexStateTest::indexed_paths() {
  auto db = lock_db(*state);
  auto query = db->prepare("SELECT path FROM files ORDER BY path");
  EXPECT_TRUE(query);
  if (!query) return {};
  return collect_text_column(*query).value_or(std::vector<std::string>{});
}

bool IndexStateTest::indexed(const fs::path& path) {
  auto db = lock_db(*state);
  auto query = db->prepare("SELECT 1 FROM files WHERE path = ?1");
  EXPECT_TRUE(query && query->bind(1, path_text(path)));
  return query && query->step().value_or(false);
}

// The join needs a row in both tables, so a file without a full-text row also gives none; text
// that cannot be read gives an empty string.
std::optional<std::string> IndexStateTest::stored_content(const fs::path& path) {
  auto db = lock_db(*state);
  auto query = db->prepare("SELECT t.content FROM files f JOIN files_fts t ON t.rowid = f.id WHERE f.path = ?1");
  EXPECT_TRUE(query && query->bind(1, path_text(path)));
  if (!query || !query->step().value_or(false)) return std::nullopt;
  return query->text(0).value_or("");
}

void IndexStateTest::run(const std::string& sql) {
  auto db = lock_db(*state);
  auto ran = db->exec(sql);
  EXPECT_TRUE(ran) << sql << ": " << (ran ? "" : ran.error().message);
}

}  // namespace kelbo::testing
