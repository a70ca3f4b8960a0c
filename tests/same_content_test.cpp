/*
 * Compares a reference file with a list of candidates and checks that the answers come back in the
 * candidates' order. Each answer is same, different or an error of its own, so one bad candidate
 * does not spoil the others. The caller passes the size it expects, and a file of any other size
 * gives an error instead of "differs". The answers are turned into text so that a whole list can
 * be checked in one comparison.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/same_content.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

using platform::same_content;

namespace fs = std::filesystem;

// Bytes that differ from block to block, so that a block read from the wrong place would show.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The values repeat every 251 bytes, an odd length, so neighbouring blocks of a power-of-two
  // size start with different values.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

std::string answer_text(const std::expected<bool, std::error_code>& answer) {
  if (!answer) return answer.error().message();
  return *answer ? "same" : "differs";
}

std::vector<std::string> answer_texts(const std::vector<std::expected<bool, std::error_code>>& answers) {
  std::vector<std::string> out;
  for (const auto& answer : answers) out.push_back(answer_text(answer));
  return out;
}

TEST(SameContent, ComparesEveryByteOfFilesOfOneSize) {
  testing::TempFolder tmp;
  const std::size_t size = 1'000'000;  // several blocks, the last one short
  const std::string bytes = pattern(size);
  auto reference = tmp.write("reference.bin", bytes);
  std::string first_byte = bytes, middle = bytes, last_byte = bytes;
  // Flipping one bit keeps the size equal, so only reading the bytes at the start, middle and end
  // can tell these files apart.
  first_byte.front() ^= 1;
  middle[size / 2] ^= 1;
  last_byte.back() ^= 1;
  const std::vector<std::string> candidates = {
      tmp.write("same.bin", bytes),         tmp.write("first.bin", first_byte),
      tmp.write("middle.bin", middle),      tmp.write("last.bin", last_byte),
      tmp.write("shorter.bin", bytes.substr(1)),
      (tmp / "gone.bin").string(),
  };
  EXPECT_EQ(answer_texts(same_content(reference, candidates, size)),
            (std::vector<std::string>{"same", "differs", "differs", "differs", "the size changed",
                                      "No such file or directory"}));
}

TEST(SameContent, ReadsRegularFilesOnlyAndNeverThroughALink) {
  testing::TempFolder tmp;
  auto reference = tmp.write("reference.bin", "abcd");
  auto same = tmp.write("same.bin", "abcd");
  fs::create_symlink(same, tmp / "link.bin");
  ASSERT_EQ(::mkfifo((tmp / "pipe.bin").c_str(), 0600), 0);  // would block a reader for ever
  const std::vector<std::string> candidates = {same, (tmp / "link.bin").string(), (tmp / "pipe.bin").string()};
  auto answers = same_content(reference, candidates, 4);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answer_text(answers[0]), "same");
  EXPECT_FALSE(answers[1]) << "a link is not followed";
  EXPECT_FALSE(answers[2]) << "a pipe is not read";

  // A reference that cannot be read answers its own error for every candidate.
  fs::create_symlink(reference, tmp / "reference-link.bin");
  auto unread = same_content((tmp / "reference-link.bin").string(), {same}, 4);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_FALSE(unread[0]);
  // The contents are equal, but both files hold 4 bytes and 5 were expected, so the answer is an
  // error and not "same".
  EXPECT_EQ(answer_texts(same_content(reference, {same}, 5)), std::vector<std::string>{"the size changed"});
}

TEST(SameContent, ManyCandidatesAndEmptyFiles) {
  testing::TempFolder tmp;
  const std::string bytes = pattern(300'000);
  auto reference = tmp.write("reference.bin", bytes);
  std::string other = bytes;
  other[200'000] ^= 1;
  std::vector<std::string> candidates;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // Every third file differs, 14 of the 40, so an answer given to the wrong candidate would
    // break the expected pattern.
    const bool same = i % 3 != 0;
    candidates.push_back(tmp.write("c" + std::to_string(i) + ".bin", same ? bytes : other));
    expected.push_back(same ? "same" : "differs");
  }
  EXPECT_EQ(answer_texts(same_content(reference, candidates, bytes.size())), expected);

  auto empty = tmp.write("empty.bin", "");
  // Two empty files have no byte that could differ, so they count as the same.
  EXPECT_EQ(answer_texts(same_content(empty, {tmp.write("empty2.bin", "")}, 0)), std::vector<std::string>{"same"});
  EXPECT_TRUE(same_content(reference, {}, bytes.size()).empty());
}

}  // namespace
}  // namespace kelbo
