#pragma once
// A shared state over one root folder ("Documents" in a temp folder) with a fresh main database,
// and looks into the index it holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/state.hpp"
#include "support/temp_folder.hpp"

namespace kelbo::testing {

class IndexStateTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The first column of the first row of a query on the state's connection, as a number.
  std::int64_t number(const std::string& sql);
  // Every indexed path, sorted.
  std::vector<std::string> indexed_paths();
  bool indexed(const std::filesystem::path& path);
  // The full-text content stored for a path, none when it has no row.
  std::optional<std::string> stored_content(const std::filesystem::path& path);
  void run(const std::string& sql);

  TempFolder tmp;
  std::filesystem::path root;  // the root folder, canonical
  std::shared_ptr<AppState> state;
};

}  // namespace kelbo::testing
