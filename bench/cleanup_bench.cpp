// The cleanup section: the clean-up report on a large generated Downloads folder. Most files there
// have names of their own; the same-name groups hold, beside their latest, a true copy under a
// numbered name, a file of the same size with other bytes (in the middle, where a look at the
// first and last blocks misses it) and a file of another size. The report's time is taken warm
// (the files in the page cache) and cold (the groups' files dropped from it), beside the floor the
// old comparison had: the first and last 64 KiB of each same-size pair, which could not tell the
// middle of a file.
//
// kelbo_bench cleanup [--files 20000] [--groups 200] [--kib 256] [--fresh]
//   --files   loose files in the Downloads folder, the groups' members included
//   --groups  same-name groups (four files each, at most 200 are read by the report)
//   --kib     the size of each group member
//   --fresh   writes the folder again instead of reusing it

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>

#include "cleanup/cleanup_report.hpp"
#include "db/database.hpp"
#include "index/group_key.hpp"
#include "log/log.hpp"
#include "measures.hpp"
#include "sections.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr int kRuns = 3;
constexpr std::size_t kSampleBytes = 65'536;

struct Options {
  std::size_t files = 20'000;
  std::size_t groups = 200;
  std::size_t kib = 256;
  bool fresh = false;
};

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "cleanup bench: {}\n", what);
  std::exit(1);
}

Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto number = [&] {
      if (i + 1 >= args.size()) die(args[i] + " needs a number");
      return static_cast<std::size_t>(std::stoull(args[++i]));
    };
    if (args[i] == "--files") options.files = number();
    else if (args[i] == "--groups") options.groups = number();
    else if (args[i] == "--kib") options.kib = number();
    else if (args[i] == "--fresh") options.fresh = true;
    else die("unknown argument " + args[i]);
  }
  if (options.files < options.groups * 4) die("--files must hold four files per group");
  return options;
}

struct IndexedFile {
  fs::path path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) die("could not write " + path.string());
}

// Bytes of one group: the same for every group but the first few, so that no two groups match.
std::string group_bytes(std::size_t group, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + group * 7) % 251);
  return bytes;
}

// The folder's files and what the index holds of them.
std::vector<IndexedFile> prepare_folder(const fs::path& downloads, const Options& options) {
  const auto marker = downloads / ".written";
  const bool reuse = !options.fresh && fs::exists(marker);
  if (!reuse) {
    fs::remove_all(downloads);
    fs::create_directories(downloads);
  }
  std::vector<IndexedFile> files;
  const std::size_t size = options.kib * 1024;
  for (std::size_t g = 0; g < options.groups; ++g) {
    const std::string stem = fmt::format("Grade {} Quiz {}", g % 12 + 1, g);
    const std::string bytes = group_bytes(g, size);
    std::string middle = bytes;
    middle[size / 2] ^= 1;
    const struct {
      std::string name;
      const std::string* content;
      std::size_t length;
    } members[] = {
        {stem + ".docx", &bytes, size},
        {stem + " (1).docx", &bytes, size},
        {stem + " (2).docx", &middle, size},
        {stem + " (3).docx", &bytes, size - 1},
    };
    for (std::size_t m = 0; m < 4; ++m) {
      const auto path = downloads / members[m].name;
      if (!reuse) write_file(path, members[m].content->substr(0, members[m].length));
      files.push_back({path, members[m].length, kNow - static_cast<std::int64_t>(g * 10 + m)});
    }
  }
  for (std::size_t i = files.size(); i < options.files; ++i) {
    const auto path = downloads / fmt::format("Memorandum {} on the schedule.pdf", i);
    const std::string bytes(1024 + i % 8192, 'm');
    if (!reuse) write_file(path, bytes);
    files.push_back({path, bytes.size(), kNow - 86'400 * static_cast<std::int64_t>(1 + i % 120)});
  }
  if (!reuse) write_file(marker, "");
  return files;
}

void index_files(AppState& state, const std::vector<IndexedFile>& files) {
  auto db = lock_db(state);
  if (!db->exec("BEGIN")) die("could not begin");
  auto insert = db->prepare(
      "INSERT INTO files(path, parent, name, ext, kind, size, modified, group_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) die("could not prepare the insert");
  for (const auto& file : files) {
    const std::string name = file.path.filename().string();
    const std::string ext = file_ext(name);
    const sqlite::Param params[] = {file.path.string(),
                                    file.path.parent_path().string(),
                                    name,
                                    ext,
                                    std::string(kind_name(kind_from_ext(ext))),
                                    static_cast<std::int64_t>(file.size),
                                    file.modified,
                                    make_group_key(file_stem(name), ext)};
    insert->reset();
    if (!insert->bind_all(params) || !insert->run()) die("could not index " + name);
  }
  if (!db->exec("COMMIT")) die("could not commit");
}

// Drops the groups' files from the page cache, so that the next run reads them from the disk.
void drop_from_cache(const std::vector<IndexedFile>& files, std::size_t groups) {
  for (std::size_t i = 0; i < groups * 4 && i < files.size(); ++i) {
    const int fd = ::open(files[i].path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

double report_ms(const AppState& state, CleanupReport* out) {
  const auto start = Clock::now();
  auto report = build_cleanup_report(state, kNow);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!report) die(report.error().message);
  if (out) *out = std::move(*report);
  return ms;
}

// The old comparison's reads: the first and last 64 KiB of the latest and of each same-size member.
double sample_floor_ms(const std::vector<IndexedFile>& files, std::size_t groups) {
  std::vector<char> block(kSampleBytes);
  auto sample = [&](const IndexedFile& file) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] auto head = ::pread(fd, block.data(), std::min<std::uint64_t>(kSampleBytes, file.size), 0);
    if (file.size > kSampleBytes)
      [[maybe_unused]] auto tail = ::pread(fd, block.data(), kSampleBytes,
                                           static_cast<off_t>(std::max<std::uint64_t>(kSampleBytes, file.size - kSampleBytes)));
    ::close(fd);
  };
  const auto start = Clock::now();
  for (std::size_t g = 0; g < groups && g < 200; ++g) {
    // Latest, the true copy and the same-size other file, each compared with the latest.
    for (std::size_t member : {1, 2}) {
      sample(files[g * 4]);
      sample(files[g * 4 + member]);
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int cleanup_section(const std::vector<std::string>& args) {
  const Options options = parse(args);
  log::use_sink(std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::warn);
  const fs::path base = fs::path(KELBO_BENCH_TMP) / fmt::format("cleanup-{}-{}-{}", options.files, options.groups, options.kib);
  const std::string load_before = load_average();
  auto files = prepare_folder(base / "Downloads", options);
  fs::create_directories(base / "Documents");

  const auto data = base / "data";
  fs::remove_all(data);
  fs::create_directories(data);
  auto db = open_database(data / kDatabaseFileName);
  if (!db) die(db.error().message);
  Roots roots{.documents = (base / "Documents").string(), .downloads = (base / "Downloads").string()};
  AppState state(roots, data, std::move(*db), {});
  index_files(state, files);

  CleanupReport report;
  std::vector<double> cold, warm, floor_cold, floor_warm;
  for (int run = 0; run < kRuns; ++run) {
    drop_from_cache(files, options.groups);
    cold.push_back(report_ms(state, &report));
    warm.push_back(report_ms(state, nullptr));
    drop_from_cache(files, options.groups);
    floor_cold.push_back(sample_floor_ms(files, options.groups));
    floor_warm.push_back(sample_floor_ms(files, options.groups));
  }
  std::size_t copies = 0, same_name = 0;
  for (const auto& group : report.duplicates) copies += group.others.size();
  for (const auto& group : report.same_name) same_name += group.same_name.size();

  fmt::print("\n== cleanup: {} files in Downloads, {} same-name groups of 4 files of {} KiB\n", options.files,
             options.groups, options.kib);
  fmt::print("load average before {}, after {}\n", load_before, load_average());
  fmt::print("report (median of {}): cold {:.1f} ms, warm {:.1f} ms; {} groups with copies ({} copies), {} with "
             "same-name files ({} files); {} old downloads\n",
             kRuns, median(cold), median(warm), report.duplicates.size(), copies, report.same_name.size(), same_name,
             report.old_downloads.size());
  fmt::print("first and last 64 KiB of the same pairs (the old comparison's reads): cold {:.1f} ms, warm {:.1f} ms\n",
             median(floor_cold), median(floor_warm));
  return 0;
}

}  // namespace kelbo::bench
