/*
 * Checks on real files in a temporary folder which files the index takes, which folders it passes
 * by and what a walk over a whole tree collects. read_file_facts judges one path,
 * is_skipped_folder judges one folder, and walk_folder appends the facts of a tree to the caller's
 * vector. The tree test holds that walk against a fixed list and against a plain recursive walk
 * built here on the first two functions, which settles the order as well as the set.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "index/file_facts.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void set_modified(const fs::path& file, std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST(ReadFileFacts, WhichFilesTheIndexTakes) {
  TempFolder tmp;
  // A leading dot, a leading "~$" or an unfinished-download extension in either letter case keeps
  // a file out; a lone "~" is half the prefix and passes.
  const std::pair<const char*, bool> cases[] = {
      {"Report.docx", true},
      {"Report~$.docx", true},  // "~$" only counts at the start
      {"~", true},
      {"README", true},
      {".env", false},
      {".hidden.docx", false},
      {"~$Report.docx", false},
      {"movie.part", false},
      {"setup.TMP", false},
      {"file.Download", false},
      {"file.pdf.crdownload", false},
      {"file.CRDOWNLOAD", false},
  };
  for (const auto& [name, indexed] : cases) {
    auto file = tmp.write(name, "12345");
    auto facts = read_file_facts(file);
    EXPECT_EQ(facts.has_value(), indexed) << name;
    if (facts) {
      EXPECT_EQ(facts->path, file);
      EXPECT_EQ(facts->size, 5u);
      EXPECT_TRUE(facts->wants_content);
    }
  }
}

TEST(ReadFileFacts, OnlyRegularFilesAndNeverALink) {
  TempFolder tmp;
  auto target = tmp.write("target.pdf", "abc");
  fs::create_directory(tmp / "folder.pdf");
  // The pipe has an ordinary name, so its type must rule it out. Opening a pipe for plain reading
  // blocks until a writer comes, so code that did so would hang here.
  ASSERT_EQ(::mkfifo((tmp / "pipe.txt").c_str(), 0600), 0);
  fs::create_symlink(target, tmp / "link.pdf");
  fs::create_symlink(tmp / "gone.pdf", tmp / "dangling.pdf");

  EXPECT_FALSE(read_file_facts(tmp / "folder.pdf"));
  EXPECT_FALSE(read_file_facts(tmp / "pipe.txt"));
  EXPECT_FALSE(read_file_facts(tmp / "missing.pdf"));
  EXPECT_FALSE(read_file_facts(tmp / "dangling.pdf"));
  // The walk never follows a link; a file that appears as one later is taken the same way.
  EXPECT_FALSE(read_file_facts(tmp / "link.pdf"));
  auto target_facts = read_file_facts(target);
  ASSERT_TRUE(target_facts);
  EXPECT_EQ(target_facts->size, 3u);
}

TEST(ReadFileFacts, TimesInWholeSecondsFromTheEpoch) {
  TempFolder tmp;
  auto before_epoch = tmp.write("old.docx");
  // One second before the epoch refuses the whole file instead of rounding its time up to 0; the
  // next case shows that 0 itself is valid.
  set_modified(before_epoch, -1);
  EXPECT_FALSE(read_file_facts(before_epoch)) << "written 1969-12-31";

  auto at_epoch = tmp.write("epoch.docx");
  set_modified(at_epoch, 0);
  auto epoch = read_file_facts(at_epoch);
  ASSERT_TRUE(epoch);
  EXPECT_EQ(epoch->modified, 0);

  // The birth time of a file written now, modified long ago: created is the birth, not the write.
  auto now = static_cast<std::int64_t>(::time(nullptr));
  auto reworked = tmp.write("reworked.docx");
  set_modified(reworked, 1'000'000'000);
  auto facts = read_file_facts(reworked);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->modified, 1'000'000'000);
  struct statx stx {};
  ASSERT_EQ(::statx(AT_FDCWD, reworked.c_str(), 0, STATX_BTIME, &stx), 0);
  // statx tells in stx_mask which fields it filled, so a clear bit means no birth time and created
  // falls back to modified. The five seconds allow for the file system's clock lagging behind
  // time().
  if (stx.stx_mask & STATX_BTIME)
    EXPECT_GE(facts->created, now - 5);
  else
    EXPECT_EQ(facts->created, facts->modified) << "no birth time on this file system";
}

TEST(IsSkippedFolder, Table) {
  TempFolder tmp;
  tmp.write("rust/Cargo.toml");
  tmp.write("dotnet/App.SLN");
  tmp.write("py/venv/pyvenv.cfg");
  tmp.write("py2/venv/main.py");
  tmp.write("web/package.json");
  tmp.write("linked/CMakeLists.txt.real");
  fs::create_symlink(tmp / "linked/CMakeLists.txt.real", tmp / "linked/CMakeLists.txt");
  fs::create_directories(tmp / "marker-folder/pyproject.toml");
  // Names such as .git count wherever they stand, while build and target need a project marker in
  // the parent folder. Most of these folders are not created, so the answer has to come from the
  // name and the parent's files. "rust/target/" has an empty filename() in std::filesystem, which
  // must be looked past.
  const std::pair<std::string, bool> cases[] = {
      {".git", true},
      {".cache", true},
      {"AppData", true},
      {"appdata", false},
      {"__pycache__", true},
      {"node_modules", true},
      {"$RECYCLE.BIN", true},
      {"System Volume Information", true},
      {"py/venv", true},
      {"py2/venv", false},
      {"rust/target", true},
      {"rust/target/", true},
      {"rust/Build", false},
      {"rust/build", true},
      {"rust/docs", false},
      {"dotnet/build", true},
      {"dotnet/bin", true},
      {"web/dist", true},
      {"web/out", true},
      {"linked/build", true},              // a marker reached through a link counts
      {"marker-folder/build", false},      // a folder with a marker's name does not
      {"plain/build", false},
      {"target", false},
      {"Lessons", false},
  };
  for (const auto& [relative, skipped] : cases) EXPECT_EQ(is_skipped_folder(tmp / relative), skipped) << relative;
  // A bare "build" has an empty parent_path(); read as the working directory, it would make the
  // answer depend on where the test is started.
  EXPECT_FALSE(is_skipped_folder("build")) << "a folder without a parent is no project's output";
  EXPECT_FALSE(is_skipped_folder("/"));
}

// The order of the recursive walk: listing order, each sub-folder's files where its entry stands.
void recursive_names(const fs::path& folder, const fs::path& root, std::vector<std::string>& out) {
  // The deleter closes the folder on an early return too. Each level keeps its handle open while
  // it recurses, so this walk costs one descriptor per level, which walk_folder must not.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  ASSERT_TRUE(dir);
  while (auto* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto path = folder / name;
    // Asked before is_directory, which follows links and would let the walk into link-to-folder.
    if (fs::is_symlink(path)) continue;
    if (fs::is_directory(path)) {
      if (!is_skipped_folder(path)) recursive_names(path, root, out);
    } else if (read_file_facts(path)) {
      out.push_back(fs::relative(path, root).native());
    }
  }
}

std::vector<std::string> walked_names(const fs::path& root) {
  std::vector<FileFacts> facts;
  walk_folder(root, facts);
  std::vector<std::string> names;
  for (const auto& f : facts) names.push_back(fs::relative(f.path, root).native());
  return names;
}

TEST(WalkFolder, SkipRulesAndLinksOnATree) {
  TempFolder tmp;
  auto root = tmp / "root";
  // Nine of these files survive. app/build and cs/build go because of the CMakeLists.txt and
  // App.sln beside them; rs/Build stays for its capital letter, and other/target has no marker
  // next to it.
  for (auto file : {"a.docx", "Lessons/b.pdf", "Lessons/Week 1/c.pptx", ".hidden/d.docx", "Lessons/.git/e.txt",
                    "node_modules/f.js", "py/venv/pyvenv.cfg", "py/venv/g.py", "py2/venv/h.py", "app/CMakeLists.txt",
                    "app/build/i.o", "cs/App.sln", "cs/build/j.dll", "rs/Cargo.toml", "rs/Build/k.txt", "other/target/l.txt",
                    "~$a.docx", "m.part"})
    tmp.write(std::string("root/") + file);
  fs::create_symlink(tmp / "root/Lessons", root / "link-to-folder");
  fs::create_symlink(tmp / "root/a.docx", root / "link-to-file.docx");
  tmp.write("outside/n.docx");
  fs::create_symlink(tmp / "outside", root / "Lessons/link-outside");

  auto names = walked_names(root);
  // Listing order differs between file systems, so the set is checked on a sorted copy, while
  // names keeps the walk's own order for the comparison with the recursive walk.
  auto sorted = names;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<std::string>{"Lessons/Week 1/c.pptx", "Lessons/b.pdf", "a.docx", "app/CMakeLists.txt",
                                              "cs/App.sln", "other/target/l.txt", "py2/venv/h.py", "rs/Build/k.txt",
                                              "rs/Cargo.toml"}));
  std::vector<std::string> recursive;
  recursive_names(root, root, recursive);
  EXPECT_EQ(names, recursive) << "depth first, in listing order";
}

TEST(WalkFolder, HiddenRootIsListedAndMissingRootGivesNothing) {
  TempFolder tmp;
  // The skip rule is put to sub-folders and not to the root: .root is walked despite its leading
  // dot, while .sub inside it is passed over.
  tmp.write(".root/a.docx");
  tmp.write(".root/.sub/b.docx");
  EXPECT_EQ(walked_names(tmp / ".root"), std::vector<std::string>{"a.docx"});
  EXPECT_TRUE(walked_names(tmp / "missing").empty());
  std::vector<FileFacts> facts{FileFacts{"/kept"}};
  EXPECT_FALSE(walk_folder(tmp / "missing", facts)) << "a folder that cannot be listed is told apart";
  EXPECT_EQ(facts.size(), 1u) << "the walk appends";
  fs::create_directories(tmp / "empty");
  EXPECT_TRUE(walk_folder(tmp / "empty", facts)) << "from an empty one";
}

TEST(WalkFolder, DeepTreeNeedsNoOpenFolderPerLevel) {
  TempFolder tmp;
  constexpr int kDepth = 1000;
  fs::path deep = tmp / "deep";
  for (int level = 0; level < kDepth; ++level) fs::create_directories(deep /= "d");
  std::ofstream(deep / "bottom.txt") << "x";
  tmp.write("deep/top.txt");
  // Fewer open files allowed than the tree has levels.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // The soft limit alone goes down, so putting it back needs no privilege. With 256 descriptors, a
  // walk that held one per level would run out about a quarter of the way down the 1000 levels.
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto names = walked_names(tmp / "deep");
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // The checks wait until the limit is restored; an ASSERT that returned earlier would leave later
  // tests in this process with 256 descriptors.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].ends_with("bottom.txt") || names[1].ends_with("bottom.txt"));
}

TEST(WalkFolder, UnreadableSubFolderIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder, so none can be made unreadable";
  TempFolder tmp;
  tmp.write("root/a/locked/x.docx");
  tmp.write("root/b.docx");
  tmp.write("root/c/y.docx");
  fs::permissions(tmp / "root/a/locked", fs::perms::none);
  auto names = walked_names(tmp / "root");
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"b.docx", "c/y.docx"}));
}

}  // namespace
}  // namespace kelbo
