// One file change through the journal, in a process of its own, so that a test can end it at a
// chosen system call (strace's fault injection) the way a crash or a kill -9 would, and then
// settle at the next start what it left behind. Never built into or installed beside the program.
//
//   kelbo-change-step <data folder> <Documents> <other root> move <file> <folder>
//   kelbo-change-step <data folder> <Documents> <other root> rename <file> <new stem>
//   kelbo-change-step <data folder> <Documents> <other root> recycle <file>
//   kelbo-change-step <data folder> <Documents> <other root> template <shelf id>
//   kelbo-change-step <data folder> <Documents> <other root> undo <journal entry id>
//
// A file goes to the trash of the test's data folder ($XDG_DATA_HOME) or of the drive it lies on;
// an undo finds recycled files in the trash of the test's data folder ($XDG_DATA_HOME) and of the
// other root (a drive's ".Trash-<uid>"). Just before the change it makes the mark the crash tests
// count its system calls from (kChangeBeginsMark). Answers 0 when the change was made, 1 with the
// error's sentence on stderr when it failed, 2 for a command line it does not know.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "../support/crash_point.hpp"
#include "db/database.hpp"
#include "ops/moves.hpp"
#include "ops/recycle.hpp"
#include "ops/rename.hpp"
#include "ops/undo.hpp"
#include "platform/trash.hpp"
#include "state/state.hpp"
#include "templates/shelf.hpp"

namespace {

using namespace kelbo;

// The copy of a template is not opened anywhere: there is no desktop here.
class NoDesktop final : public Opener {
 public:
  OpenerResult open_path(const std::string&) override { return {}; }
  OpenerResult show_item(const std::string&) override { return {}; }
};

int answer(const AppError& error) {
  std::fprintf(stderr, "%s\n", error.message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::filesystem::path data_folder = argv[1];
  Roots roots;
  roots.documents = argv[2];
  roots.extra.push_back(argv[3]);
  const std::string_view change = argv[4];

  auto db = open_database(data_folder / kDatabaseFileName);
  if (!db) return answer(db.error());
  AppState state(roots, data_folder, std::move(*db), {});
  auto trash = platform::trash_in([&roots] {
    return platform::TrashPlaces{g_get_user_data_dir(), {roots.extra.front()}};
  });

  (void)::faccessat(AT_FDCWD, std::string(testing::kChangeBeginsMark).c_str(), F_OK, 0);

  if (change == "move" && argc == 7) {
    auto moved = move_one(state, argv[5], argv[6], OpKind::Move, std::nullopt);
    return moved ? 0 : answer(moved.error());
  }
  if (change == "rename" && argc == 7) {
    auto renamed = rename_file(state, argv[5], argv[6], false);
    return renamed ? 0 : answer(renamed.error());
  }
  if (change == "recycle" && argc == 6) {
    const std::string paths[] = {argv[5]};
    auto sent = recycle(state, *trash, paths);
    if (!sent) return answer(sent.error());
    if (!sent->failed.empty()) return answer(AppError(ErrorCode::Io, sent->failed.front().message));
    return sent->entries.empty() || sent->entries.front().status != "done" ? 1 : 0;
  }
  if (change == "undo" && argc == 6) {
    auto undone = undo(state, *trash, std::stoll(argv[5]));
    return undone ? 0 : answer(undone.error());
  }
  if (change == "template" && argc == 6) {
    NoDesktop desktop;
    auto copied = use_template(state, desktop, std::stoll(argv[5]), static_cast<std::int64_t>(std::time(nullptr)));
    return copied ? 0 : answer(copied.error());
  }
  return 2;
}
