/*
 * Builds an AppState around a database opened in a folder that is created first when needed; a
 * failed open is reported to the running test and answered with null.
 */
#include "support/app_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/database.hpp"

namespace kelbo::testing {

std::shared_ptr<AppState> make_app_state(const std::filesystem::path& data_folder, Roots roots,
                                         StartOutcomes outcomes) {
  std::filesystem::create_directories(data_folder);
  auto db = open_database(data_folder / kDatabaseFileName);
  EXPECT_TRUE(db) << (db ? "" : db.error().message);
  if (!db) return nullptr;
  return std::make_shared<AppState>(std::move(roots), data_folder, std::move(*db), std::move(outcomes));
}

}  // namespace kelbo::testing
