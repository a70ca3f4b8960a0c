#pragma once
// A shared state over three root folders (Desktop, Documents, Downloads in a temp folder) with a
// fresh main database and a pool for commands, and looks into the journal and the index.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "ops/journal.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo::testing {

class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The roots the state is built on; `extra` are added as folders from Settings.
  Roots roots(const std::vector<std::filesystem::path>& extra = {}) const;
  // Replaces the shared state (same database file) with one over other roots.
  void use_roots(const Roots& roots);

  commands::Answer call(const std::string& name, Json args = Json::object());

  // Every journal entry, by id.
  std::vector<Op> journal();
  // Every indexed path, sorted.
  std::vector<std::string> indexed_paths();
  // The first column of every row of a query on the state's connection, as text.
  std::vector<std::string> texts(const std::string& sql);
  void run(const std::string& sql);
  // Writes a file's index rows as the scan would.
  std::int64_t index(const std::filesystem::path& file);

  TempFolder tmp;
  std::filesystem::path desktop, documents, downloads;  // canonical
  ThreadPool pool{"ops-test", 2};
  std::shared_ptr<AppState> state;
  commands::CommandContext context;
};

}  // namespace kelbo::testing
