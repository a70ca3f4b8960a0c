/*
 * Checks which local files the page may load as pictures, from the folder patterns to the decision
 * on a single request. asset_scope_folders turns the patterns into real folders, and
 * resolve_asset_path then compares each requested file with such a list. The second test builds a
 * real folder tree with links in both directions, because the decision depends on where a path
 * really leads and not on how it is written.
 */
#include "shell/asset_scheme.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, TheVariablesStandForTheRootsAndHome) {
  Roots roots;
  roots.desktop = "/home/t/Desktop";
  roots.documents = "/home/t/Documents";
  roots.media = {"/home/t/Pictures"};
  // Downloads is still empty here and its pattern yields nothing, while the home folder gives
  // OneDrive. The media folder is set but does not join the scope.
  EXPECT_EQ(shell::asset_scope_folders(asset_scope_patterns(), roots, "/home/t"),
            (std::vector<std::string>{"/home/t/Desktop", "/home/t/Documents", "/home/t/OneDrive"}));
  roots.downloads = "/home/t/Downloads";
  // The reverse case: Downloads is now known, and without a home folder the OneDrive entry drops
  // out.
  EXPECT_EQ(shell::asset_scope_folders(asset_scope_patterns(), roots, ""),
            (std::vector<std::string>{"/home/t/Desktop", "/home/t/Documents", "/home/t/Downloads"}));
}

// A request names the file by its percent-encoded absolute path.
std::string request_for(const fs::path& file) {
  // No character is exempted, so the slashes are encoded too and "/home/a.jpg" becomes
  // "/%2Fhome%2Fa.jpg". The first slash belongs to the request and the decoded rest is the
  // absolute path. GLib allocates the text, so it has to be given back with g_free.
  gchar* escaped = g_uri_escape_string(file.c_str(), nullptr, FALSE);
  std::string path = std::string("/") + escaped;
  g_free(escaped);
  return path;
}

TEST(AssetScope, ServesOnlyExistingFilesInsideTheScopeFolders) {
  testing::TempFolder temp;
  const std::vector<std::string> folders{(temp / "Desktop").string(), (temp / "Documents").string()};
  auto photo = temp.write("Desktop/class photo #1.jpg");
  auto deep = temp.write("Documents/School Files/Grade 7/seating.png");
  auto pictures = temp.write("Pictures/holiday.jpg");
  auto neighbour = temp.write("Desktop2/other.png");
  fs::create_directories(temp / "Desktop/empty folder");
  fs::create_symlink(pictures, temp / "Desktop/holiday link.jpg");
  fs::create_symlink(photo, temp / "Pictures/photo link.jpg");

  struct Case {
    std::string request;
    std::optional<fs::path> served;
  };
  // The answer is the resolved path, which is why the request with "/./" and the one through the
  // link both give `photo`. "%00" would decode to a zero byte, which ends a C string early; such a
  // request is refused, not shortened to the photo's name. A folder is refused even inside the
  // scope.
  const Case cases[] = {
      {request_for(photo), photo},
      {request_for(deep), deep},
      {request_for(temp / "Desktop/./class photo #1.jpg"), photo},
      {request_for(temp / "Pictures/photo link.jpg"), photo},  // the link leads into the scope
      {request_for(pictures), std::nullopt},                   // Pictures is no part of the scope
      {request_for(neighbour), std::nullopt},                  // a name that only begins like a scope folder
      {request_for(temp / "Desktop/holiday link.jpg"), std::nullopt},  // a link leading out of it
      {request_for(temp / "Desktop/../Pictures/holiday.jpg"), std::nullopt},
      {request_for(temp / "Desktop/gone.jpg"), std::nullopt},
      {request_for(temp / "Desktop/empty folder"), std::nullopt},
      {request_for(photo) + "%00.png", std::nullopt},
      {"/" + std::string("Desktop/class photo #1.jpg"), std::nullopt},  // not absolute
      {"", std::nullopt},
  };
  for (auto& c : cases) {
    auto served = shell::resolve_asset_path(folders, c.request);
    if (c.served)
      EXPECT_EQ(served, c.served->string()) << c.request;
    else
      EXPECT_EQ(served, std::nullopt) << c.request;
  }
}

// The ending is compared without regard to case and taken from the file name alone: the ".png" in
// "/a.png/notes" belongs to a folder and does not count.
TEST(AssetScope, ContentTypesOfPictures) {
  EXPECT_EQ(shell::asset_content_type("/a/Photo.JPG"), "image/jpeg");
  EXPECT_EQ(shell::asset_content_type("/a/b.png"), "image/png");
  EXPECT_EQ(shell::asset_content_type("/a/b.webp"), "image/webp");
  EXPECT_EQ(shell::asset_content_type("/a.png/notes"), "application/octet-stream");
  EXPECT_EQ(shell::asset_content_type("/a/b.docx"), "application/octet-stream");
}

}  // namespace
}  // namespace kelbo
