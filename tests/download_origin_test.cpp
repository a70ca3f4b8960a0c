#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "db/database.hpp"
#include "index/download_origin.hpp"
#include "index/index_rows.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

using testing::TempFolder;

TEST(UrlHost, Table) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://www.facebook.com/messages/t/1", "www.facebook.com"},
      {"https://User:Secret@Files.Example.ORG:8443/a?b#c", "files.example.org"},
      {"http://example.org?x=1", "example.org"},
      {"http://example.org#top", "example.org"},
      {"https://a@b@host.example/", "host.example"},
      {"about:internet", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://:80/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

TEST(OriginLabelForHost, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"messenger.com", "Messenger"},
      {"www.facebook.com", "Messenger"},
      {"scontent.xx.fbcdn.net", "Messenger"},
      {"cdn.fbsbx.com", "Messenger"},
      {"mail.google.com", "Gmail"},
      {"mail-attachment.googleusercontent.com", "Gmail"},
      {"drive.google.com", "Google Drive"},
      {"docs.google.com", "Google Drive"},
      {"drive.usercontent.google.com", "Google Drive"},
      {"deped.gov.ph", "DepEd"},
      {"region7.deped.gov.ph", "DepEd"},
      // the same letters without the period are another domain
      {"notfacebook.com", "notfacebook.com"},
      {"fakedeped.gov.ph", "fakedeped.gov.ph"},
      // google.com itself is no listed source
      {"www.google.com", "google.com"},
      {"www.example.org", "example.org"},
      {"www.", ""},
      {"files.example.org", "files.example.org"},
  };
  for (const auto& [host, label] : cases) EXPECT_EQ(origin_label_for_host(host), label) << host;
}

class DownloadOriginFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::user_xattrs_supported(folder.path()))
      GTEST_SKIP() << "the file system under " << folder.path() << " does not support user extended attributes";
  }

  std::filesystem::path stamped(const char* origin, const char* referrer) {
    auto file = folder.write(std::string("download-") + std::to_string(count++) + ".pdf");
    if (origin) testing::set_xattr(file, kOriginUrlXattr, origin);
    if (referrer) testing::set_xattr(file, kReferrerUrlXattr, referrer);
    return file;
  }

  TempFolder folder;
  int count = 0;
};

TEST_F(DownloadOriginFiles, LabelTable) {
  struct Case {
    const char* origin;
    const char* referrer;
    std::optional<DownloadOrigin> expected;
  };
  const Case cases[] = {
      {"https://cdn.fbsbx.com/v/t59/file.pdf", nullptr, DownloadOrigin{"Messenger", "cdn.fbsbx.com"}},
      // an unlisted file server linked from a listed page: the page's source
      {"https://files.example.org/x.pdf", "https://mail.google.com/mail/u/0/", DownloadOrigin{"Gmail", "mail.google.com"}},
      // the own host wins when it is listed
      {"https://docs.google.com/a", "https://mail.google.com/", DownloadOrigin{"Google Drive", "docs.google.com"}},
      // "www." dropped from the label, full host kept
      {"https://www.example.org/a.pdf", "https://mail.google.com/", DownloadOrigin{"example.org", "www.example.org"}},
      // neither listed: the own host
      {"https://files.example.org/x", "https://other.example/", DownloadOrigin{"files.example.org", "files.example.org"}},
      // no host in the address: the referrer
      {"about:internet", "https://www.deped.gov.ph/forms", DownloadOrigin{"DepEd", "www.deped.gov.ph"}},
      {nullptr, "https://www.example.org/", DownloadOrigin{"example.org", "www.example.org"}},
      // a stamp without any usable address
      {"about:blank", nullptr, DownloadOrigin{"Unknown source", std::nullopt}},
      {"", "", DownloadOrigin{"Unknown source", std::nullopt}},
      // white space around the address is ignored; the host is lower-cased
      {"  HTTPS://Drive.Google.COM/file\r\n", nullptr, DownloadOrigin{"Google Drive", "drive.google.com"}},
      // a stamp that is not UTF-8 is no stamp
      {"https://example.org/\xff\xfe", nullptr, std::nullopt},
      {"https://example.org/", "https://\xc3(", std::nullopt},
      // no stamp at all
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = stamped(c.origin, c.referrer);
    EXPECT_EQ(read_download_origin(file), c.expected)
        << (c.origin ? c.origin : "(none)") << " / " << (c.referrer ? c.referrer : "(none)");
  }
}

TEST_F(DownloadOriginFiles, LinkIsReadThroughAndMissingFileHasNoOrigin) {
  auto file = stamped("https://mail.google.com/x", nullptr);
  auto link = folder / "link.pdf";
  std::filesystem::create_symlink(file, link);
  EXPECT_EQ(read_download_origin(link), (DownloadOrigin{"Gmail", "mail.google.com"}));
  EXPECT_EQ(read_download_origin(folder / "missing.pdf"), std::nullopt);
}

class RecordDownloadOrigin : public DownloadOriginFiles {
 protected:
  void SetUp() override {
    DownloadOriginFiles::SetUp();
    if (IsSkipped()) return;
    auto opened = open_database(folder / "kelbo.sqlite");
    ASSERT_TRUE(opened) << opened.error().message;
    db = std::move(*opened);
  }

  void index(const std::filesystem::path& file) {
    auto facts = read_file_facts(file);
    ASSERT_TRUE(facts) << file;
    ASSERT_TRUE(index_write(db, *facts, indexed_state(db, *facts).value(), std::nullopt));
  }

  std::string origin_columns(const std::filesystem::path& file) {
    auto query = db.prepare(
        "SELECT coalesce(origin_label, 'NULL') || ' ' || coalesce(origin_host, 'NULL') || ' ' || "
        "coalesce(downloaded_at, 'NULL') FROM files WHERE path = ?1");
    EXPECT_TRUE(query && query->bind(1, path_text(file)) && query->step().value_or(false));
    return query->text(0).value_or("");
  }

  sqlite::Connection db;
};

std::int64_t birth_time(const std::filesystem::path& file) {
  struct statx stx {};
  EXPECT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx), 0);
  return (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_mtime.tv_sec;
}

TEST_F(RecordDownloadOrigin, StoredOnceWithTheCreationTime) {
  auto file = stamped("https://cdn.fbsbx.com/f.pdf", nullptr);
  index(file);
  auto stored = record_download_origin(db, file, 3600);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored);
  EXPECT_EQ(origin_columns(file), "Messenger cdn.fbsbx.com " + std::to_string(birth_time(file)));

  // A later check, even of a changed stamp, leaves the first origin.
  testing::set_xattr(file, kOriginUrlXattr, "https://mail.google.com/");
  EXPECT_FALSE(record_download_origin(db, file, 3600).value());
  EXPECT_TRUE(origin_columns(file).starts_with("Messenger cdn.fbsbx.com "));

  // So does rewriting the row of the changed file.
  std::ofstream(file, std::ios::app) << "more";
  index(file);
  EXPECT_TRUE(origin_columns(file).starts_with("Messenger cdn.fbsbx.com "));
}

TEST_F(RecordDownloadOrigin, UnknownSourceHasNoHost) {
  auto file = stamped("about:blank", nullptr);
  index(file);
  EXPECT_TRUE(record_download_origin(db, file, 3600).value());
  EXPECT_TRUE(origin_columns(file).starts_with("Unknown source NULL ")) << origin_columns(file);
}

TEST_F(RecordDownloadOrigin, NothingToStore) {
  auto unstamped = stamped(nullptr, nullptr);
  index(unstamped);
  EXPECT_FALSE(record_download_origin(db, unstamped, 3600).value()) << "no stamp";

  auto not_indexed = stamped("https://deped.gov.ph/a.pdf", nullptr);
  EXPECT_FALSE(record_download_origin(db, not_indexed, 3600).value()) << "no row";

  auto gone = stamped("https://deped.gov.ph/a.pdf", nullptr);
  index(gone);
  std::filesystem::remove(gone);
  EXPECT_FALSE(record_download_origin(db, gone, 3600).value()) << "no file";

  auto old = stamped("https://deped.gov.ph/a.pdf", nullptr);
  index(old);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(record_download_origin(db, old, 0).value()) << "created before the window";
  EXPECT_EQ(origin_columns(old), "NULL NULL NULL");
}

}  // namespace
}  // namespace kelbo
