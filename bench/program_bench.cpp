// The program section: the real program started in test mode on a generated tree of real
// documents (the scan section's tree of that size, written once), on the display it is given (run
// `xvfb-run -a build/kelbo_bench program` where there is none): the time from the start to the
// page loaded and to the end of the first scan, then the memory of every process of the program
// (kelbo, its web and network processes, its document readers), resident and proportional.
//
// kelbo_bench program [--files 10000] [--program path/to/kelbo]
//   --program  another build of kelbo to measure the same way (one with WebKit's accelerated
//              compositing, say)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "measures.hpp"
#include "sample_tree.hpp"
#include "sections.hpp"

extern char** environ;

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr auto kPatience = std::chrono::minutes(15);

struct Options {
  std::size_t files = 10'000;
  fs::path program = fs::path(KELBO_BENCH_TMP).parent_path() / "kelbo";
};

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "program bench: {}\n", what);
  std::exit(1);
}

Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) die(fmt::format("{} needs a value", args[i]));
    if (args[i] == "--files")
      options.files = std::stoul(args[++i]);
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

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every living process whose parent chain leads to `root`, with `root` itself.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_text(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
      parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> tree;
  for (auto [pid, up] : parent) {
    for (pid_t at = pid; at > 1; at = parent.contains(at) ? parent[at] : 0)
      if (at == root) {
        tree.push_back(pid);
        break;
      }
  }
  return tree;
}

struct Memory {
  std::string name;
  double rss_mib = 0, pss_mib = 0;
};

Memory memory_of(pid_t pid) {
  std::error_code error;
  Memory memory{.name = fs::read_symlink(fmt::format("/proc/{}/exe", pid), error).filename().string()};
  std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
  std::string key;
  double kib = 0;
  std::string unit;
  while (rollup >> key) {
    if (key == "Rss:" && rollup >> kib >> unit) memory.rss_mib = kib / 1024.0;
    else if (key == "Pss:" && rollup >> kib >> unit) memory.pss_mib = kib / 1024.0;
  }
  return memory;
}

}  // namespace

int program_section(const std::vector<std::string>& args) {
  const auto options = parse(args);
  const auto load_before = load_average();
  const fs::path base = KELBO_BENCH_TMP;
  const auto tree = written_tree(base, options.files);
  const auto box = base / "program-run";
  fs::remove_all(box);
  const auto xdg = box / "xdg";
  for (const char* dir : {"data", "config", "cache", "state", "runtime"}) fs::create_directories(xdg / dir);
  fs::permissions(xdg / "runtime", fs::perms::owner_all);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(fmt::format("KELBO_ROOTS={};{};{};{};{}", (tree / "Desktop").string(),
                                    (tree / "Documents").string(), (tree / "Downloads").string(),
                                    (tree / "Pictures").string(), (tree / "Videos").string()));
  environment.push_back(fmt::format("KELBO_DATA_DIR={}", (box / "data").string()));
  for (const char* dir : {"data", "config", "cache", "state", "runtime"}) {
    std::string upper = dir;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    environment.push_back(fmt::format("XDG_{}_{}={}", upper, dir == std::string_view("runtime") ? "DIR" : "HOME",
                                      (xdg / dir).string()));
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = options.program.string();
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) die("the program did not start");
  posix_spawn_file_actions_destroy(&actions);

  const auto log = xdg / "state" / "com.quorvane.kelbo.test" / "logs" / "kelbo-test.log";
  std::optional<double> page_seconds, scan_seconds;
  while (!scan_seconds && Clock::now() - start < kPatience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid, nullptr, WNOHANG) == pid) die("the program ended before its first scan did");
    const auto text = read_text(log);
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!page_seconds && text.find("page loaded:") != std::string::npos) page_seconds = seconds;
    if (text.find("initial scan done:") != std::string::npos) scan_seconds = seconds;
  }
  if (!page_seconds || !scan_seconds) die("the page or the first scan did not finish in time");

  fmt::print("\n== program: {} on {} files (real documents), test mode\n", program, options.files);
  fmt::print("start to page loaded {:.2f} s, to first scan done {:.1f} s\n", *page_seconds, *scan_seconds);
  fmt::print("{:<24}{:>8}{:>12}{:>12}\n", "process", "pid", "RSS MiB", "PSS MiB");
  double rss = 0, pss = 0;
  const auto processes = process_tree(pid);
  for (auto member : processes) {
    auto memory = memory_of(member);
    rss += memory.rss_mib;
    pss += memory.pss_mib;
    fmt::print("{:<24}{:>8}{:>12.0f}{:>12.0f}\n", memory.name, member, memory.rss_mib, memory.pss_mib);
  }
  fmt::print("{:<24}{:>8}{:>12.0f}{:>12.0f}\n", "all together", "", rss, pss);
  fmt::print("(after the first scan, the Find view shown, no other view visited)\n");
  fmt::print("load average before {}, after {}\n", load_before, load_average());
  std::fflush(stdout);

  for (auto member : processes) kill(member, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}

}  // namespace kelbo::bench
