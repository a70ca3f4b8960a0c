// The find section: the latency of `find` per query class on generated trees of 10k, 50k and
// 100k files, idle with the search readers of every core (at most 8) and of 4 (a teacher's
// laptop), and while a scan writes chunks of 25 files under the database lock, beside the
// one-statement search it replaced (run as the command ran it, under the lock), the bare
// full-text MATCH of the same expression on the same database (the floor) and recollq on the same
// tree (the peer, when recoll is installed).
//
// Queries of more than kMostSearchWords words are measured apart, each beside its first words alone
// (all a search looked for before it checked the words past them), the two in turn.
//
// kelbo_bench find [--files 10000,50000,100000] [--prefix "1 2"] [--check-prefix "1 2"] [--check]
//                  [--no-recoll] [--fresh] [--classes "one letter,two words,many words"]
//   --prefix        builds the full-text table with that FTS5 prefix index ("none": without one)
//                   instead of the schema's
//   --check-prefix  builds both tables and compares every reply of every query class
//   --check         compares every reply of every query class with the one-statement search's,
//                   on the readers of every core, on 4 and on the locked connection alone
//   --classes       measures only the query classes named (as the table names them, or "many words"
//                   for the queries of more than kMostSearchWords words)
//   --fresh         builds the databases again instead of reusing them (delete bench-tmp/recoll-N
//                   to index a tree with recoll again)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/sinks/null_sink.h>

#include "db/database.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "measures.hpp"
#include "query_classes.hpp"
#include "sample_tree.hpp"
#include "search/find.hpp"
#include "search/query_words.hpp"
#include "search/search_readers.hpp"
#include "state/state.hpp"
#include "support/reference_search.hpp"
#include "worker/give_way.hpp"
#include "worker/own_checkpoints.hpp"
#include "programs.hpp"
#include "sections.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNow = kBenchNow;
constexpr std::size_t kSamplesPerClass = 60;
constexpr std::size_t kRecollSamplesPerClass = 20;
constexpr std::size_t kFillChunk = 1000;
// What the start-up scan writes at a time.
constexpr std::size_t kScanChunk = 25;
// A teacher's laptop: the search readers on four cores.
constexpr std::size_t kLaptopLanes = 4;

struct Options {
  std::vector<std::size_t> sizes{10'000, 50'000, 100'000};
  std::optional<std::string> prefix;
  std::optional<std::string> check_prefix;
  bool check = false;
  bool recoll = true;
  bool fresh = false;
  std::vector<std::string> classes;  // empty: every class
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "find bench: {}\n", what);
  std::exit(1);
}

template <class T>
T check(Result<T> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

void exec(sqlite::Connection& db, std::string_view sql) {
  if (auto done = db.exec(sql); !done) die(fmt::format("{}: {}", sql, done.error().message));
}

// --- the database ------------------------------------------------------------------------------

// Merged as the start-up scan leaves the full-text table after many writes.
void merge_search_table(sqlite::Connection& db) {
  for (int step = 0; step < 4096; ++step) {
    auto before = sqlite3_total_changes64(db.handle());
    check(db_execute(db, "INSERT INTO files_fts(files_fts, rank) VALUES('merge', ?1)",
                     {std::int64_t{step == 0 ? -64 : 64}}),
          "merge");
    if (sqlite3_total_changes64(db.handle()) - before < 2) break;
  }
}

void fill(sqlite::Connection& db, const SampleTree& tree, const std::optional<std::string>& prefix) {
  if (prefix) {
    exec(db, "DROP TABLE files_fts");
    exec(db, fmt::format("CREATE VIRTUAL TABLE files_fts USING fts5(name, content, tokenize = 'unicode61 "
                         "remove_diacritics 2'{})",
                         *prefix == "none" ? "" : fmt::format(", prefix = '{}'", *prefix)));
  }
  for (std::size_t start = 0; start < tree.files.size(); start += kFillChunk) {
    exec(db, "BEGIN");
    for (std::size_t i = start; i < std::min(tree.files.size(), start + kFillChunk); ++i) {
      const auto& file = tree.files[i];
      FileFacts facts{.path = file.path, .size = file.size, .modified = file.modified, .created = file.modified};
      std::optional<std::string> text = file.document ? std::optional(sample_text(file)) : std::nullopt;
      auto id = check(write_file_row(db, facts, {.state = IndexedState::New}, text), "index write");
      if (file.origin_label)
        check(db_execute(db, "UPDATE files SET origin_label = ?2, origin_host = ?2, downloaded_at = ?3 WHERE id = ?1",
                         {id, *file.origin_label, *file.downloaded_at}),
              "origin");
    }
    exec(db, "COMMIT");
  }
  merge_search_table(db);
  // Pins: twenty files in the index and five whose files are gone.
  for (std::size_t i = 0; i < 20; ++i)
    check(db_execute(db, "INSERT OR IGNORE INTO pins(path, created_at) VALUES(?1, ?2)",
                     {tree.files[i * 97 % tree.files.size()].path.string(), kNow - static_cast<std::int64_t>(i)}),
          "pin");
  for (int i = 0; i < 5; ++i)
    check(db_execute(db, "INSERT INTO pins(path, created_at) VALUES(?1, ?2)",
                     {(tree.root / "Documents" / fmt::format("gone {}.docx", i)).string(), kNow - 100 - i}),
          "pin");
}

// The shared state as the program holds it, over the filled database.
std::unique_ptr<AppState> open_filled(const fs::path& folder, const SampleTree& tree,
                                      const std::optional<std::string>& prefix, bool fresh) {
  auto done_mark = folder / "filled";
  auto path = folder / "kelbo.sqlite";
  if (fresh || !fs::exists(done_mark)) {
    fs::remove(path);
    fs::remove(done_mark);
    fs::create_directories(folder);
    auto db = check(open_database(path), "open");
    auto start = Clock::now();
    fill(db, tree, prefix);
    std::ofstream(done_mark) << fmt::format("{:.1f}", ms_since(start) / 1000);
  }
  return std::make_unique<AppState>(Roots{}, folder, check(open_database(path), "open"), StartOutcomes{});
}

// --- the measurements --------------------------------------------------------------------------

// The command's body as the program runs it, on the given search readers.
void find_once(const AppState& state, const Query& query, SearchReaders& readers) {
  check(run_find(state, query.text, query.filters, kNow, {.readers = &readers}), "find");
}

// The reply of the one-statement search the command ran before, under the database lock for the
// whole search as it did; the home view is the same code.
FindResult find_as_before(const AppState& state, const Query& query) {
  auto db = lock_db(state);
  if (match_expression(query.text))
    return check(testing::reference_word_search(*db, query.text, query.filters), "the reference search");
  if (query.filters.active()) return check(testing::reference_filtered_list(*db, query.filters), "the reference list");
  return check(search_index(*db, query.text, query.filters, kNow), "find");
}

// The floor: the same MATCH with nothing around it, every matching row stepped.
void run_bare_match(const AppState& state, const std::string& expression) {
  auto db = lock_db(state);
  auto statement = db->prepare("SELECT rowid FROM files_fts WHERE files_fts MATCH ?1");
  if (!statement) die(statement.error().message);
  if (auto bound = statement->bind(1, expression); !bound) die(bound.error().message);
  while (true) {
    auto row = statement->step();
    if (!row) die(row.error().message);
    if (!*row) break;
  }
}

// Indexes new documents (copies of the tree's, in a folder of their own) in chunks of 25 under the
// lock, giving way between chunks and checkpointing beside them as the start-up scan does
// (give_way.hpp, own_checkpoints.hpp); when it stops, it removes them again, so the database
// answers as before.
class ScanWriter {
 public:
  ScanWriter(const AppState& state, const SampleTree& tree) : state_(state), tree_(tree), thread_([this] { run(); }) {}
  ~ScanWriter() {
    stop_ = true;
    thread_.join();
    auto db = lock_db(state_);
    check(index_remove(*db, scan_folder()), "remove the scanned files");
    // Merged again, so that a later run measures the table as it was before.
    merge_search_table(*db);
  }
  std::size_t files_written() const { return written_; }

 private:
  std::filesystem::path scan_folder() const { return tree_.root / "Scanned"; }

  void run() {
    std::mt19937_64 random(1);
    std::uint64_t number = 0;
    OwnCheckpoints checkpoints(state_);
    while (!stop_) {
      checkpoints.keep_up();
      {
        auto db = lock_db(state_);
        exec(*db, "BEGIN");
        for (std::size_t n = 0; n < kScanChunk;) {
          const auto& file = tree_.files[random() % tree_.files.size()];
          if (!file.document) continue;
          auto text = sample_text(file, ++number);
          FileFacts facts{.path = scan_folder() / fmt::format("{} {}", number, file.path.filename().string()),
                          .size = text.size(),
                          .modified = file.modified};
          check(write_file_row(*db, facts, {.state = IndexedState::New}, text), "index write");
          ++n;
        }
        exec(*db, "COMMIT");
      }
      written_ += kScanChunk;
      give_way(state_);
    }
  }

  const AppState& state_;
  const SampleTree& tree_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

// --- queries of many words ---------------------------------------------------------------------

struct LongQuery {
  std::string_view name;
  std::string text;
};

std::string repeated(std::string_view word, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += fmt::format("{} ", word);
  return text;
}

// Pasted text and repeated words: more words than a search ranks by, each of which every row shown
// must hold.
std::vector<LongQuery> long_queries() {
  const std::string sentence =
      "the learners will answer each activity in the lesson and the teacher will check their written work for the "
      "quarter assessment of mathematics science english filipino reading writing with the group and the class";
  const std::string page =
      sentence +
      " students from each school read the story and the poem write a sentence and a paragraph list the verbs and "
      "nouns compare plants and animals describe water energy and matter explain photosynthesis fractions decimals "
      "addition subtraction and multiplication the principal the adviser and the parents meeting will review the "
      "report the attendance record the quiz the test the exam the rubric the module and the worksheet of the "
      "division and region memo for physical education health music arts values technology and livelihood computer "
      "araling panlipunan and mapeh directions choose the correct letter draw identify complete the table "
      "evaluation assignment motivation discussion generalization application analysis abstraction drill remarks "
      "reflection instruction procedure materials objectives summative and formative performance task total score "
      "name date section subject grade week day time number";
  return {
      {"sentence of 34", sentence},
      {"and 2 rare", sentence + " photosynthesis fractions"},
      {"32 alike + odd", repeated("quiz", 32) + "zzznomatch"},
      {"odd + 32 alike", "zzznomatch " + repeated("quiz", 32)},
      {"page of 200", page},
  };
}

// The first kMostSearchWords words of a query.
std::string first_words(std::string_view text) { return fmt::format("{}", fmt::join(search_words(text), " ")); }

constexpr std::size_t kLongQuerySamples = 10;
// A query of many words against its first words alone, processor time on one lane, p95.
constexpr double kLongQueryGoal = 1.5;

void measure_long_queries(const AppState& state, SearchReaders& every_core, SearchReaders& one_lane) {
  fmt::print("\nqueries of more than {} words beside their first {} alone, in turn, {} samples each (ms: p50 p95 max; "
             "words: in all, past the first {} that a row must hold too):\n",
             kMostSearchWords, kMostSearchWords, kLongQuerySamples, kMostSearchWords);
  fmt::print("{:<16}{:>12}{:>22}{:>22}{:>22}{:>22}\n", "", "words", fmt::format("all, {} lanes", every_core.lanes()),
             fmt::format("first {}, {} lanes", kMostSearchWords, every_core.lanes()), "all, cpu 1 lane",
             fmt::format("first {}, cpu 1 lane", kMostSearchWords));
  double worst_ratio = 0;
  std::string_view worst;
  for (const auto& query : long_queries()) {
    const Query all{query.text};
    const Query first{first_words(query.text)};
    std::vector<double> all_wall, first_wall, all_cpu, first_cpu;
    for (const auto* q : {&all, &first}) find_once(state, *q, every_core);  // warm the page cache
    for (std::size_t i = 0; i < kLongQuerySamples; ++i) {
      all_wall.push_back(timed_ms([&] { find_once(state, all, every_core); }, Timing::Wall));
      first_wall.push_back(timed_ms([&] { find_once(state, first, every_core); }, Timing::Wall));
      all_cpu.push_back(timed_ms([&] { find_once(state, all, one_lane); }, Timing::ThreadCpu));
      first_cpu.push_back(timed_ms([&] { find_once(state, first, one_lane); }, Timing::ThreadCpu));
    }
    auto cpu_all = figures_of(all_cpu);
    auto cpu_first = figures_of(first_cpu);
    fmt::print("{:<16}{:>12}{}{}{}{}\n", query.name,
               fmt::format("{}, {}", query_words(query.text).size(), further_words(query.text).size()),
               cell(figures_of(all_wall)), cell(figures_of(first_wall)), cell(cpu_all), cell(cpu_first));
    const double ratio = cpu_all.p95 / std::max(cpu_first.p95, 0.001);
    if (ratio > worst_ratio) {
      worst_ratio = ratio;
      worst = query.name;
    }
  }
  fmt::print("goal: p95 of every word <= {:.1f}x the first {} alone (cpu, 1 lane): {} (most: {} {:.2f}x)\n",
             kLongQueryGoal, kMostSearchWords, worst_ratio <= kLongQueryGoal ? "met" : "not met", worst, worst_ratio);
}

// --- recoll ------------------------------------------------------------------------------------

// A recoll configuration that reads the generated documents (plain text under Office names) as text.
fs::path recoll_index(const fs::path& folder, const SampleTree& tree, double& seconds) {
  auto config = folder / "recoll";
  auto done_mark = config / "indexed";
  seconds = 0;
  if (fs::exists(done_mark)) {
    std::ifstream(done_mark) >> seconds;
    return config;
  }
  fs::remove_all(config);
  fs::remove_all(tree.root);
  write_sample_tree(tree);
  fs::create_directories(config);
  // It runs at the bench's own priority, as the scan bench runs it, so that a busy machine slows
  // it no more than Kelbo's index.
  std::ofstream(config / "recoll.conf") << fmt::format(
      "topdirs = {}\nindexstemminglanguages =\nidxflushmb = 64\nloglevel = 1\n{}", tree.root.string(),
      recoll_priority_settings());
  // Documents are read as plain text; every other file is found by its name alone, as Kelbo finds it.
  std::ofstream(config / "mimemap") << ".docx = text/plain\n.pdf = text/plain\n.xlsx = text/plain\n"
                                       ".pptx = text/plain\n.txt = text/plain\n.jpg = application/x-name-only\n"
                                       ".png = application/x-name-only\n.mp4 = application/x-name-only\n"
                                       ".zip = application/x-name-only\n.exe = application/x-name-only\n"
                                       ".doc = application/x-name-only\n.mp3 = application/x-name-only\n"
                                       ".apk = application/x-name-only\n";
  auto start = Clock::now();
  if (!run_quietly({"recollindex", "-c", config.string()}))
    die("recollindex failed");
  seconds = ms_since(start) / 1000;
  std::ofstream(done_mark) << seconds;
  return config;
}

std::string recoll_query(const Query& query) {
  std::string out;
  for (const auto& word : query_words(query.text)) out += (out.empty() ? "" : " ") + word + "*";
  return out;
}

// --- the section -------------------------------------------------------------------------------

Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) die(fmt::format("{} needs a value", args[i]));
      return args[++i];
    };
    if (args[i] == "--files") {
      options.sizes = parse_sizes(value());
    } else if (args[i] == "--prefix") {
      options.prefix = value();
    } else if (args[i] == "--check-prefix") {
      options.check_prefix = value();
    } else if (args[i] == "--check") {
      options.check = true;
    } else if (args[i] == "--no-recoll") {
      options.recoll = false;
    } else if (args[i] == "--classes") {
      auto list = value();
      for (std::size_t start = 0; start <= list.size();) {
        auto comma = std::min(list.find(',', start), list.size());
        options.classes.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (args[i] == "--fresh") {
      options.fresh = true;
    } else {
      die(fmt::format("unknown argument {}", args[i]));
    }
  }
  return options;
}

std::string folder_name(std::size_t size, const std::optional<std::string>& prefix) {
  std::string name = fmt::format("find-{}", size);
  if (prefix) {
    name += "-prefix";
    for (char c : *prefix) name += c == ' ' ? '-' : c;
  }
  return name;
}

// The p95 every class must keep at a tree size: 20 ms at 10,000 files, 50 ms up to 100,000, 200 ms
// beyond.
double p95_goal_ms(std::size_t size) { return size <= 10'000 ? 20 : size <= 100'000 ? 50 : 200; }
// While a scan writes, every class within this many times its idle p95.
constexpr double kDuringScanGoal = 2.0;

using Column = std::vector<std::optional<Figures>>;

// Met or not, with the class that came closest to missing or missed most.
void print_goals(std::size_t size, const std::vector<QueryClass>& classes,
                 const std::vector<std::pair<std::string, const Column*>>& idle_columns, const Column& idle,
                 const Column& scanning) {
  const double goal = p95_goal_ms(size);
  for (const auto& [name, column] : idle_columns) {
    std::size_t worst = 0;
    for (std::size_t i = 0; i < classes.size(); ++i)
      if ((*column)[i] && (*column)[i]->p95 > (*(*column)[worst]).p95) worst = i;
    if (classes.empty()) continue;
    const double p95 = (*column)[worst]->p95;
    fmt::print("goal: p95 <= {:.0f} ms for every class, {}: {} (slowest: {} {:.1f} ms)\n", goal, name,
               p95 <= goal ? "met" : "not met", classes[worst].name, p95);
  }
  std::vector<std::string> missed;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const double ratio = scanning[i]->p95 / std::max(idle[i]->p95, 0.001);
    if (ratio > kDuringScanGoal)
      missed.push_back(fmt::format("{} {:.1f}x ({:.1f} against {:.1f} ms)", classes[i].name, ratio, scanning[i]->p95,
                                   idle[i]->p95));
  }
  fmt::print("goal: p95 during the scan <= {:.0f}x idle for every class: {}{}\n", kDuringScanGoal,
             missed.empty() ? "met" : "not met: ", fmt::format("{}", fmt::join(missed, "; ")));
}

void measure(const Options& options, std::size_t size) {
  const auto load_before = load_average();
  fs::path base = KELBO_BENCH_TMP;
  auto folder = base / folder_name(size, options.prefix);
  auto tree = make_sample_tree(base / fmt::format("tree-{}", size), size, kNow);
  auto documents = std::ranges::count_if(tree.files, &SampleFile::document);
  auto state = open_filled(folder, tree, options.prefix, options.fresh);
  std::string filled;
  std::ifstream(folder / "filled") >> filled;

  fmt::print("\n== find: {} files ({} with text), full-text table {}, database {:.0f} MiB, filled in {} s\n", size,
             documents,
             !options.prefix            ? "as in the schema"
             : *options.prefix == "none" ? "without a prefix index"
                                        : fmt::format("with prefix = '{}'", *options.prefix),
             file_mib(folder / "kelbo.sqlite"), filled);

  std::optional<fs::path> recoll_config;
  double recoll_seconds = 0;
  if (options.recoll && on_path("recollq") && on_path("recollindex")) {
    recoll_config = recoll_index(base / fmt::format("recoll-{}", size), tree, recoll_seconds);
    fmt::print("recollindex of the same tree: {:.1f} s\n", recoll_seconds);
  } else if (options.recoll) {
    fmt::print("recollq is not installed (apt-get install recollcmd): no peer figures\n");
  }

  SearchReaders& every_core = SearchReaders::shared();
  SearchReaders laptop(kLaptopLanes);
  SearchReaders one_lane(1);
  auto cpu_figures = [&](const QueryClass& c) {
    return sample(c.queries, kSamplesPerClass, [&](const Query& q) { find_once(*state, q, one_lane); },
                  Timing::ThreadCpu);
  };
  auto before_cpu_figures = [&](const QueryClass& c) {
    return sample(c.queries, kSamplesPerClass, [&](const Query& q) { find_as_before(*state, q); }, Timing::ThreadCpu);
  };
  auto find_figures = [&](const QueryClass& c) {
    return sample(c.queries, kSamplesPerClass, [&](const Query& q) { find_once(*state, q, every_core); });
  };
  auto laptop_figures = [&](const QueryClass& c) {
    return sample(c.queries, kSamplesPerClass, [&](const Query& q) { find_once(*state, q, laptop); });
  };
  auto before_figures = [&](const QueryClass& c) {
    return sample(c.queries, kSamplesPerClass, [&](const Query& q) { find_as_before(*state, q); });
  };
  auto bare_figures = [&](const QueryClass& c) {
    std::vector<Query> with_words;
    for (const auto& query : c.queries)
      if (match_expression(query.text)) with_words.push_back(query);
    return sample(with_words, kSamplesPerClass,
                  [&](const Query& q) { run_bare_match(*state, *match_expression(q.text)); });
  };
  auto recoll_figures = [&](const QueryClass& c) -> std::optional<Figures> {
    if (!recoll_config || !c.recoll) return std::nullopt;
    return sample(c.queries, kRecollSamplesPerClass, [&](const Query& q) {
      run_quietly({"recollq", "-c", recoll_config->string(), "-n", "200", "-b", recoll_query(q)});
    });
  };

  auto classes = query_classes(options.classes);
  std::vector<std::optional<Figures>> idle, laptop_idle, before, cpu, before_cpu, scanning, before_scanning, bare,
      recoll;
  for (const auto& query_class : classes) {
    idle.push_back(find_figures(query_class));
    laptop_idle.push_back(laptop_figures(query_class));
    before.push_back(before_figures(query_class));
    cpu.push_back(cpu_figures(query_class));
    before_cpu.push_back(before_cpu_figures(query_class));
    bare.push_back(bare_figures(query_class));
    recoll.push_back(recoll_figures(query_class));
  }
  std::size_t written = 0;
  {
    ScanWriter writer(*state, tree);
    for (const auto& query_class : classes) {
      scanning.push_back(find_figures(query_class));
      before_scanning.push_back(before_figures(query_class));
    }
    written = writer.files_written();
  }

  fmt::print("{:<16}{:>22}{:>22}{:>22}{:>22}{:>22}{:>22}{:>22}{:>22}{:>22}\n", "ms: p50 p95 max",
             fmt::format("find idle, {} lanes", every_core.lanes()), fmt::format("idle, {} lanes", laptop.lanes()),
             "before, idle", "cpu, 1 lane", "before, cpu", "find during scan", "before, during scan", "bare MATCH",
             "recollq");
  for (std::size_t i = 0; i < classes.size(); ++i)
    fmt::print("{:<16}{}{}{}{}{}{}{}{}{}\n", classes[i].name, cell(idle[i]), cell(laptop_idle[i]), cell(before[i]),
               cell(cpu[i]), cell(before_cpu[i]), cell(scanning[i]), cell(before_scanning[i]), cell(bare[i]),
               cell(recoll[i]));
  fmt::print("(before: the one-statement search under the database lock; cpu: processor time of the search on one "
             "thread, which load on the machine hardly changes; the scan indexed {} new documents in chunks of {} "
             "while find ran; recollq is a process per query)\n",
             written, kScanChunk);
  print_goals(size, classes, {{fmt::format("idle, {} lanes", every_core.lanes()), &idle},
                               {fmt::format("idle, {} lanes", laptop.lanes()), &laptop_idle}},
              idle, scanning);
  if (options.classes.empty() || std::ranges::find(options.classes, "many words") != options.classes.end())
    measure_long_queries(*state, every_core, one_lane);
  fmt::print("load average before {}, after {}\n", load_before, load_average());
  std::fflush(stdout);
}

// Same replies, query by query, from the table as the schema makes it and with the prefix index.
int check_prefix(const Options& options, std::size_t size) {
  fs::path base = KELBO_BENCH_TMP;
  auto tree = make_sample_tree(base / fmt::format("tree-{}", size), size, kNow);
  auto plain = open_filled(base / folder_name(size, std::nullopt), tree, std::nullopt, options.fresh);
  auto prefixed =
      open_filled(base / folder_name(size, options.check_prefix), tree, options.check_prefix, options.fresh);
  std::size_t compared = 0, differing = 0;
  for (const auto& query_class : query_classes()) {
    for (const auto& query : query_class.queries) {
      auto a = check(search_index(*lock_db(*plain), query.text, query.filters, kNow), "find");
      auto b = check(search_index(*lock_db(*prefixed), query.text, query.filters, kNow), "find");
      ++compared;
      if (dump_json(write_find_result(a)) != dump_json(write_find_result(b))) {
        ++differing;
        fmt::print("differs: {} '{}'\n", query_class.name, query.text);
      }
    }
  }
  fmt::print("== find on {} files, prefix = '{}': {} of {} replies differ\n", size, *options.check_prefix, differing,
             compared);
  std::fflush(stdout);
  return differing == 0 ? 0 : 1;
}

// Every reply of every query class and of the queries of many words, from the search readers of
// every core, of 4 and from the locked connection alone, against the one-statement search's.
int check_replies(const Options& options, std::size_t size) {
  fs::path base = KELBO_BENCH_TMP;
  auto tree = make_sample_tree(base / fmt::format("tree-{}", size), size, kNow);
  auto state = open_filled(base / folder_name(size, options.prefix), tree, options.prefix, options.fresh);
  SearchReaders laptop(kLaptopLanes);
  std::size_t compared = 0, differing = 0;
  auto classes = query_classes();
  QueryClass many{"many words", {}};
  for (const auto& query : long_queries()) many.queries.push_back({query.text});
  classes.push_back(std::move(many));
  for (const auto& query_class : classes) {
    for (const auto& query : query_class.queries) {
      auto expected = dump_json(write_find_result(find_as_before(*state, query)));
      const std::pair<std::string_view, std::function<FindResult()>> ways[] = {
          {"every core", [&] { return check(run_find(*state, query.text, query.filters, kNow), "find"); }},
          {"4 lanes",
           [&] { return check(run_find(*state, query.text, query.filters, kNow, {.readers = &laptop}), "find"); }},
          {"locked connection",
           [&] { return check(search_index(*lock_db(*state), query.text, query.filters, kNow), "find"); }},
      };
      for (const auto& [way, run] : ways) {
        ++compared;
        if (dump_json(write_find_result(run())) == expected) continue;
        ++differing;
        fmt::print("differs ({}): {} '{}'\n", way, query_class.name, query.text);
      }
    }
  }
  fmt::print("== find on {} files: {} of {} replies differ from the one-statement search's\n", size, differing,
             compared);
  std::fflush(stdout);
  return differing == 0 ? 0 : 1;
}

}  // namespace

int find_section(const std::vector<std::string>& args) {
  auto options = parse(args);
  log::use_sink(std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::warn);
  int status = 0;
  for (auto size : options.sizes) {
    if (options.check_prefix)
      status |= check_prefix(options, size);
    else if (options.check)
      status |= check_replies(options, size);
    else
      measure(options, size);
  }
  return status;
}

}  // namespace kelbo::bench
