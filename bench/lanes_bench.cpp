// lanes: how long small changes and the start-up summary wait while large moves to another drive
// are under way. Needs root (a loop device; FAT through the FUSE driver fusefat).
//
// Arguments: --drive fat|ext4 (the drive the large files go to, default fat), --files N (large
// moves queued at once, default 10), --mib N (size of each, default 64), --rounds N (default 5).
//
// Each large move is a call of move_files of its own from Downloads to a folder on the drive,
// which is also a root (a folder Kelbo looks in). In each round three calls are started together,
// as a teacher makes them, first idle and then once the large moves are queued and the first copy
// is under way, and timed to their answers: an 11-byte move between two folders of Desktop and
// Documents (one file system), the undo of such a move, and get_app_info.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>

#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "log/log.hpp"
#include "measures.hpp"
#include "sections.hpp"
#include "shell/command_pools.hpp"
#include "state/state.hpp"
#include "support/file_systems.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Kind = testing::LoopMount::Kind;

struct Options {
  Kind drive = Kind::Fat;
  int files = 10;
  int mib = 64;
  int rounds = 5;
};

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "lanes bench: {}\n", what);
  std::exit(1);
}

Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& key = args[i];
    const std::string& value = args[i + 1];
    if (key == "--drive" && (value == "fat" || value == "ext4")) options.drive = value == "fat" ? Kind::Fat : Kind::Ext4;
    else if (key == "--files") options.files = std::stoi(value);
    else if (key == "--mib") options.mib = std::stoi(value);
    else if (key == "--rounds") options.rounds = std::stoi(value);
    else die("unknown argument " + key);
  }
  if (args.size() % 2) die("every argument takes a value");
  return options;
}

// A file of `mib` MiB of bytes that no drive can compress, flushed so that it is not still being
// written out while the copies are timed.
void write_large_file(const fs::path& path, int mib) {
  std::vector<unsigned char> block(1 << 20);
  std::uint64_t seed = std::hash<std::string>{}(path.string());
  for (auto& byte : block) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<unsigned char>(seed >> 56);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot write " + path.string());
  for (int i = 0; i < mib; ++i)
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) die("cannot write " + path.string());
  ::fsync(fd);
  ::close(fd);
}

void write_small_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, "lesson plan", 11) != 11) die("cannot write " + path.string());
  ::close(fd);
}

// An answer and when it came.
struct Answered {
  commands::Answer answer;
  Clock::time_point at;
};

// A call as the page makes it; the future holds the answer and the time it came.
std::future<Answered> call(const commands::CommandContext& context, const std::string& name, Json args) {
  auto promise = std::make_shared<std::promise<Answered>>();
  auto answer = promise->get_future();
  commands::Call request{name, std::move(args),
                         [promise](commands::Answer a) { promise->set_value({std::move(a), Clock::now()}); }};
  if (!commands::invoke_handler(commands::command_table(), context, request)) die("no command " + name);
  return answer;
}

// Milliseconds from `start` to the answer; a refused or failed call ends the bench.
double ms_to_answer(const std::string& name, std::future<Answered> answer, Clock::time_point start) {
  Answered answered = answer.get();
  if (!answered.answer.ok) die(name + " failed: " + answered.answer.value.dump());
  return std::chrono::duration<double, std::milli>(answered.at - start).count();
}

std::int64_t last_move_of(const AppState& state, const fs::path& file) {
  auto db = lock_db(state);
  auto query = db->prepare("SELECT max(id) FROM ops WHERE kind = 'move' AND status = 'done' AND src = ?1");
  if (!query || !query->bind(1, file.string())) die("cannot read the journal");
  auto row = query->step();
  auto id = row && *row ? query->integer(0) : sqlite::SqlResult<std::int64_t>(0);
  if (!id || *id == 0) die("the small move left no journal entry");
  return *id;
}

Json move_args(const fs::path& file, const fs::path& folder) {
  return {{"paths", {file.string()}}, {"destination", folder.string()}};
}

struct Samples {
  std::vector<double> move, undo, info;
};

// The three calls as a teacher makes them while she waits for the large moves: a small move of
// `note` into `folder`, the undo of the earlier move `earlier`, and the summary, started together.
void sample(const commands::CommandContext& context, const fs::path& note, const fs::path& folder,
            std::int64_t earlier, Samples& samples) {
  const auto start = Clock::now();
  auto move = call(context, "move_files", move_args(note, folder));
  auto undo = call(context, "undo", {{"id", earlier}});
  auto info = call(context, "get_app_info", Json::object());
  samples.move.push_back(ms_to_answer("move_files", std::move(move), start));
  samples.undo.push_back(ms_to_answer("undo", std::move(undo), start));
  samples.info.push_back(ms_to_answer("get_app_info", std::move(info), start));
}

std::string spread(std::vector<double> values) {
  if (values.empty()) return "no samples";
  std::ranges::sort(values);
  return fmt::format("median {:8.1f} ms, max {:8.1f} ms ({} samples)", values[values.size() / 2], values.back(),
                     values.size());
}

std::string spread_s(std::vector<double> seconds) {
  std::ranges::sort(seconds);
  return fmt::format("{:.1f} s (median of {})", seconds[seconds.size() / 2], seconds.size());
}

void print_samples(const char* when, const Samples& samples) {
  fmt::print("{}:\n", when);
  fmt::print("  move of 11 bytes, Desktop -> Documents  {}\n", spread(samples.move));
  fmt::print("  undo of such a move                    {}\n", spread(samples.undo));
  fmt::print("  get_app_info                           {}\n", spread(samples.info));
}

}  // namespace

int lanes_section(const std::vector<std::string>& args) {
  const Options options = parse(args);
  log::use_sink(std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::warn);
  const fs::path base = fs::path(KELBO_BENCH_TMP) / "lanes";
  fs::remove_all(base);
  for (const char* folder : {"Desktop", "Documents/Lessons", "Downloads", "data"}) fs::create_directories(base / folder);

  testing::LoopMount drive(base / "Stick", options.drive, options.files * options.mib + 64);
  if (!drive.ready()) die("no drive: " + drive.why_not());
  fs::create_directories(drive.path() / "From Downloads");

  Roots roots{.desktop = (base / "Desktop").string(),
              .documents = (base / "Documents").string(),
              .downloads = (base / "Downloads").string(),
              .extra = {drive.path().string()}};
  auto db = open_database(base / "data" / kDatabaseFileName);
  if (!db) die(db.error().message);
  auto state = std::make_shared<AppState>(roots, base / "data", std::move(*db), StartOutcomes{});

  shell::CommandPools& pools = shell::command_pools();
  commands::CommandContext context{.pool = &pools.blocking, .state = state};
  context.copy_pool = &pools.copies;
  context.network_pool = &pools.network;

  const fs::path lessons = base / "Documents" / "Lessons";
  const fs::path on_drive = drive.path() / "From Downloads";
  const fs::path first = base / "Desktop" / "first note.txt";
  const fs::path second = base / "Desktop" / "second note.txt";
  const std::string load_before = load_average();
  Samples idle, busy;
  std::vector<double> all_moved_s;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<fs::path> large;
    for (int i = 0; i < options.files; ++i) {
      large.push_back(base / "Downloads" / fmt::format("video {}.mp4", i + 1));
      write_large_file(large.back(), options.mib);
    }
    write_small_file(first);
    write_small_file(second);

    // Idle: the first note moved and taken back, with the summary beside it.
    if (!call(context, "move_files", move_args(first, lessons)).get().answer.ok) die("the idle move failed");
    sample(context, second, lessons, last_move_of(*state, first), idle);
    fs::rename(lessons / second.filename(), second);
    if (!call(context, "move_files", move_args(first, lessons)).get().answer.ok) die("the second move failed");

    // Busy: the same once the large moves are queued and the first copy is under way.
    const auto queued_at = Clock::now();
    std::vector<std::future<Answered>> moves;
    for (const auto& file : large) moves.push_back(call(context, "move_files", move_args(file, on_drive)));
    while (fs::is_empty(on_drive)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sample(context, second, lessons, last_move_of(*state, first), busy);
    double last = 0;
    for (auto& move : moves) last = std::max(last, ms_to_answer("a large move", std::move(move), queued_at));
    all_moved_s.push_back(last / 1000);

    fs::remove_all(on_drive);
    fs::create_directories(on_drive);
    fs::remove(lessons / second.filename());
  }

  fmt::print("\n== lanes: {} moves of {} MiB each onto {} (a root), queued at once\n", options.files, options.mib,
             options.drive == Kind::Fat ? "a FAT stick (fusefat)" : "an ext4 drive");
  fmt::print("load average before {}, after {}\n", load_before, load_average());
  print_samples("idle", idle);
  print_samples("while the large moves wait and run", busy);
  fmt::print("all large moves answered after {}\n", spread_s(all_moved_s));
  return 0;
}

}  // namespace kelbo::bench
