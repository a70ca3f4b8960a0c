#include "update/version.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelbo::update {
namespace {

// One dot-separated identifier of a pre-release: a number when it is all digits, else a word.
struct Identifier {
  std::optional<std::uint64_t> number;
  std::string_view word;

  // Numbers compare as numbers and come before words; words compare by their ASCII text.
  std::strong_ordering operator<=>(const Identifier& other) const {
    if (number && other.number) return *number <=> *other.number;
    if (number || other.number) return number ? std::strong_ordering::less : std::strong_ordering::greater;
    return word.compare(other.word) <=> 0;
  }
  bool operator==(const Identifier& other) const { return (*this <=> other) == 0; }
};

struct Version {
  std::array<std::uint64_t, 3> numbers{};  // major, minor, patch
  std::vector<Identifier> pre_release;     // empty for a release
};

std::optional<std::uint64_t> read_number(std::string_view text) {
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Each piece of `text` between dots, or none when a piece is empty.
std::optional<std::vector<std::string_view>> dot_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (pieces.back().empty()) return std::nullopt;
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

// The identifiers point into `text`, which must outlive the answer.
std::optional<Version> read_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  Version version;
  // The first dash ends the release numbers; later dashes belong to the pre-release's words.
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pieces = dot_pieces(text.substr(dash + 1));
    if (!pieces) return std::nullopt;
    for (std::string_view piece : *pieces) {
      if (!std::all_of(piece.begin(), piece.end(), is_identifier_char)) return std::nullopt;
      version.pre_release.push_back({read_number(piece), piece});
    }
    text = text.substr(0, dash);
  }
  auto numbers = dot_pieces(text);
  if (!numbers || numbers->size() != version.numbers.size()) return std::nullopt;
  for (std::size_t i = 0; i < numbers->size(); ++i) {
    auto number = read_number((*numbers)[i]);
    if (!number) return std::nullopt;
    version.numbers[i] = *number;
  }
  return version;
}

}  // namespace

bool is_newer_version(const std::string& announced, const std::string& running) {
  auto next = read_version(announced);
  auto now = read_version(running);
  if (!next || !now) return false;
  if (next->numbers != now->numbers) return next->numbers > now->numbers;
  if (next->pre_release.empty() != now->pre_release.empty()) return next->pre_release.empty();
  // Identifier by identifier; when one list is the start of the other, the longer one is newer.
  return std::lexicographical_compare_three_way(now->pre_release.begin(), now->pre_release.end(),
                                                next->pre_release.begin(), next->pre_release.end()) < 0;
}

}  // namespace kelbo::update
