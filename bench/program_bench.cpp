// The program section: the real program started in test mode on a generated tree of real
// documents (the scan section's tree of that size, written once) and a few phone-sized photos, on
// the display it is given (run `xvfb-run -a build/kelbo_bench program` where there is none).
//
// 1. Start: the time from the process start to the first painted frame of the page (the page logs
//    it) and to the page loaded, on a cold start (fresh data and cache folders: no database, no
//    web caches) and on a warm one (the same folders again), each a few times.
// 2. Memory after the first scan with the Find view shown, the program launched as a user would.
// 3. Memory after every view was visited and ten previews were opened and closed, the program
//    driven through WebDriver (test mode allows it), the same with only Find shown before, and
//    two minutes later with nothing done meanwhile.
// 4. With --soak: views, searches and previews in a scripted random order for that long, the
//    memory of every process each minute, the end held to the soak's own start. A preview that
//    shows nothing within 15 s is counted and closed; the run goes on.
// Every memory figure is given per process (kelbo, its web and network processes, its document
// reader), resident and proportional, taken once the program's memory upkeep has run after the
// last step, and checked against the goals below. Proportional figures split the pages shared
// with every other process on the machine, other WebKit programs' included.
//
// kelbo_bench program [--files 10000] [--runs 3] [--soak 30m] [--smaps DIR] [--program path/to/kelbo]
//   --runs     cold and warm starts to time (the median is the figure)
//   --soak     the length of the scripted run (s, m or h); none unless given
//   --smaps    keeps every process's /proc/<pid>/smaps at each memory figure in DIR
//   --program  another build of kelbo to measure the same way

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "measures.hpp"
#include "process_memory.hpp"
#include "programs.hpp"
#include "sample_tree.hpp"
#include "sections.hpp"
#include "webdriver.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr auto kPatience = std::chrono::minutes(15);
constexpr std::size_t kPhotos = 4;
constexpr std::size_t kPreviews = 10;
// A preview that shows nothing for this long is counted as slow and closed, and the run goes on.
constexpr auto kSlowPreview = std::chrono::seconds(15);
// How long after its last step a state is measured: once the program's memory upkeep has run (the
// web process looks at its memory every 10 s, kelbo trims its heap every 30 s: see
// src/shell/memory_use.cpp).
constexpr auto kSettle = std::chrono::seconds(35);
// Then how long it is left alone before the figure of a program that waits through the day.
constexpr auto kIdle = std::chrono::minutes(2);

// What the program aims for, in MiB over all its processes together, and seconds.
constexpr double kFirstScanGoal = 400;
constexpr double kViewsGoal = 500;
constexpr double kSoakGrowthGoal = 0.10;  // at its end above its own start
constexpr double kColdStartGoal = 1.0;

struct Options {
  std::size_t files = 10'000;
  int runs = 3;
  std::optional<std::chrono::seconds> soak;
  std::optional<fs::path> smaps;
  fs::path program = fs::path(KELBO_BENCH_TMP).parent_path() / "kelbo";
};

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "program bench: {}\n", what);
  std::exit(1);
}

std::chrono::seconds parse_duration(const std::string& text) {
  std::size_t end = 0;
  const long number = std::stol(text, &end);
  const std::string unit = text.substr(end);
  if (unit == "h") return std::chrono::hours(number);
  if (unit == "m") return std::chrono::minutes(number);
  if (unit == "s" || unit.empty()) return std::chrono::seconds(number);
  die(fmt::format("{}: a duration is a number with s, m or h", text));
}

Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) die(fmt::format("{} needs a value", args[i]));
    if (args[i] == "--files")
      options.files = std::stoul(args[++i]);
    else if (args[i] == "--runs")
      options.runs = std::max(1, std::stoi(args[++i]));
    else if (args[i] == "--soak")
      options.soak = parse_duration(args[++i]);
    else if (args[i] == "--smaps")
      options.smaps = args[++i];
    else if (args[i] == "--program")
      options.program = args[++i];
    else
      die(fmt::format("unknown argument {}", args[i]));
  }
  return options;
}

fs::path written_tree(const fs::path& base, std::size_t size) {
  const auto root = base / fmt::format("scan-tree-{}", size);
  const auto done_mark = base / fmt::format("scan-tree-{}.written", size);
  if (!fs::exists(done_mark)) {
    fs::remove_all(root);
    write_sample_documents(make_sample_tree(root, size, kNow));
    std::ofstream(done_mark) << 0;
  }
  return root;
}

// The scan section's tree with photos as a phone takes them (4000 x 3000 JPEG, a few MB each) in
// Downloads, where the preview may show them: previews decode them at full size. Written once, the
// tree's files as hard links, the photos with ImageMagick (none without it).
fs::path written_program_tree(const fs::path& base, const fs::path& tree, std::size_t size) {
  const auto root = base / fmt::format("program-tree-{}", size);
  const auto done_mark = base / fmt::format("program-tree-{}.written", size);
  if (!fs::exists(done_mark)) {
    fs::remove_all(root);
    fs::copy(tree, root, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    const auto photos = root / "Downloads" / "Phone photos";
    fs::create_directories(photos);
    for (std::size_t i = 1; i <= kPhotos && on_path("convert"); ++i) {
      const auto photo = photos / fmt::format("Phone photo {:02}.jpg", i);
      if (!run_quietly({"convert", "-seed", std::to_string(i), "-size", "4000x3000", "plasma:fractal", "-quality",
                        "90", photo.string()}))
        die("convert did not write " + photo.string());
    }
    std::ofstream(done_mark) << 0;
  }
  return root;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// The folders of one test-mode program: its data folder and XDG folders under `box`, the tree's
// folders as its roots.
struct Box {
  fs::path root;
  fs::path log;
  std::vector<std::string> environment;
};

Box make_box(const fs::path& root, const fs::path& tree) {
  fs::remove_all(root);
  Box box{.root = root, .log = root / "xdg/state/com.quorvane.kelbo.test/logs/kelbo-test.log"};
  const auto xdg = root / "xdg";
  for (const char* dir : {"data", "config", "cache", "state", "runtime"}) fs::create_directories(xdg / dir);
  fs::permissions(xdg / "runtime", fs::perms::owner_all);
  box.environment = own_environment();
  box.environment.push_back(fmt::format("KELBO_ROOTS={};{};{};{};{}", (tree / "Desktop").string(),
                                        (tree / "Documents").string(), (tree / "Downloads").string(),
                                        (tree / "Pictures").string(), (tree / "Videos").string()));
  box.environment.push_back(fmt::format("KELBO_DATA_DIR={}", (root / "data").string()));
  for (const char* dir : {"data", "config", "cache", "state", "runtime"}) {
    std::string upper = dir;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    box.environment.push_back(fmt::format("XDG_{}_{}={}", upper, dir == std::string_view("runtime") ? "DIR" : "HOME",
                                          (xdg / dir).string()));
  }
  return box;
}

// The program started directly, as a user starts it; ended (with every process it started) when
// this goes.
class Launch {
 public:
  Launch(const fs::path& program, const Box& box) : log_(box.log), logged_before_(read_text(box.log)) {
    start_ = Clock::now();
    const auto pid = start_silenced({program.string()}, box.environment);
    if (!pid) die("the program did not start");
    pid_ = *pid;
  }
  Launch(const Launch&) = delete;
  ~Launch() {
    for (auto member : process_tree(pid_)) kill(member, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

  // For each line, the seconds from the start until this run's log first held it; waits until it
  // holds them all. Empty when the program ended first.
  std::optional<std::vector<double>> seconds_until(const std::vector<std::string_view>& lines) {
    std::vector<std::optional<double>> seen(lines.size());
    while (Clock::now() - start_ < kPatience) {
      const auto text = read_text(log_);
      const auto now = std::chrono::duration<double>(Clock::now() - start_).count();
      bool all = true;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!seen[i] && occurrences(text, lines[i]) > occurrences(logged_before_, lines[i])) seen[i] = now;
        all = all && seen[i];
      }
      if (all) {
        std::vector<double> seconds;
        for (auto& at : seen) seconds.push_back(*at);
        return seconds;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  fs::path log_;
  std::string logged_before_;
  Clock::time_point start_;
  pid_t pid_ = 0;
};

// What the page writes to the log once its first view has been painted.
constexpr std::string_view kPaintedLine = "renderer: first view painted";
constexpr std::string_view kLoadedLine = "page loaded:";
constexpr std::string_view kScanDoneLine = "initial scan done:";

struct StartTimes {
  std::vector<double> painted, loaded;
};

void print_times(const char* label, const StartTimes& times, const std::string& load) {
  auto [low, high] = std::minmax_element(times.painted.begin(), times.painted.end());
  fmt::print("  {:<46}{:>6.2f} s  ({:.2f}-{:.2f}; page loaded {:.2f} s)   load {}\n", label, median(times.painted), *low,
             *high, median(times.loaded), load);
}

// --- Driving the page through WebDriver -------------------------------------------------------

// Helpers every script starts with. `until` polls a check (for at most a minute: a safety net for
// a loaded run, never a measure); `quiet` waits until the page has not changed for a moment (and
// shows no loading rows), so that a step's answer has been drawn.
constexpr std::string_view kPrelude = R"js(
const done = arguments[arguments.length - 1];
const until = (check, ms = 60000) => new Promise((ok, fail) => {
  const end = Date.now() + ms;
  const tick = () => {
    let value;
    try { value = check(); } catch (e) { value = undefined; }
    if (value) ok(value);
    else if (Date.now() > end) fail(new Error('timed out: ' + check));
    else setTimeout(tick, 50);
  };
  tick();
});
const quiet = (ms = 400) => new Promise((ok) => {
  let timer;
  const finish = () => { observer.disconnect(); ok(); };
  const observer = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(check, ms); });
  const check = () => document.querySelector('.skeleton-rows') ? (timer = setTimeout(check, ms)) : finish();
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  timer = setTimeout(check, ms);
  setTimeout(finish, 20000);
});
const $ = (selector) => document.querySelector(selector);
const finish = (work) => work.then((value) => done({ ok: true, value: value ?? null }), (e) => done({ ok: false, error: String(e) }));
)js";

// Each step's body; arguments[0] is its input.
constexpr std::string_view kSkipTour = R"js(
finish((async () => {
  await until(() => $('[data-testid="search-input"]'), 60000);
  const skip = await until(() => $('[data-testid="tour"] .tour-skip'), 3000).catch(() => null);
  if (skip) { skip.click(); await until(() => !$('[data-testid="tour"]')); }
  await quiet();
})());
)js";

constexpr std::string_view kVisitView = R"js(
finish((async () => {
  const button = $(`button[data-testid="nav-${arguments[0]}"]`);
  if (!button) throw new Error('no view ' + arguments[0]);
  button.click();
  await until(() => button.classList.contains('is-active'));
  await quiet();
})());
)js";

constexpr std::string_view kViews = R"js(
finish(Promise.resolve([...document.querySelectorAll('button[data-testid^="nav-"]')].map((b) => b.dataset.testid.slice(4))));
)js";

// Types the query as a user would (the search box is a React field: its own setter, then input).
constexpr std::string_view kSearch = R"js(
finish((async () => {
  const input = await until(() => $('[data-testid="search-input"]'));
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(input, arguments[0]);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await quiet();
  return document.querySelectorAll('[data-testid="results"] [data-testid="file-row"]').length;
})());
)js";

// Opens the preview of a result, waits for its text, picture or note, then closes it; "slow" when
// none showed within {slow} ms. Its input: which row ({at}), among the rows whose name ends in one
// of {ends} when given.
constexpr std::string_view kPreview = R"js(
finish((async () => {
  const { at, ends, slow } = arguments[0];
  const rows = [...document.querySelectorAll('[data-testid="results"] [data-testid="file-row"]')]
    .filter((row) => !ends || ends.some((end) => row.dataset.path.toLowerCase().endsWith(end)));
  if (rows.length === 0) return 'none';
  rows[at % rows.length].querySelector('.row-body').click();
  const pane = await until(() => $('[data-testid="preview"]'));
  const shown = await until(() => {
    const image = pane.querySelector('img.preview-image');
    if (image) return image.complete && image.naturalWidth > 0 ? 'picture' : null;
    if (pane.querySelector('.preview-text')?.textContent) return 'text';
    return pane.querySelector('.preview-note, .field-error') ? 'note' : null;
  }, slow).catch(() => 'slow');
  await quiet();
  $('[aria-label="Close preview"]').click();
  await until(() => !$('[data-testid="preview"]'));
  return shown;
})());
)js";

constexpr std::string_view kShowMore = R"js(
finish((async () => {
  const more = $('[data-testid="results-more"] button');
  if (more) { more.click(); await quiet(); }
  return document.querySelectorAll('[data-testid="results"] [data-testid="file-row"]').length;
})());
)js";

Json step(WebDriver& driver, std::string_view body, const Json& input = nullptr) {
  auto answer = driver.run_async(std::string(kPrelude) + std::string(body), Json::array({input}));
  if (!answer) die("WebDriver: " + answer.error());
  if (!answer->value("ok", false)) die("in the page: " + answer->value("error", answer->dump()));
  return (*answer)["value"];
}

// The program WebKitWebDriver started: its child that runs the program file.
pid_t driven_program(pid_t driver, const fs::path& program) {
  for (auto pid : process_tree(driver)) {
    std::error_code error;
    if (pid != driver && fs::read_symlink(fmt::format("/proc/{}/exe", pid), error) == fs::canonical(program))
      return pid;
  }
  return 0;
}

// Words the tree's documents and names hold, common and rare, and the photos' name.
constexpr const char* kQueries[] = {"lesson", "quiz", "learners", "grade 5", "science", "rubric", "phone photo",
                                    "the students", "summative test", "attendance", "photosynthesis", "m",
                                    "fractions", "report", "module", "week 3"};

struct Previewed {
  int text = 0, picture = 0, other = 0, slow = 0;
};

std::string previewed_text(const Previewed& seen) {
  return fmt::format("{} texts, {} pictures, {} other, {} showing nothing within {} s", seen.text, seen.picture,
                     seen.other, seen.slow, kSlowPreview.count());
}

constexpr const char* kDocumentEnds[] = {".docx", ".pdf", ".pptx", ".xlsx", ".txt"};

void count(Previewed& seen, const Json& kind) {
  (kind == "text" ? seen.text : kind == "picture" ? seen.picture : kind == "slow" ? seen.slow : seen.other) += 1;
}

Json preview_input(std::size_t at, const Json& ends) {
  return {{"at", at}, {"ends", ends}, {"slow", std::chrono::milliseconds(kSlowPreview).count()}};
}

// Documents with text first, then the photos.
Previewed open_previews(WebDriver& driver) {
  Previewed seen;
  step(driver, kSearch, "lesson plan");
  for (std::size_t i = 0; i < kPreviews - kPhotos; ++i)
    count(seen, step(driver, kPreview, preview_input(i, kDocumentEnds)));
  step(driver, kSearch, "phone photo");
  for (std::size_t i = 0; i < kPhotos; ++i) count(seen, step(driver, kPreview, preview_input(i, {".jpg"})));
  step(driver, kSearch, "");
  return seen;
}

// The memory of the program's processes now, their smaps kept when asked for.
std::vector<ProcessMemory> measure(pid_t program, const std::optional<fs::path>& smaps, const std::string& label) {
  auto rows = tree_memory(program);
  if (smaps) keep_smaps(rows, *smaps, label);
  return rows;
}

struct Sample {
  double minute = 0;
  std::vector<ProcessMemory> rows;
};

// Names in a fixed order for the soak's table: the program's own first.
std::vector<std::string> process_names(const std::vector<Sample>& samples) {
  std::vector<std::string> names;
  for (const auto& sample : samples)
    for (const auto& row : sample.rows)
      if (std::find(names.begin(), names.end(), row.name) == names.end()) names.push_back(row.name);
  return names;
}

double rss_of(const Sample& sample, const std::string& name) {
  double sum = 0;
  for (const auto& row : sample.rows)
    if (row.name == name) sum += row.rss_mib;
  return sum;
}

double pss_of(const Sample& sample, const std::string& name) {
  double sum = 0;
  for (const auto& row : sample.rows)
    if (row.name == name) sum += row.pss_mib;
  return sum;
}

// Judged against its own start: the program has rested two minutes then, its memory upkeep has run,
// as it has at the end. (The figure right after the previews can be a passing high.)
void soak(WebDriver& driver, pid_t program, std::chrono::seconds length, const std::optional<fs::path>& smaps) {
  fmt::print("\nsoak: views, searches, previews and longer lists in a scripted random order for {} min\n",
             length.count() / 60.0);
  std::mt19937 random(31);
  const auto views = step(driver, kViews).get<std::vector<std::string>>();
  std::vector<Sample> samples{{0, tree_memory(program)}};
  const auto start = Clock::now();
  auto next_sample = start + std::chrono::minutes(1);
  std::size_t actions = 0;
  Previewed previewed;
  while (Clock::now() - start < length) {
    switch (random() % 10) {
      case 0:
      case 1:
      case 2:
        step(driver, kSearch, kQueries[random() % std::size(kQueries)]);
        break;
      case 3:
      case 4:
      case 5:
        count(previewed, step(driver, kPreview, preview_input(random() % 20, nullptr)));
        break;
      case 6:
      case 7:
        step(driver, kVisitView, views[random() % views.size()]);
        step(driver, kVisitView, "find");
        break;
      case 8:
        step(driver, kShowMore);
        break;
      default:
        step(driver, kSearch, "");
    }
    ++actions;
    if (Clock::now() >= next_sample) {
      samples.push_back({std::chrono::duration<double>(Clock::now() - start).count() / 60, tree_memory(program)});
      next_sample += std::chrono::minutes(1);
    }
  }
  // The last figure, like the others, once the program's memory upkeep has run.
  std::this_thread::sleep_for(kSettle);
  samples.push_back(
      {std::chrono::duration<double>(Clock::now() - start).count() / 60, measure(program, smaps, "soak-end")});

  const auto names = process_names(samples);
  fmt::print("  RSS MiB each minute ({} actions; previews: {})\n  {:>6}", actions, previewed_text(previewed), "min");
  for (const auto& name : names) fmt::print("{:>22}", name);
  fmt::print("{:>14}\n", "all together");
  for (const auto& sample : samples) {
    fmt::print("  {:>6.1f}", sample.minute);
    for (const auto& name : names) fmt::print("{:>22.0f}", rss_of(sample, name));
    fmt::print("{:>14.0f}\n", total_rss(sample.rows));
  }
  fmt::print("  per process, RSS / PSS MiB: at the start, highest, at the end ({} s after the last action)\n",
             kSettle.count());
  for (const auto& name : names) {
    double high_rss = 0, high_pss = 0;
    for (const auto& sample : samples) {
      high_rss = std::max(high_rss, rss_of(sample, name));
      high_pss = std::max(high_pss, pss_of(sample, name));
    }
    fmt::print("  {:<22}{:>7.0f} /{:>4.0f}{:>9.0f} /{:>4.0f}{:>9.0f} /{:>4.0f}\n", name, rss_of(samples.front(), name),
               pss_of(samples.front(), name), high_rss, high_pss, rss_of(samples.back(), name),
               pss_of(samples.back(), name));
  }
  const double start_rss = total_rss(samples.front().rows);
  const double end_rss = total_rss(samples.back().rows);
  const auto peak = std::max_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
    return total_rss(a.rows) < total_rss(b.rows);
  });
  const double growth = end_rss / start_rss - 1;
  fmt::print("  all together: {:.0f} MiB RSS at the start, highest {:.0f} MiB (minute {:.1f}), at the end {:.0f} MiB "
             "RSS / {:.0f} MiB PSS   load {}\n",
             start_rss, total_rss(peak->rows), peak->minute, end_rss, total_pss(samples.back().rows), load_average());
  fmt::print("goal: after the soak at most {:.0f}% above its start: {:+.1f}%, {}\n", kSoakGrowthGoal * 100,
             growth * 100, verdict(growth <= kSoakGrowthGoal));
}

}  // namespace

int program_section(const std::vector<std::string>& args) {
  const auto options = parse(args);
  const fs::path base = KELBO_BENCH_TMP;
  const auto tree = written_program_tree(base, written_tree(base, options.files), options.files);
  fmt::print("\n== program: {} on {} files (real documents) and {} photos, test mode\n", options.program.string(),
             options.files, kPhotos);

  // 1-2. Cold starts on fresh folders (each with its first scan), a warm start after each.
  StartTimes cold, warm;
  std::vector<double> scans;
  std::optional<Box> first_box;
  std::vector<ProcessMemory> first_scan_memory;
  std::string cold_load, warm_load;
  for (int run = 0; run < options.runs; ++run) {
    const Box box = make_box(base / fmt::format("program-run-{}", run), tree);
    if (run == 0) first_box = box;
    {
      Launch launch(options.program, box);
      const auto seconds = launch.seconds_until({kPaintedLine, kLoadedLine, kScanDoneLine});
      if (!seconds) die("the program ended before its page showed and its first scan ended");
      cold.painted.push_back((*seconds)[0]);
      cold.loaded.push_back((*seconds)[1]);
      scans.push_back((*seconds)[2]);
      cold_load = load_average();
      if (run == 0) {
        std::this_thread::sleep_for(kSettle);
        first_scan_memory = measure(launch.pid(), options.smaps, "first-scan");
      }
    }
    Launch again(options.program, box);
    const auto seconds = again.seconds_until({kPaintedLine, kLoadedLine});
    if (!seconds) die("the program ended before its page showed on a warm start");
    warm.painted.push_back((*seconds)[0]);
    warm.loaded.push_back((*seconds)[1]);
    warm_load = load_average();
  }
  fmt::print("start, process start to the first painted frame of the page, median of {} (lowest-highest):\n",
             options.runs);
  print_times("cold (fresh data and cache folders)", cold, cold_load);
  print_times("warm (the same folders again)", warm, warm_load);
  fmt::print("goal: a cold start under {:.0f} s: {}\n", kColdStartGoal,
             verdict(median(cold.painted) < kColdStartGoal));
  fmt::print("first scan done {:.1f} s after the start (median)\n", median(scans));
  std::fflush(stdout);  // each part shows as soon as it is measured

  fmt::print("\nmemory {} s after the first scan, the Find view shown (launched directly):\n", kSettle.count());
  print_memory(first_scan_memory, true);
  fmt::print("goal: all processes together under {:.0f} MiB RSS: {}\n", kFirstScanGoal,
             verdict(total_rss(first_scan_memory) < kFirstScanGoal));
  std::fflush(stdout);

  // 3. Driven through WebDriver, on the folders of the first run (the index is there).
  const Box& box = *first_box;
  auto environment = box.environment;
  environment.push_back("KELBO_DEBUG_PORT=9222");
  const auto log_before = read_text(box.log);
  auto started = WebDriver::start(options.program, environment);
  if (!started) die(started.error());
  WebDriver driver = std::move(*started);
  const pid_t program = driven_program(driver.driver_pid(), options.program);
  if (program == 0) die("the program WebKitWebDriver started was not found");
  while (occurrences(read_text(box.log), kScanDoneLine) <= occurrences(log_before, kScanDoneLine))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  step(driver, kSkipTour);
  std::this_thread::sleep_for(kSettle);
  fmt::print("\nmemory under WebDriver {} s after the later start's scan, the Find view shown:\n", kSettle.count());
  print_memory(measure(program, options.smaps, "driven-find"));

  for (const auto& view : step(driver, kViews).get<std::vector<std::string>>()) step(driver, kVisitView, view);
  step(driver, kVisitView, "find");
  const auto seen = open_previews(driver);
  std::this_thread::sleep_for(kSettle);
  const auto views_memory = measure(program, options.smaps, "views-previews");
  fmt::print("\nmemory {} s after every view and {} previews ({}), back on Find:\n", kSettle.count(), kPreviews,
             previewed_text(seen));
  print_memory(views_memory, true);
  fmt::print("goal: all processes together under {:.0f} MiB RSS: {}\n", kViewsGoal,
             verdict(total_rss(views_memory) < kViewsGoal));
  std::fflush(stdout);

  // As it stays through the day: the window shown, nothing asked of it.
  std::this_thread::sleep_for(kIdle);
  fmt::print("\nmemory {} more minutes later, nothing done meanwhile:\n",
             std::chrono::duration_cast<std::chrono::minutes>(kIdle).count());
  print_memory(measure(program, options.smaps, "idle"));
  std::fflush(stdout);

  // 4. The soak.
  if (options.soak) soak(driver, program, *options.soak, options.smaps);
  std::fflush(stdout);
  return 0;
}

}  // namespace kelbo::bench
