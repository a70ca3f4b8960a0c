/*
 * Tests what sorted_tree reports for a folder on disk: which entries it lists, in what order, with
 * which counts, and when it stops early or fails. The fixture's tests lay out files under a
 * temporary root, call sorted_tree on it and compare the result, usually flattened by the two
 * helpers into lists of relative paths. write_sorted_tree is checked on those same results, and
 * compare_folder_paths on bare strings without touching the disk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "error/messages.hpp"
#include "sorted/sorted_tree.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folder_names(const SortedTree& tree) {
  std::vector<std::string> out;
  for (const auto& folder : tree.folders) out.push_back(folder.folder);
  return out;
}

// A file directly in the root has an empty folder, so it is given by its bare name ("loose.pdf")
// with no slash in front.
std::vector<std::string> file_keys(const SortedTree& tree) {
  std::vector<std::string> out;
  for (const auto& file : tree.files) out.push_back(file.folder.empty() ? file.name : file.folder + "/" + file.name);
  return out;
}

class SortedTreeTest : public ::testing::Test {
 protected:
  testing::TempFolder tmp;
  // Only a path, and it must stay below tmp, which its initializer reads. The folder itself does
  // not exist until a test creates it or writes something in it.
  fs::path root = tmp / "School Files";
};

TEST_F(SortedTreeTest, MissingOrNotAFolderIsAnEmptyAnswer) {
  auto missing = sorted_tree(root.string());
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(missing->root, root.string());
  tmp.write("School Files", "a file in its place");
  auto file = sorted_tree(root.string());
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->exists);
  EXPECT_TRUE(file->files.empty());
  EXPECT_EQ(write_sorted_tree(*file)["total"], 0);

  // The plain file has to go first: a folder cannot be created while a file holds its name.
  fs::remove(root);
  fs::create_directory(root);
  auto empty = sorted_tree(root.string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->exists);
  EXPECT_TRUE(empty->folders.empty());
  EXPECT_FALSE(empty->truncated);
}

TEST_F(SortedTreeTest, ListsFoldersAndFilesInDisplayOrderWithCounts) {
  tmp.write("School Files/loose.pdf", "12345");
  tmp.write("School Files/Grade 5/plan.docx");
  tmp.write("School Files/Grade 5/Math/b quiz.docx");
  tmp.write("School Files/Grade 5/Math/A test.xlsx");
  tmp.write("School Files/PDF/2024-04/x.pdf");
  tmp.write("School Files/PDF/2024-05/y.pdf");
  tmp.write("School Files/PDF/2023-12/z.pdf");
  tmp.write("School Files/PDF/2024-13/q.pdf");
  tmp.write("School Files/PDF/2024-5/r.pdf");
  tmp.write("School Files/PDF/English/e.pdf");
  fs::create_directories(root / "Empty");

  auto tree = sorted_tree(root.string());
  ASSERT_TRUE(tree);
  // A folder comes right before its own subfolders. Under "PDF" the real months run newest first
  // (2024-05, 2024-04, 2023-12); 2024-13 has no such month and 2024-5 lacks a digit, so they
  // follow as plain text along with "English".
  EXPECT_EQ(folder_names(*tree),
            (std::vector<std::string>{"Empty", "Grade 5", "Grade 5/Math", "PDF", "PDF/2024-05", "PDF/2024-04",
                                      "PDF/2023-12", "PDF/2024-13", "PDF/2024-5", "PDF/English"}));
  // Files keep the order of their folders, and a folder's own files precede those of its
  // subfolders: "Grade 5/plan.docx" comes before both files in "Grade 5/Math".
  EXPECT_EQ(file_keys(*tree),
            (std::vector<std::string>{"loose.pdf", "Grade 5/plan.docx", "Grade 5/Math/A test.xlsx",
                                      "Grade 5/Math/b quiz.docx", "PDF/2024-05/y.pdf", "PDF/2024-04/x.pdf",
                                      "PDF/2023-12/z.pdf", "PDF/2024-13/q.pdf", "PDF/2024-5/r.pdf",
                                      "PDF/English/e.pdf"}));
  std::map<std::string, std::size_t> counts;
  for (const auto& folder : tree->folders) counts[folder.folder] = folder.count;
  // Counts include everything further down: plan.docx plus the two files in Math make 3. "PDF"
  // holds no file of its own and still counts 6.
  EXPECT_EQ(counts["Grade 5"], 3u);
  EXPECT_EQ(counts["Grade 5/Math"], 2u);
  EXPECT_EQ(counts["PDF"], 6u);
  EXPECT_EQ(counts["Empty"], 0u);

  const Json reply = write_sorted_tree(*tree);
  EXPECT_EQ(reply["total"], 10);
  // Index 1, because "Empty" sorts ahead of "Grade 5".
  EXPECT_EQ(reply["folders"][1]["path"], (root / "Grade 5").string());
  EXPECT_EQ(reply["folders"][1]["name"], "Grade 5");
  const Json& loose = reply["files"][0];
  EXPECT_EQ(loose["path"], (root / "loose.pdf").string());
  EXPECT_EQ(loose["parent"], root.string());
  EXPECT_EQ(loose["folder"], "");
  EXPECT_EQ(loose["ext"], "pdf");
  EXPECT_EQ(loose["kind"], "pdf");
  EXPECT_EQ(loose["size"], 5);
  std::vector<std::string> keys;
  // Gathered into a list rather than a set, so the order of the keys in the reply is checked as
  // well as their names.
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "exists", "folders", "files", "total", "truncated"}));
}

TEST_F(SortedTreeTest, LeavesOutHiddenDesktopFilesLinksAndTooDeepFolders) {
  // These two names are left out whatever their case, but only as whole names: "thumbs.db.bak"
  // below is kept.
  tmp.write("School Files/Thumbs.DB");
  tmp.write("School Files/DESKTOP.INI");
  tmp.write("School Files/thumbs.db.bak");
  tmp.write("School Files/.git/objects/a");
  tmp.write("School Files/.hidden.txt");
  tmp.write("School Files/kept.txt");
  // The target is itself a listed file, so a missing link.txt can only be due to its being a link.
  fs::create_symlink(root / "kept.txt", root / "link.txt");
  fs::create_directory_symlink(root / ".git", root / "linked folder");
  std::string deep = "School Files";
  // Builds L1/L2/.../L9, nine levels below the root. The eighth level is the last one read, so L9
  // is missing from the folders too and its file is never met.
  for (int level = 1; level <= 9; ++level) deep += "/L" + std::to_string(level);
  tmp.write(deep + "/too deep.txt");
  tmp.write("School Files/L1/L2/L3/L4/L5/L6/L7/L8/deepest.txt");

  auto tree = sorted_tree(root.string());
  ASSERT_TRUE(tree);
  EXPECT_EQ(file_keys(*tree), (std::vector<std::string>{"kept.txt", "thumbs.db.bak",
                                                        "L1/L2/L3/L4/L5/L6/L7/L8/deepest.txt"}));
  ASSERT_EQ(tree->folders.size(), 8u);
  EXPECT_EQ(tree->folders.back().folder, "L1/L2/L3/L4/L5/L6/L7/L8");
  EXPECT_FALSE(tree->truncated);
}

TEST_F(SortedTreeTest, StopsAtTheFileLimit) {
  fs::create_directories(root / "a");
  for (std::size_t i = 0; i < kSortedTreeMaxFiles; ++i) std::ofstream(root / "a" / ("f" + std::to_string(i)));
  fs::create_directories(root / "0 empty");  // read last, after the limit: an empty folder ends nothing

  // Reaching the limit exactly does not count as truncated; something has to be left over.
  auto exact = sorted_tree(root.string());
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->files.size(), kSortedTreeMaxFiles);
  EXPECT_FALSE(exact->truncated);

  // One more entry met after the limit (even one that would be skipped) ends the walk.
  std::ofstream(root / "a" / "~zz");  // sorts last in "a"
  auto over = sorted_tree(root.string());
  ASSERT_TRUE(over);
  EXPECT_EQ(over->files.size(), kSortedTreeMaxFiles);
  EXPECT_TRUE(over->truncated);

  // Removed first, since "~zz" alone would already make the tree truncated and hide what thumbs.db
  // does.
  fs::remove(root / "a" / "~zz");
  std::ofstream(root / "a" / "thumbs.db");
  auto skipped = sorted_tree(root.string());
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->truncated);
}

TEST_F(SortedTreeTest, AFileBefore1970HasModifiedZero) {
  auto file = tmp.write("School Files/old.txt");
  // One day before the epoch, in seconds. The first entry is the access time, the second the
  // modification time.
  struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Some file systems cannot store such a time. The stored value is read back because otherwise
  // the check for zero would not be testing a negative time.
  if (st.st_mtim.tv_sec >= 0) GTEST_SKIP() << "this file system keeps no time before 1970";
  auto tree = sorted_tree(root.string());
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->files.size(), 1u);
  EXPECT_EQ(tree->files[0].modified, 0);
}

TEST_F(SortedTreeTest, UnreadableFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder, so none can be made unreadable";
  tmp.write("School Files/Locked/a.txt");
  tmp.write("School Files/Open/b.txt");
  fs::permissions(root / "Locked", fs::perms::none);
  testing::LogCapture log;
  auto tree = sorted_tree(root.string());
  ASSERT_TRUE(tree);
  // A subfolder that cannot be read is still listed, just without its files, and costs one log
  // message; the rest of the tree is unaffected.
  EXPECT_EQ(folder_names(*tree), (std::vector<std::string>{"Locked", "Open"}));
  EXPECT_EQ(file_keys(*tree), (std::vector<std::string>{"Open/b.txt"}));
  EXPECT_EQ(log.messages("kelbo_lib::sorted").size(), 1u);

  // The root is different: with nothing to show at all, the whole call fails instead of giving an
  // empty tree.
  fs::permissions(root, fs::perms::none);
  auto failed = sorted_tree(root.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorCode::Io);
  EXPECT_EQ(failed.error().message, messages::kSchoolFilesUnreadable);
  fs::permissions(root, fs::perms::owner_all);
}

TEST(CompareFolderPaths, MonthsNewestFirstElseText) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Here -1 puts the first path ahead. "PDF/2023-12" gives 1 against "PDF/2024-01" because the
  // newer month leads. Plain text would give -1 for "+024-05" against "0025-01", as '+' precedes
  // '0'. Outside months, digits compare as characters, so "Grade 10" precedes "Grade 5", and case
  // is ignored, so "math" equals "Math".
  const Case cases[] = {
      {"PDF/2024-05", "PDF/2024-04", -1}, {"PDF/2023-12", "PDF/2024-01", 1}, {"2024-05", "2024-05", 0},
      {"2024-05", "English", -1},         {"2024-13", "2024-12", 1},       {"+024-05", "0025-01", 1},
      {"Grade 5", "Grade 5/Math", -1},    {"math", "Math", 0},               {"", "A", -1},
      {"Ä", "z", 1},                      {"Grade 10", "Grade 5", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_folder_paths(c.a, c.b), c.order) << c.a << " / " << c.b;
    // Swapping the sides must flip the sign, which sorting relies on.
    EXPECT_EQ(compare_folder_paths(c.b, c.a), -c.order) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace kelbo
