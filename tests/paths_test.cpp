/*
 * Checks how the set of permitted folders is built and how a path is tested against it, using real
 * folders and links in a temporary folder. build_roots combines the known folders, the KELBO_ROOTS
 * value and the settings into Roots; root_folders and school_files_root derive canonical paths
 * from that, and require_inside_roots accepts a path only if it resolves to a root or below one.
 * Expected values go through fs::canonical as well, because the temporary folder may itself lie
 * behind a link. One test sets KELBO_ROOTS for the whole process and has to unset it before it
 * ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "error/messages.hpp"
#include "paths/paths.hpp"
#include "platform/known_folders.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// Throws when the path does not exist, so it is only for folders a test has already created.
std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

// A folder (and its parents) under the test's temp folder, as text.
std::string folder(const testing::TempFolder& tmp, const std::string& relative) {
  // Does nothing when the folder is already there, so a test may name the same folder twice.
  fs::create_directories(tmp / relative);
  return (tmp / relative).string();
}

std::string file(const testing::TempFolder& tmp, const std::string& relative) {
  return tmp.write(relative).string();
}

// Only joins the text and creates nothing, which suits paths that must be missing or are about to
// become links.
std::string at(const testing::TempFolder& tmp, const std::string& relative) { return (tmp / relative).string(); }

// A home folder with every user directory in it.
struct Home {
  // Members are initialized in the order declared, and each one needs those above it: the folder,
  // then the home in it, then the known folders in the home.
  testing::TempFolder tmp;
  std::string home = folder(tmp, "home");
  KnownFolders known{
      .home = home,
      .desktop = folder(tmp, "home/Desktop"),
      .documents = folder(tmp, "home/Documents"),
      .downloads = folder(tmp, "home/Downloads"),
      .pictures = folder(tmp, "home/Pictures"),
      .videos = folder(tmp, "home/Videos"),
      .music = folder(tmp, "home/Music"),
  };
};

TEST(KelboRoots, EntriesReplaceTheKnownFolders) {
  Home h;
  // This folder and both settings lists would change the result if they were read, so the empty
  // media, the absent onedrive and the exact extra list below show that the entries override them.
  folder(h.tmp, "home/OneDrive");
  const Strings settings_extra = {folder(h.tmp, "added")};
  const Strings settings_excluded = {h.known.documents.value()};
  struct Case {
    std::string value;
    std::string desktop, documents, downloads;
    Strings extra;
  };
  // Entries are trimmed and blank ones dropped before they are counted. In the second case the
  // first three left become desktop, documents and downloads, and the remaining two become extra
  // folders.
  const Case cases[] = {
      {"/r/desk;/r/docs;/r/down", "/r/desk", "/r/docs", "/r/down", {}},
      {"  /r/desk ;/r/docs;; /r/down;/r/more ; ;/r/last;", "/r/desk", "/r/docs", "/r/down", {"/r/more", "/r/last"}},
      {"desk;docs;down", "desk", "docs", "down", {}},  // taken as written, never looked up
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    Roots roots = build_roots(h.known, c.value, settings_extra, settings_excluded);
    EXPECT_EQ(roots.desktop, c.desktop) << c.value;
    EXPECT_EQ(roots.documents, c.documents) << c.value;
    EXPECT_EQ(roots.downloads, c.downloads) << c.value;
    EXPECT_EQ(roots.extra, c.extra) << c.value;
    EXPECT_TRUE(roots.media.empty()) << c.value;
    EXPECT_FALSE(roots.onedrive) << c.value;
    EXPECT_TRUE(log.lines().empty()) << c.value;
  }
}

TEST(KelboRoots, FewerThanThreeEntriesLogAndFallBackToTheKnownFolders) {
  Home h;
  struct Case {
    std::string value;
    std::string line;
  };
  // Blank entries do not count towards the three: " ; ;;/r/a; " holds just one. The log line
  // quotes the value as it was given, with backslashes and quotes escaped.
  const Case cases[] = {
      {"/r/desk;/r/docs", R"(KELBO_ROOTS needs desktop;documents;downloads, got "/r/desk;/r/docs")"},
      {"", R"(KELBO_ROOTS needs desktop;documents;downloads, got "")"},
      {" ; ;;/r/a; ", R"(KELBO_ROOTS needs desktop;documents;downloads, got " ; ;;/r/a; ")"},
      {R"(C:\a;"b")", R"(KELBO_ROOTS needs desktop;documents;downloads, got "C:\\a;\"b\"")"},
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    Roots roots = build_roots(h.known, c.value, {}, {});
    EXPECT_EQ(roots.desktop, h.known.desktop) << c.value;
    EXPECT_EQ(roots.documents, h.known.documents) << c.value;
    // Pictures, Videos and Music are back, so the fallback is the full set of known folders and
    // not only the three that the value would have named.
    EXPECT_EQ(roots.media.size(), 3u) << c.value;
    // Stops here if the count is wrong, because the checks below index the first line.
    ASSERT_EQ(log.lines().size(), 1u) << c.value;
    EXPECT_EQ(log.lines()[0].level, spdlog::level::err);
    EXPECT_EQ(log.lines()[0].target, "kelbo_lib::paths");
    EXPECT_EQ(log.lines()[0].message, c.line);
  }
}

TEST(KelboRoots, ReadFromTheEnvironmentOnlyWhenItIsUtf8) {
  ::setenv("KELBO_ROOTS", "/t/desk;/t/docs;/t/down", 1);
  // The form with two arguments reads the environment. No known folders are passed, so this path
  // can only have come from the variable.
  EXPECT_EQ(build_roots({}, {}).documents, "/t/docs");
  ::setenv("KELBO_ROOTS", "/t/desk;/t/do\xff;/t/down", 1);
  // The byte 0xFF never occurs in UTF-8, so the value must not be used. The variable is unset
  // afterwards because it would affect later calls in the same process.
  EXPECT_NE(build_roots({}, {}).documents, "/t/do\xff");
  ::unsetenv("KELBO_ROOTS");
}

TEST(BuildRoots, KnownFoldersExcludedFoldersAndAddedFolders) {
  Home h;
  std::string onedrive = folder(h.tmp, "home/OneDrive");
  h.known.music = h.home + "/";  // a user directory set to the home folder itself
  h.known.videos.reset();
  std::string added = folder(h.tmp, "added"), also_added = folder(h.tmp, "also");
  std::string a_file = file(h.tmp, "a-file.txt");
  // Missing folders and plain files are dropped from the added ones. The order is kept, and so is
  // the repeated entry.
  const Strings extra = {added, at(h.tmp, "missing"), a_file, also_added, added};
  // Pictures is written with a trailing slash here but without one in the known folders, and must
  // still be excluded.
  const Strings excluded = {h.known.pictures.value() + "/", h.known.documents.value(), h.known.downloads.value(),
                            onedrive};

  Roots roots = build_roots(h.known, std::nullopt, extra, excluded);
  EXPECT_EQ(roots.desktop, h.known.desktop);
  EXPECT_EQ(roots.documents, h.known.documents);  // Documents and Downloads are never excluded
  EXPECT_EQ(roots.downloads, h.known.downloads);
  EXPECT_FALSE(roots.onedrive);
  // Each of the three media folders goes for its own reason: Pictures is excluded, Videos is
  // unset, and Music is the home folder, which would otherwise admit everything in it.
  EXPECT_TRUE(roots.media.empty());
  EXPECT_EQ(roots.extra, (Strings{added, also_added, added}));

  // Comparison is exact: another letter case names another folder.
  Home again;
  std::string upper = again.known.pictures.value();
  // "Pictures" has eight letters, so this index is its capital P. The excluded path then differs
  // from the real one in that letter alone, and all three media folders stay.
  upper[upper.size() - 8] = 'p';
  roots = build_roots(again.known, std::nullopt, {}, {upper});
  EXPECT_EQ(roots.media, (Strings{*again.known.pictures, *again.known.videos, *again.known.music}));
  EXPECT_FALSE(roots.onedrive);  // no OneDrive folder in this home
}

TEST(BuildRoots, UnsetFoldersAreAbsent) {
  Roots roots = build_roots(KnownFolders{}, std::nullopt, {}, {});
  EXPECT_FALSE(roots.desktop || roots.documents || roots.downloads || roots.onedrive);
  EXPECT_TRUE(roots.media.empty() && roots.extra.empty());
  // Having no roots gives an empty list, while the school folder, which cannot exist without
  // Documents, gives an error.
  EXPECT_TRUE(root_folders(roots).empty());
  EXPECT_FALSE(school_files_root(roots));
}

// Without "user-dirs.dirs" XDG names no Downloads; the folder the file manager shows is still found.
TEST(KnownFolders, AnUnnamedFolderIsTakenUnderItsUsualNameWhenItExists) {
  testing::TempFolder temp;
  std::filesystem::create_directories(temp / "home/Downloads");
  std::filesystem::create_directories(temp / "home/Documents");
  temp.write("home/Music", "a file, not a folder");
  const std::string home = (temp / "home").string();
  // Only unset folders are filled in. The named desktop is kept although it was never created, and
  // Documents is kept although home/Documents exists.
  KnownFolders known = with_conventional_folders(
      KnownFolders{.home = home, .desktop = home + "/Schreibtisch", .documents = home + "/"});
  EXPECT_EQ(known.downloads, home + "/Downloads");
  EXPECT_EQ(known.desktop, home + "/Schreibtisch") << "a named folder stays";
  EXPECT_EQ(known.documents, home + "/") << "a folder set to the home itself stays as set (and counts as none)";
  EXPECT_EQ(known.pictures, std::nullopt) << "missing";
  EXPECT_EQ(known.music, std::nullopt) << "not a folder";
  EXPECT_EQ(with_conventional_folders(KnownFolders{}).downloads, std::nullopt) << "no home";

  // The home folder is discarded at this step, not the one before: Documents, still set to the
  // home, becomes absent once the roots are built.
  Roots roots = build_roots(known, std::nullopt, {}, {});
  EXPECT_EQ(roots.downloads, home + "/Downloads");
  EXPECT_EQ(roots.documents, std::nullopt);
}

TEST(RootFolders, FixedOrderCanonicalAndOnlyExistingFolders) {
  testing::TempFolder tmp;
  std::string target = folder(tmp, "real-docs");
  fs::create_directory_symlink(target, at(tmp, "docs-link"));
  Roots roots{
      .desktop = folder(tmp, "desk") + "/",
      .documents = at(tmp, "docs-link"),
      .downloads = at(tmp, "gone"),
      .onedrive = file(tmp, "onedrive-is-a-file"),
      .media = {folder(tmp, "pics"), at(tmp, "no-videos"), folder(tmp, "music")},
      .extra = {folder(tmp, "extra"), folder(tmp, "desk")},
  };
  // Order is desktop, documents, downloads, onedrive, media, extra. The missing downloads, the
  // onedrive file and the missing videos folder drop out, leaving six. The documents link appears
  // as its target, and "desk" appears twice because repeats are not merged.
  EXPECT_EQ(root_folders(roots), (Strings{canonical(at(tmp, "desk")), canonical(target), canonical(at(tmp, "pics")),
                                          canonical(at(tmp, "music")), canonical(at(tmp, "extra")),
                                          canonical(at(tmp, "desk"))}));
  // Removing one folder takes the six entries to five without Roots being changed.
  fs::remove(at(tmp, "music"));  // computed afresh on every call
  EXPECT_EQ(root_folders(roots).size(), 5u);
}

TEST(SchoolFilesRoot, UnderTheCanonicalDocumentsFolder) {
  testing::TempFolder tmp;
  fs::create_directory_symlink(folder(tmp, "real-docs"), at(tmp, "docs"));
  // The link is resolved before "School Files" is appended, so the result lies under the real
  // folder.
  EXPECT_EQ(school_files_root(Roots{.documents = at(tmp, "docs")}), canonical(at(tmp, "real-docs")) + "/School Files");
  // A Documents folder that cannot be resolved is taken as stored.
  EXPECT_EQ(school_files_root(Roots{.documents = "relative/docs/"}), "relative/docs/School Files");
  EXPECT_FALSE(fs::exists(at(tmp, "real-docs/School Files")));  // not created

  // A desktop alone is no substitute for Documents. The error carries no path, since there is none
  // to name.
  auto none = school_files_root(Roots{.desktop = at(tmp, "docs")});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(none.error().message, messages::kDocumentsNotFound);
  EXPECT_FALSE(none.error().path);
}

TEST(SamePath, TrailingSlashesOnlyOtherwiseExact) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Only slashes at the end are ignored; a doubled slash or "." inside the path still makes a
  // difference. Stripping "/" leaves nothing, which is why it equals the empty path.
  const Case cases[] = {
      {"/home/a/Desktop/", "/home/a/Desktop", true},
      {"/home/a/Desktop///", "/home/a/Desktop/", true},
      {"/home/a/desktop", "/home/a/Desktop", false},
      {"/home/a/./Desktop", "/home/a/Desktop", false},
      {"/home//a", "/home/a", false},
      {"/", "", true},
      {"/home/a/Desktop2", "/home/a/Desktop", false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

TEST(CanonicalPath, ResolvesLinksAndKeepsTheMissingTailAsSent) {
  testing::TempFolder tmp;
  std::string real = canonical(folder(tmp, "real/deep"));
  fs::create_directory_symlink(at(tmp, "real"), at(tmp, "link"));
  file(tmp, "real/deep/file.txt");
  fs::create_symlink(at(tmp, "real/deep/file.txt"), at(tmp, "real/file-link.txt"));
  std::string base = canonical(tmp.path());

  struct Case {
    std::string sent, canonical;
  };
  // The part that exists is resolved through its links and the missing rest is appended, without
  // "." and doubled slashes. A name below a plain file also counts as missing, so getting an
  // answer does not mean that the path could be created.
  const Case cases[] = {
      {at(tmp, "link/deep"), real},
      {at(tmp, "link/deep/"), real},
      {at(tmp, "link/deep/file.txt"), real + "/file.txt"},
      {at(tmp, "real/file-link.txt"), real + "/file.txt"},
      {at(tmp, "link/deep/New Folder/Sub Folder"), real + "/New Folder/Sub Folder"},
      {at(tmp, "link/./deep//Missing/./x.docx"), real + "/Missing/x.docx"},
      {at(tmp, "link/deep/file.txt/not-a-folder"), real + "/file.txt/not-a-folder"},
      {at(tmp, "no such/also not"), base + "/no such/also not"},
      {"/", "/"},
  };
  for (auto& c : cases) EXPECT_EQ(canonical_path(c.sent), c.canonical) << c.sent;
}

TEST(CanonicalPath, RefusesRelativePathsAndStepsUp) {
  testing::TempFolder tmp;
  struct Case {
    std::string sent;
    ErrorCode kind;
    const char* message;
  };
  // The explicit length of 9 keeps the NUL and the "/b" after it; without it the string would end
  // at "/tmp/a" and be a valid path. "~" is not expanded, so a path starting with it is relative.
  const Case cases[] = {
      {"", ErrorCode::InvalidPath, messages::kPathNotComplete},
      {"Documents/report.docx", ErrorCode::InvalidPath, messages::kPathNotComplete},
      {"~/report.docx", ErrorCode::InvalidPath, messages::kPathNotComplete},
      {std::string("/tmp/a\0/b", 9), ErrorCode::InvalidPath, messages::kPathNotComplete},
      {at(tmp, "x/../y"), ErrorCode::InvalidPath, messages::kPathStepsOutside},
      {at(tmp, ".."), ErrorCode::InvalidPath, messages::kPathStepsOutside},
  };
  for (auto& c : cases) {
    auto result = canonical_path(c.sent);
    ASSERT_FALSE(result) << c.sent;
    EXPECT_EQ(result.error().kind, c.kind) << c.sent;
    EXPECT_EQ(result.error().message, c.message) << c.sent;
    // The error repeats the path exactly as it was sent.
    EXPECT_EQ(result.error().path, c.sent);
  }
}

TEST(CanonicalPath, ALinkThatLeadsNowhereIsNotPassedOverAsMissing) {
  testing::TempFolder tmp;
  // The target is never created. An existence check that follows links would report this link as
  // missing, the same as a new file name.
  fs::create_symlink(at(tmp, "nowhere"), at(tmp, "dangling"));
  testing::LogCapture log;
  auto result = canonical_path(at(tmp, "dangling"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorCode::NotFound);
  EXPECT_FALSE(result.error().path);
  // Were the link taken as part of the missing tail, "dangling/new.txt" would be accepted without
  // anyone knowing where the link leads.
  EXPECT_FALSE(canonical_path(at(tmp, "dangling/new.txt")));
}

struct InsideRoots : ::testing::Test {
  testing::TempFolder tmp;
  std::string outside = folder(tmp, "outside");
  Roots roots{
      .desktop = folder(tmp, "home/Desktop"),
      .documents = folder(tmp, "home/Documents"),
      .downloads = folder(tmp, "home/Downloads"),
  };
  // Declared after roots because it is computed from them. Answers are expected in this canonical
  // form, whatever form was sent.
  std::string desktop = canonical(*roots.desktop);

  // Sets up the near misses: a folder whose name begins with that of a root, and two links inside
  // the Desktop that lead out of it, one to a folder and one to a file.
  void SetUp() override {
    folder(tmp, "home/Desktop2");
    file(tmp, "home/Desktop2/notes.txt");
    file(tmp, "outside/secret.txt");
    fs::create_directory_symlink(outside, at(tmp, "home/Desktop/leave"));
    fs::create_symlink(at(tmp, "outside/secret.txt"), at(tmp, "home/Desktop/secret-link.txt"));
  }
};

TEST_F(InsideRoots, AcceptsARootItselfAndPathsBelowIt) {
  // Paths that do not exist yet are accepted too, so a destination can be checked before it is
  // created.
  const std::pair<std::string, std::string> cases[] = {
      {*roots.desktop, desktop},
      {*roots.desktop + "/", desktop},
      {*roots.desktop + "/report.docx", desktop + "/report.docx"},
      {*roots.desktop + "/New/Folder", desktop + "/New/Folder"},
      {at(tmp, "home/Documents/x.pdf"), canonical(*roots.documents) + "/x.pdf"},
  };
  for (auto& [sent, answer] : cases) EXPECT_EQ(require_inside_roots(roots, sent), answer) << sent;
}

TEST_F(InsideRoots, RefusesWhatLiesOutsideWithTheMessageAndThePathAsSent) {
  struct Case {
    std::string sent;
    ErrorCode kind;
    const char* message;
  };
  // "Desktop2" begins with the text of a root, so whole path parts have to be compared. Links are
  // judged by where they lead, even for a new name below them. A ".." is refused before the roots
  // are considered: "sub/../report.docx" would end up inside the Desktop and still gives
  // InvalidPath.
  const Case cases[] = {
      {at(tmp, "home/Desktop2/notes.txt"), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {at(tmp, "home/Desktop2"), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {at(tmp, "home/Desktop/leave/secret.txt"), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {at(tmp, "home/Desktop/leave/new-folder"), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {at(tmp, "home/Desktop/secret-link.txt"), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {at(tmp, "home"), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {"/etc/passwd", ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {at(tmp, "home/Desktop/../Desktop2/notes.txt"), ErrorCode::InvalidPath, messages::kPathStepsOutside},
      {at(tmp, "home/Desktop/sub/../report.docx"), ErrorCode::InvalidPath, messages::kPathStepsOutside},
      {"home/Desktop/report.docx", ErrorCode::InvalidPath, messages::kPathNotComplete},
  };
  for (auto& c : cases) {
    auto result = require_inside_roots(roots, c.sent);
    ASSERT_FALSE(result) << c.sent << " gave " << *result;
    EXPECT_EQ(result.error().kind, c.kind) << c.sent;
    EXPECT_EQ(result.error().message, c.message) << c.sent;
    // The path reported is the one sent, not the place it resolved to.
    EXPECT_EQ(result.error().path, c.sent);
  }
}

TEST_F(InsideRoots, ARootThatIsALinkAdmitsTheFilesOfItsTarget) {
  std::string target = folder(tmp, "elsewhere/Shared");
  file(tmp, "elsewhere/Shared/plan.docx");
  fs::create_directory_symlink(target, at(tmp, "home/Shared"));
  roots.extra = {at(tmp, "home/Shared")};
  EXPECT_EQ(require_inside_roots(roots, at(tmp, "home/Shared/plan.docx")), canonical(target) + "/plan.docx");
  // Sending the target's own path works as well, because the root and the path are both compared
  // in resolved form.
  EXPECT_EQ(require_inside_roots(roots, target + "/plan.docx"), canonical(target) + "/plan.docx");
}

TEST_F(InsideRoots, ARootIsFoundHoweverItsPathIsWritten) {
  // Taken before the loop, which overwrites roots.documents with each spelling.
  const std::string documents = canonical(*roots.documents);
  for (const std::string& stored :
       {documents + "/", documents + "//", at(tmp, "home/./Documents"), at(tmp, "home//Documents")}) {
    roots.documents = stored;
    EXPECT_EQ(require_inside_roots(roots, documents + "/x.pdf"), documents + "/x.pdf") << stored;
    EXPECT_EQ(require_inside_roots(roots, documents), documents) << stored;
  }
}

TEST_F(InsideRoots, ARootThatIsAFileAdmitsNothing) {
  roots.extra = {file(tmp, "home/notes.txt")};
  // canonical_path gives an answer for a name below a plain file, so the refusal has to come from
  // the root not being a folder.
  for (const std::string& sent : {at(tmp, "home/notes.txt"), at(tmp, "home/notes.txt/page")}) {
    auto result = require_inside_roots(roots, sent);
    ASSERT_FALSE(result) << sent;
    EXPECT_EQ(result.error().kind, ErrorCode::OutsideRoots) << sent;
  }
}

TEST_F(InsideRoots, AMissingRootAdmitsNothing) {
  // The sent path can still be resolved as a missing tail. It is refused because a root that is
  // gone is not counted, though the other two remain.
  fs::remove_all(*roots.documents);
  auto result = require_inside_roots(roots, at(tmp, "home/Documents/x.pdf"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorCode::OutsideRoots);
}

}  // namespace
}  // namespace kelbo
