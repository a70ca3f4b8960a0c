/*
 * Builds an application state over three temporary root folders and lets tests drive commands and
 * look into its database. SetUp() creates the folders, then use_roots() builds the state and
 * points the command context at it. The database helpers take lock_db for their own duration, so a
 * test need not hold it.
 */
#include "support/ops_fixture.hpp"

#include "db/database.hpp"
#include "index/file_facts.hpp"
#include "index/index_rows.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"

namespace kelbo::testing {

namespace fs = std::filesystem;

// canonical() needs an existing path, so each folder is created first. The resolved form keeps
// symlinks in the temp path out of later path comparisons.
void OpsTest::SetUp() {
  for (auto* folder : {&desktop, &documents, &downloads}) {
    const char* name = folder == &desktop ? "Desktop" : folder == &documents ? "Documents" : "Downloads";
    fs::create_directories(tmp / name);
    *folder = fs::canonical(tmp / name);
  }
  use_roots(roots());
}

Roots OpsTest::roots(const std::vector<fs::path>& extra) const {
  Roots roots;
  roots.desktop = desktop.string();
  roots.documents = documents.string();
  roots.downloads = downloads.string();
  for (auto& folder : extra) roots.extra.push_back(folder.string());
  return roots;
}

void OpsTest::use_roots(const Roots& roots) {
  state.reset();
  state = make_app_state(tmp / "data", roots);
  context.pool = &pool;
  // The context holds its own pointer; left alone, call() would still run on the old state and
  // roots.
  context.state = state;
}

commands::Answer OpsTest::call(const std::string& name, Json args) { return call_command(context, name, std::move(args)); }

std::vector<Op> OpsTest::journal() {
  auto db = lock_db(*state);
  auto query = db->prepare(std::string("SELECT ") + std::string(kOpColumns) + " FROM ops ORDER BY id");
  EXPECT_TRUE(query);
  auto ops = collect_ops(*query);
  EXPECT_TRUE(ops);
  return ops.value_or(std::vector<Op>{});
}

std::vector<std::string> OpsTest::texts(const std::string& sql) {
  auto db = lock_db(*state);
  auto query = db->prepare(sql);
  EXPECT_TRUE(query) << sql;
  // EXPECT_TRUE records the failure but carries on, so the failed query must be left here before
  // it is dereferenced.
  if (!query) return {};
  return collect_text_column(*query).value_or(std::vector<std::string>{});
}

std::vector<std::string> OpsTest::indexed_paths() { return texts("SELECT path FROM files ORDER BY path"); }

// ASSERT_TRUE returns from this helper only; the calling test goes on after a failure.
void OpsTest::run(const std::string& sql) {
  auto db = lock_db(*state);
  ASSERT_TRUE(db->exec(sql)) << sql;
}

// Takes the facts from the real file, but indexes a fixed text instead of its content, so searches
// for the file's own words won't find it. Answers the row's id, or 0 after a recorded failure.
std::int64_t OpsTest::index(const fs::path& file) {
  auto facts = read_file_facts(file);
  EXPECT_TRUE(facts) << file;
  if (!facts) return 0;
  auto db = lock_db(*state);
  auto row = indexed_state(*db, *facts);
  auto id = index_write(*db, *facts, row.value(), "text of the file");
  EXPECT_TRUE(id);
  return id.value_or(0);
}

}  // namespace kelbo::testing
