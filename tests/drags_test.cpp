#include <gtest/gtest.h>

#include "shell/drags.hpp"

namespace kelbo {
namespace {

using shell::DragTracker;
using shell::paths_from_uris;
using Paths = std::vector<std::string>;

TEST(PathsFromUris, LocalFilesOnlyDecodedByteForByte) {
  const std::pair<std::string, Paths> cases[] = {
      {"file:///home/ana/Desktop/Grade%205%20Math.pdf", {"/home/ana/Desktop/Grade 5 Math.pdf"}},
      {"file:///home/ana/100%25%20%232%20caf%C3%A9.docx", {"/home/ana/100% #2 café.docx"}},
      // A name that is not UTF-8 keeps its bytes.
      {"file:///home/ana/caf%E9.txt", {"/home/ana/caf\xE9.txt"}},
      {"file://localhost/home/ana/a.txt", {"/home/ana/a.txt"}},
      // A link dragged from a browser, a file on another machine, and things that are no URI.
      {"https://example.org/Grade%205%20Math.pdf", {}},
      {"file://school-server/share/a.txt", {}},
      {"/home/ana/a.txt", {}},
      {"file:///home/ana/a%00b.txt", {}},
      {"", {}},
  };
  for (const auto& [uri, paths] : cases) EXPECT_EQ(paths_from_uris({uri}), paths) << uri;
  EXPECT_EQ(paths_from_uris({"file:///b", "https://x.org/", "file:///a"}), (Paths{"/b", "/a"}));
}

int first_drag;
int second_drag;

TEST(DragTracker, ADropFilesWhatItsOwnDragCarried) {
  DragTracker drags;
  EXPECT_TRUE(drags.data(&first_drag, {"/a", "/b"}));
  // WebKit asks the same drag for other kinds of data too: those add nothing and take nothing.
  EXPECT_FALSE(drags.data(&first_drag, {}));
  EXPECT_EQ(drags.drop(&first_drag), (Paths{"/a", "/b"}));
  EXPECT_EQ(drags.drop(&first_drag), std::nullopt);
}

TEST(DragTracker, ACancelledDragLeavesNothingForALaterDrop) {
  DragTracker drags;
  drags.data(&first_drag, {"/a", "/b"});
  EXPECT_TRUE(drags.leave(&first_drag));
  EXPECT_EQ(drags.drop(&first_drag), std::nullopt);
  // A later drag of text: its drop carries no files.
  EXPECT_TRUE(drags.data(&second_drag, {}));
  EXPECT_EQ(drags.drop(&second_drag), Paths{});
}

TEST(DragTracker, ALaterDragReplacesOneThatNeverLeft) {
  DragTracker drags;
  drags.data(&first_drag, {"/a"});
  EXPECT_TRUE(drags.data(&second_drag, {}));
  EXPECT_EQ(drags.drop(&first_drag), std::nullopt);
  EXPECT_FALSE(drags.leave(&first_drag));
  EXPECT_EQ(drags.drop(&second_drag), Paths{});
}

TEST(DragTracker, ADropWhoseDataNeverArrivedFilesNothing) {
  DragTracker drags;
  EXPECT_EQ(drags.drop(&first_drag), std::nullopt);
  drags.data(&first_drag, {"/a"});
  EXPECT_EQ(drags.drop(&second_drag), std::nullopt);
  EXPECT_EQ(drags.paths(), Paths{"/a"});
}

}  // namespace
}  // namespace kelbo
