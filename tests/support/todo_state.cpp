/*
 * Builds an application state and opens the to-do database on its connection under the lock; a
 * failed state gives null before anything is locked.
 */
#include "support/todo_state.hpp"

#include <gtest/gtest.h>

#include "support/app_state.hpp"
#include "tasks/todo_db.hpp"

namespace kelbo::testing {

std::shared_ptr<AppState> make_todo_state(const std::filesystem::path& data_folder, Roots roots) {
  auto state = make_app_state(data_folder, std::move(roots));
  if (!state) return nullptr;
  auto db = lock_db(*state);
  EXPECT_FALSE(open_todo(*db, data_folder).unavailable);
  return state;
}

}  // namespace kelbo::testing
