/*
 * Compares one reference with a list of candidates and answers in the order of the list. A file is
 * opened and measured before any of its bytes are read, and one that fails there never reaches the
 * block loop. A candidate gets its answer when it leaves the open list, through an error or a
 * differing block; those still open after the last block are equal. The groups share the
 * reference's descriptor and both buffers, which works because each read names its own offset.
 */
#include "platform/same_content.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/regular_file.hpp"

namespace kelbo::platform {
namespace {

// The files are read side by side, block by block: a candidate drops out at its first differing
// block, so a different file costs one block, and the reference is read once for every group of
// candidates open together (which bounds the open descriptors and the memory).
constexpr std::size_t kBlockBytes = 128 * 1024;
constexpr std::size_t kOpenTogether = 16;

class SizeErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "content"; }
  std::string message(int) const override { return "the size changed"; }
};

// An error_code keeps only a pointer to its category, so the category is static to outlive every
// answer. The value is 1 because 0 would test as no error.
std::error_code size_changed() {
  static const SizeErrors category;
  return {1, category};
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The size is taken from the open descriptor, so it belongs to the very file that is read later,
// even if the path is replaced meanwhile.
std::expected<platform::FileDescriptor, std::error_code> open_with_size(const std::string& path, std::uint64_t size) {
  auto opened = platform::open_regular_file(path, platform::Links::Refuse);
  if (!opened) return std::unexpected(opened.error());
  struct stat facts {};
  if (::fstat(opened->get(), &facts) != 0) return std::unexpected(last_error());
  if (static_cast<std::uint64_t>(facts.st_size) != size) return std::unexpected(size_changed());
  return std::move(*opened);
}

// Exactly `length` bytes from `offset`; a file that ends sooner has changed its size meanwhile.
std::optional<std::error_code> read_block(int fd, std::uint64_t offset, std::size_t length, char* block) {
  std::size_t got = 0;
  while (got < length) {
    // One pread may return less than asked, so the loop goes on from `got`; an interrupted call is
    // repeated with `got` unchanged.
    const ssize_t n = ::pread(fd, block + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return size_changed();
    got += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

struct OpenCandidate {
  // The place in `candidates` and `answers`; places in the open list shift as others drop out.
  std::size_t index;
  platform::FileDescriptor file;
};

}  // namespace

std::vector<std::expected<bool, std::error_code>> same_content(const std::string& reference,
                                                               const std::vector<std::string>& candidates,
                                                               std::uint64_t size) {
  // Each slot starts as false, not as an error, so every path below must set its candidate's
  // answer.
  std::vector<std::expected<bool, std::error_code>> answers(candidates.size());
  if (candidates.empty()) return answers;
  auto reference_file = open_with_size(reference, size);
  if (!reference_file) {
    std::fill(answers.begin(), answers.end(), std::unexpected(reference_file.error()));
    return answers;
  }
  std::vector<char> reference_block(kBlockBytes);
  std::vector<char> block(kBlockBytes);
  for (std::size_t first = 0; first < candidates.size(); first += kOpenTogether) {
    std::vector<OpenCandidate> open;
    for (std::size_t i = first; i < std::min(candidates.size(), first + kOpenTogether); ++i) {
      auto file = open_with_size(candidates[i], size);
      if (file)
        open.push_back({i, std::move(*file)});
      else
        answers[i] = std::unexpected(file.error());
    }
    // With a size of 0 no block is read and every opened candidate counts as equal. A size of
    // 300000 takes blocks of 131072, 131072 and 37856 bytes.
    for (std::uint64_t offset = 0; offset < size && !open.empty(); offset += kBlockBytes) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size - offset));
      if (auto failed = read_block(reference_file->get(), offset, length, reference_block.data())) {
        for (const auto& candidate : open) answers[candidate.index] = std::unexpected(*failed);
        // Emptied so that the loop after the blocks does not overwrite these errors with true.
        open.clear();
        break;
      }
      // Erasing a candidate also closes its descriptor.
      std::erase_if(open, [&](const OpenCandidate& candidate) {
        if (auto failed = read_block(candidate.file.get(), offset, length, block.data())) {
          answers[candidate.index] = std::unexpected(*failed);
          return true;
        }
        if (std::memcmp(block.data(), reference_block.data(), length) == 0) return false;
        answers[candidate.index] = false;
        return true;
      });
    }
    for (const auto& candidate : open) answers[candidate.index] = true;
  }
  return answers;
}

}  // namespace kelbo::platform
