// The scan section: the start-up scan, run by the program's own code on a fresh database over a
// generated tree of real documents (Word, Excel, PowerPoint, PDF, text), pictures, videos and other
// files in nested folders, downloads with origin attributes. Beside it on the same tree: `find
// -printf` (the walk's floor: one stat per file) and `recollindex` (the peer, when recoll is
// installed). Then the scan again over the unchanged tree, as every later start runs it.
//
// kelbo_bench scan [--files 10000,50000,100000] [--no-recoll] [--fresh] [--data-folder DIR] [--small]
//   --fresh        writes the trees again instead of reusing them
//   --data-folder  puts the databases there instead of beside the trees (on tmpfs, for example, to
//                  tell the disk's share of the lock holds from the rest)
//   --small        the stress: trees of small files (names, and texts of 40 words), for a million;
//                  after the scans the search classes of the find section run on the database, and
//                  the process's memory is read after them too

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>

#include "db/database.hpp"
#include "index/file_facts.hpp"
#include "log/log.hpp"
#include "measures.hpp"
#include "programs.hpp"
#include "query_classes.hpp"
#include "sample_tree.hpp"
#include "sections.hpp"
#include "search/find.hpp"
#include "search/search_readers.hpp"
#include "state/state.hpp"
#include "support/child_processes.hpp"
#include "worker/found_files.hpp"
#include "worker/scan.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Modified times lie in the three years before this; files are newest first by them.
constexpr std::int64_t kNow = kBenchNow;
constexpr int kWalkRuns = 3;
constexpr auto kMemoryPoll = std::chrono::milliseconds(100);
// What the scan aims for.
constexpr double kWalkGoal = 1.5;                  // times the walk of find -printf
constexpr auto kLockGoal = std::chrono::milliseconds(50);  // longest hold outside the merge
constexpr double kRecollGoal = 2.5;                         // recollindex's time over the scan's
constexpr double kTenThousandGoal = 12;                     // seconds until 10,000 files are searchable
// The stress of a million small files: every search class within this p95, the program within
// this much memory.
constexpr double kStressFindGoal = 200;
constexpr double kStressMemoryGoal = 300;
constexpr std::size_t kStressSamples = 20;

struct Options {
  std::vector<std::size_t> sizes{10'000, 50'000, 100'000};
  bool recoll = true;
  bool fresh = false;
  bool small = false;
  fs::path data_folder = KELBO_BENCH_TMP;
};

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "scan bench: {}\n", what);
  std::exit(1);
}

double seconds_of(nanoseconds time) { return std::chrono::duration<double>(time).count(); }
double ms_of(nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

// --- memory --------------------------------------------------------------------------------------

// Starts the peak resident size of a process again from what it holds now.
void reset_peak(const std::string& pid) { std::ofstream(fmt::format("/proc/{}/clear_refs", pid)) << "5"; }

// The peak resident size of this process and of the document reader processes while it lives.
// Readers are replaced now and then, so their peaks are polled.
class MemoryWatch {
 public:
  MemoryWatch() : thread_([this] { poll(); }) {
    reset_peak("self");
    for (pid_t pid : testing::child_processes("kelbo-extract")) reset_peak(std::to_string(pid));
  }
  ~MemoryWatch() { stop(); }

  void stop() {
    if (stop_.exchange(true)) return;
    thread_.join();
    self_mib_ = status_mib("self", "VmHWM");
  }
  double self_mib() const { return self_mib_; }
  double reader_mib() const { return reader_mib_; }

 private:
  void poll() {
    while (!stop_) {
      for (pid_t pid : testing::child_processes("kelbo-extract"))
        reader_mib_ = std::max(reader_mib_.load(), status_mib(std::to_string(pid), "VmHWM"));
      std::this_thread::sleep_for(kMemoryPoll);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<double> reader_mib_{0};
  double self_mib_ = 0;
  std::thread thread_;
};

// --- the tree ------------------------------------------------------------------------------------

struct Tree {
  fs::path root;
  std::size_t files = 0, documents = 0, origins = 0;
  double written_seconds = 0;  // how long writing it took (when it was written)
  Roots roots;
};

Tree prepare_tree(const fs::path& base, std::size_t size, bool fresh, bool small) {
  const auto name = fmt::format("scan-{}tree-{}", small ? "small-" : "", size);
  const auto root = base / name;
  const auto done_mark = base / (name + ".written");
  auto sample = make_sample_tree(root, size, kNow);
  Tree tree{.root = root, .files = size};
  tree.documents = static_cast<std::size_t>(std::ranges::count_if(sample.files, &SampleFile::document));
  tree.origins = static_cast<std::size_t>(
      std::ranges::count_if(sample.files, [](const SampleFile& file) { return file.origin_label.has_value(); }));
  if (fresh || !fs::exists(done_mark)) {
    fs::remove(done_mark);
    fs::remove_all(root);
    const auto start = Clock::now();
    if (small)
      write_small_files(sample);
    else
      write_sample_documents(sample);
    tree.written_seconds = seconds_of(Clock::now() - start);
    std::ofstream(done_mark) << tree.written_seconds;
  } else {
    std::ifstream(done_mark) >> tree.written_seconds;
  }
  tree.roots = {.desktop = (root / "Desktop").string(),
                .documents = (root / "Documents").string(),
                .downloads = (root / "Downloads").string(),
                .media = {(root / "Pictures").string(), (root / "Videos").string()}};
  return tree;
}

// --- the walk's floor ----------------------------------------------------------------------------

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// find printing each file's path, size and modified time: what the scan's walk learns of a file.
double find_seconds(const Tree& tree) {
  std::vector<std::string> command{"find"};
  for (const auto& root : root_folders(tree.roots)) command.push_back(root);
  for (auto word : {"-type", "f", "-printf", "%p %s %T@\\n"}) command.emplace_back(word);
  run_quietly(command);  // the same cache for both
  std::vector<double> runs;
  for (int i = 0; i < kWalkRuns; ++i) {
    auto finished = run_timed(command);
    if (!finished.ok) die("find failed");
    runs.push_back(finished.seconds);
  }
  return median(runs);
}

// The scan's walk alone, several times, for a steadier figure than the scan's one walk.
double walk_seconds(const Tree& tree) {
  std::vector<double> runs;
  for (int i = 0; i < kWalkRuns; ++i) {
    FoundFiles files;
    const auto start = Clock::now();
    for (const auto& root : root_folders(tree.roots)) walk_folder(root, files);
    runs.push_back(seconds_of(Clock::now() - start));
  }
  return median(runs);
}

// --- the scan ------------------------------------------------------------------------------------

struct ScanRun {
  ScanFigures figures;
  nanoseconds wall{0};  // the whole scan, its closing check included
  std::size_t notices = 0;
  double peak_mib = 0, reader_peak_mib = 0;
};

ScanRun run_scan(const AppState& state) {
  ScanRun run;
  std::atomic<std::size_t> notices{0};
  MemoryWatch memory;
  const auto start = Clock::now();
  run.figures = startup_scan([&notices] { ++notices; }, state);
  run.wall = Clock::now() - start;
  memory.stop();
  run.notices = notices;
  run.peak_mib = memory.self_mib();
  run.reader_peak_mib = memory.reader_mib();
  return run;
}

double folder_mib(const fs::path& folder) {
  double mib = 0;
  std::error_code error;
  for (auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file()) mib += file_mib(entry.path());
  return mib;
}

// The longest and the 95th-percentile lock hold, in milliseconds.
std::pair<double, double> lock_figures(std::vector<nanoseconds> holds) {
  if (holds.empty()) return {0, 0};
  std::ranges::sort(holds);
  return {ms_of(holds.back()), ms_of(holds[std::min(holds.size() - 1, holds.size() * 95 / 100)])};
}

// --- recoll --------------------------------------------------------------------------------------

struct RecollRun {
  Finished finished;
  double index_mib = 0;
};

std::optional<RecollRun> run_recollindex(const fs::path& base, const Tree& tree) {
  const auto config = base / fmt::format("scan-recoll-{}", tree.files);
  fs::remove_all(config);
  fs::create_directories(config);
  // Recoll reads the documents with its own readers; like Kelbo it takes only the names of the
  // other kinds (whose stand-ins hold no real content its readers could open), and it does not stem.
  // It runs at the priority Kelbo's scan has, so that a busy machine slows both alike.
  std::ofstream(config / "recoll.conf") << fmt::format(
      "topdirs = {}\nindexstemminglanguages =\nloglevel = 1\nnoContentSuffixes = {}\n{}", tree.root.string(),
      ".doc .jpg .png .mp4 .mp3 .zip .exe .apk", recoll_priority_settings());
  // Its readers of PDF and PowerPoint files are Python scripts started through python3 on PATH;
  // Debian's own, as a user's desktop has it, not a version manager's shim that a build machine
  // may put first.
  RecollRun run{run_timed({"env", "PATH=/usr/bin:/bin", "recollindex", "-c", config.string()}), 0};
  run.index_mib = folder_mib(config / "xapiandb");
  return run;
}

// --- the section ---------------------------------------------------------------------------------

// The search classes on the scanned database (the stress only), and the process's memory after them.
struct Searched {
  std::vector<QueryClass> classes;
  std::vector<std::optional<Figures>> every_core, four_lanes;
  std::size_t lanes = 0;
  double resident_mib = 0, peak_mib = 0;  // after the searches; the peak since the second scan began
};

struct Measured {
  Tree tree;
  std::string load_before, load_after;
  double find = 0, walk = 0;
  ScanRun first, again;
  double database_mib = 0;
  std::optional<RecollRun> recoll;
  std::optional<Searched> searched;
};

Searched search_classes(const AppState& state) {
  Searched searched{.classes = query_classes()};
  auto& every_core = SearchReaders::shared();
  SearchReaders four(4);
  searched.lanes = every_core.lanes();
  for (const auto& query_class : searched.classes)
    for (auto [readers, column] : {std::pair{&every_core, &searched.every_core}, std::pair{&four, &searched.four_lanes}})
      column->push_back(sample(query_class.queries, kStressSamples, [&](const Query& query) {
        if (!run_find(state, query.text, query.filters, kNow, {.readers = readers})) die("find failed");
      }));
  searched.resident_mib = status_mib("self", "VmRSS");
  searched.peak_mib = status_mib("self", "VmHWM");
  return searched;
}

Measured measure(const Options& options, std::size_t size) {
  const fs::path base = KELBO_BENCH_TMP;
  Measured m;
  m.load_before = load_average();
  m.tree = prepare_tree(base, size, options.fresh, options.small);
  // The generated tree's list is gone: its memory must not count as the scan's.
  ::malloc_trim(0);
  m.find = find_seconds(m.tree);
  m.walk = walk_seconds(m.tree);

  const auto data = options.data_folder / fmt::format("scan-{}{}", options.small ? "small-" : "", size);
  fs::remove_all(data);
  fs::create_directories(data);
  auto db = open_database(data / kDatabaseFileName);
  if (!db) die(db.error().message);
  AppState state(m.tree.roots, data, std::move(*db), {});
  m.first = run_scan(state);
  m.database_mib = file_mib(data / kDatabaseFileName) + file_mib(data / fmt::format("{}-wal", kDatabaseFileName));
  m.again = run_scan(state);
  if (options.small) m.searched = search_classes(state);

  if (options.recoll && on_path("recollindex")) m.recoll = run_recollindex(base, m.tree);
  m.load_after = load_average();
  return m;
}

// The stress's search classes, and its goals: every class within kStressFindGoal p95, the process
// within kStressMemoryGoal through both scans and the searches.
void print_searched(const Searched& s, const Measured& m) {
  fmt::print("search classes on the scanned database (ms: p50 p95 max, {} samples each):\n", kStressSamples);
  fmt::print("{:<16}{:>22}{:>22}\n", "", fmt::format("{} lanes", s.lanes), "4 lanes");
  double slowest = 0;
  std::string_view slowest_class;
  for (std::size_t i = 0; i < s.classes.size(); ++i) {
    fmt::print("{:<16}{}{}\n", s.classes[i].name, cell(s.every_core[i]), cell(s.four_lanes[i]));
    for (const auto* column : {&s.every_core, &s.four_lanes})
      if ((*column)[i] && (*column)[i]->p95 > slowest) {
        slowest = (*column)[i]->p95;
        slowest_class = s.classes[i].name;
      }
  }
  const double peak = std::max({m.first.peak_mib, m.again.peak_mib, s.peak_mib});
  fmt::print("memory of this process: resident {:.0f} MiB after the searches; peak {:.0f} MiB (first scan {:.0f}, "
             "unchanged scan {:.0f}, searches {:.0f})\n",
             s.resident_mib, peak, m.first.peak_mib, m.again.peak_mib, s.peak_mib);
  fmt::print("goal: p95 <= {:.0f} ms for every class: {} (slowest: {} {:.1f} ms)\n", kStressFindGoal,
             slowest <= kStressFindGoal ? "met" : "not met", slowest_class, slowest);
  fmt::print("goal: scan and search within {:.0f} MiB: {} ({:.0f} MiB)\n", kStressMemoryGoal,
             peak <= kStressMemoryGoal ? "met" : "not met", peak);
  fmt::print("unchanged start: {:.1f} s, {:.1f}x the walk alone; pauses {:.1f} s\n", seconds_of(m.again.wall),
             seconds_of(m.again.wall) / m.walk, seconds_of(m.again.figures.pauses));
}

void print_one(const Measured& m) {
  const auto& f = m.first.figures;
  const auto [longest, p95] = lock_figures(f.lock_holds);
  fmt::print("\n== scan: {} files ({} documents, {} downloads with an origin) in {} (written in {:.0f} s)\n",
             m.tree.files, m.tree.documents, m.tree.origins, m.tree.root.string(), m.tree.written_seconds);
  fmt::print("load average before {}, after {}\n", m.load_before, m.load_after);
  fmt::print("first scan: {:.2f} s in all; searchable (scanning false) after {:.2f} s, {:.0f} files/s\n",
             seconds_of(m.first.wall), seconds_of(f.counted), f.files / seconds_of(f.counted));
  fmt::print("  walk {:.2f} s, waiting for texts {:.2f} s, database writes {:.2f} s, pauses {:.2f} s, waiting for "
             "log checkpoints {:.2f} s, prune {:.3f} s, merge {:.2f} s; beside them: log checkpoints {:.2f} s; after: "
             "full check {:.2f} s\n",
             seconds_of(f.walk), seconds_of(f.text), seconds_of(f.writing), seconds_of(f.pauses),
             seconds_of(f.checkpoint_waits), seconds_of(f.prune), seconds_of(f.merge), seconds_of(f.checkpoints),
             seconds_of(f.check));
  fmt::print("  {} files found, {} written, {} origins; newest 25 searchable after {:.0f} ms; {} notices to the page\n",
             f.files, f.written, f.origins, ms_of(f.first_batch), m.first.notices);
  fmt::print("  database lock outside the merge: {} holds, longest {:.1f} ms, 95th percentile {:.2f} ms; the prune "
             "took {:.1f} ms in slices; longest merge step {:.1f} ms\n",
             f.lock_holds.size(), longest, p95, ms_of(f.prune), ms_of(f.longest_merge_step));
  fmt::print("  peak resident: scan {:.0f} MiB, document reader {:.0f} MiB; database {:.1f} MiB\n", m.first.peak_mib,
             m.first.reader_peak_mib, m.database_mib);
  fmt::print("walk of the tree alone (median of {}): {:.3f} s; find -printf: {:.3f} s\n", kWalkRuns, m.walk, m.find);
  const auto& g = m.again.figures;
  fmt::print("scan of the unchanged tree: {:.2f} s (walk {:.2f} s, database {:.2f} s, pauses {:.2f} s), longest "
             "hold {:.1f} ms\n",
             seconds_of(m.again.wall), seconds_of(g.walk), seconds_of(g.writing), seconds_of(g.pauses),
             lock_figures(g.lock_holds).first);
  if (m.recoll)
    fmt::print("recollindex: {:.2f} s{}, {:.0f} files/s, peak resident {:.0f} MiB, index {:.1f} MiB\n",
               m.recoll->finished.seconds, m.recoll->finished.ok ? "" : " (exit status not 0)",
               m.tree.files / m.recoll->finished.seconds, m.recoll->finished.peak_mib, m.recoll->index_mib);
  if (m.searched) print_searched(*m.searched, m);
}

// One column per tree size.
void print_table(const std::vector<Measured>& all) {
  auto row = [&](std::string_view label, auto value) {
    fmt::print("{:<38}", label);
    for (const auto& m : all) fmt::print("{:>14}", value(m));
    fmt::print("\n");
  };
  auto fixed = [](double value, int digits) { return fmt::format("{:.{}f}", value, digits); };
  auto met = [](bool ok) { return std::string(ok ? "met" : "not met"); };
  const auto scan_seconds = [](const Measured& m) { return seconds_of(m.first.figures.counted); };
  const auto walk_ratio = [](const Measured& m) { return seconds_of(m.first.figures.walk) / m.find; };
  const auto longest = [](const Measured& m) { return lock_figures(m.first.figures.lock_holds).first; };

  fmt::print("\n== scan, side by side\n");
  row("files", [](const Measured& m) { return fmt::format("{}", m.tree.files); });
  row("load average (1 min) before", [](const Measured& m) { return m.load_before.substr(0, m.load_before.find(' ')); });
  row("scan until searchable s", [&](const Measured& m) { return fixed(scan_seconds(m), 2); });
  row("  walk s", [&](const Measured& m) { return fixed(seconds_of(m.first.figures.walk), 3); });
  row("  waiting for texts s", [&](const Measured& m) { return fixed(seconds_of(m.first.figures.text), 2); });
  row("  database writes s", [&](const Measured& m) { return fixed(seconds_of(m.first.figures.writing), 2); });
  row("  pauses s", [&](const Measured& m) { return fixed(seconds_of(m.first.figures.pauses), 2); });
  row("  waiting for log checkpoints s", [&](const Measured& m) {
    return fixed(seconds_of(m.first.figures.checkpoint_waits), 2);
  });
  row("  prune + merge s", [&](const Measured& m) {
    return fixed(seconds_of(m.first.figures.prune + m.first.figures.merge), 2);
  });
  row("log checkpoints beside the scan s", [&](const Measured& m) {
    return fixed(seconds_of(m.first.figures.checkpoints), 2);
  });
  row("full check after s", [&](const Measured& m) { return fixed(seconds_of(m.first.figures.check), 2); });
  row("files per second", [&](const Measured& m) { return fixed(m.tree.files / scan_seconds(m), 0); });
  row("newest 25 searchable ms", [&](const Measured& m) { return fixed(ms_of(m.first.figures.first_batch), 0); });
  row("lock hold max ms (outside merge)", [&](const Measured& m) { return fixed(longest(m), 1); });
  row("lock hold p95 ms", [&](const Measured& m) { return fixed(lock_figures(m.first.figures.lock_holds).second, 2); });
  row("longest merge step ms", [&](const Measured& m) { return fixed(ms_of(m.first.figures.longest_merge_step), 1); });
  row("peak resident MiB (scan / reader)", [&](const Measured& m) {
    return fmt::format("{:.0f} / {:.0f}", m.first.peak_mib, m.first.reader_peak_mib);
  });
  row("database MiB", [&](const Measured& m) { return fixed(m.database_mib, 1); });
  row("rescan of the unchanged tree s", [&](const Measured& m) { return fixed(seconds_of(m.again.wall), 2); });
  row("walk alone s (median)", [&](const Measured& m) { return fixed(m.walk, 3); });
  row("find -printf s (median)", [&](const Measured& m) { return fixed(m.find, 3); });
  row("recollindex s", [&](const Measured& m) { return m.recoll ? fixed(m.recoll->finished.seconds, 2) : "-"; });
  row("recollindex files per second", [&](const Measured& m) {
    return m.recoll ? fixed(m.tree.files / m.recoll->finished.seconds, 0) : "-";
  });
  row("recollindex peak resident MiB", [&](const Measured& m) {
    return m.recoll ? fixed(m.recoll->finished.peak_mib, 0) : "-";
  });
  row("recoll index MiB", [&](const Measured& m) { return m.recoll ? fixed(m.recoll->index_mib, 1) : "-"; });
  row(fmt::format("goal: scan walk <= {}x find", kWalkGoal), [&](const Measured& m) {
    return fmt::format("{} {:.2f}x", met(walk_ratio(m) <= kWalkGoal), walk_ratio(m));
  });
  row(fmt::format("goal: >= {}x recollindex", kRecollGoal), [&](const Measured& m) {
    if (!m.recoll) return std::string("-");
    const double ratio = m.recoll->finished.seconds / scan_seconds(m);
    return fmt::format("{} {:.2f}x", met(ratio >= kRecollGoal), ratio);
  });
  row(fmt::format("goal: 10,000 searchable < {:.0f} s", kTenThousandGoal), [&](const Measured& m) {
    if (m.tree.files != 10'000) return std::string("-");
    return fmt::format("{} {:.2f} s", met(scan_seconds(m) < kTenThousandGoal), scan_seconds(m));
  });
  row(fmt::format("goal: lock hold <= {} ms", kLockGoal.count()),
      [&](const Measured& m) { return met(longest(m) <= ms_of(kLockGoal)); });
}

Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--files" && i + 1 < args.size()) {
      options.sizes = parse_sizes(args[++i]);
    } else if (args[i] == "--no-recoll") {
      options.recoll = false;
    } else if (args[i] == "--fresh") {
      options.fresh = true;
    } else if (args[i] == "--small") {
      options.small = true;
    } else if (args[i] == "--data-folder" && i + 1 < args.size()) {
      options.data_folder = args[++i];
    } else {
      die(fmt::format("unknown argument {}", args[i]));
    }
  }
  return options;
}

}  // namespace

int scan_section(const std::vector<std::string>& args) {
  const auto options = parse(args);
  log::use_sink(std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::warn);
  if (options.recoll && !on_path("recollindex"))
    fmt::print("recollindex is not installed (apt-get install recollcmd): no peer figures\n");
  std::vector<Measured> all;
  for (auto size : options.sizes) {
    all.push_back(measure(options, size));
    print_one(all.back());
    std::fflush(stdout);
  }
  print_table(all);
  return 0;
}

}  // namespace kelbo::bench
