#include "ops/rename.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "error/messages.hpp"
#include "index/index_moves.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "platform/file_steps.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "text/words.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestName = 200;  // bytes of UTF-8
constexpr std::u32string_view kForbidden = U"\"*/:<>?\\|";
constexpr std::array<std::string_view, 22> kReserved = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The embeddings, overrides and isolates that reorder what follows them: "Report\u202Excod.exe"
// shows as "Reportexe.docx".
bool is_direction_mark(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

std::u32string_view trim_white_space(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

AppError invalid_name(std::string sentence) { return AppError(ErrorCode::InvalidName, std::move(sentence)); }

// The new stem with the file's extension: the text after the last period of its name, unless
// that period is the name's first character. A name ending in a period keeps the empty extension.
std::string name_with_extension(std::string_view file_name, std::string_view new_stem) {
  auto period = file_name.rfind('.');
  if (period == std::string_view::npos || period == 0) return std::string(new_stem);
  return fmt::format("{}.{}", new_stem, file_name.substr(period + 1));
}

}  // namespace

std::expected<void, std::error_code> change_capitals(const fs::path& from, const fs::path& to, const StepNotes& notes) {
  auto between = free_name(from.parent_path() / fmt::format("{}{}", kCaseChangePrefix, from.filename().native()));
  if (notes.hidden) notes.hidden(between);
  auto step = [&](const fs::path& name, const fs::path& next) {
    return platform::rename_no_replace({AT_FDCWD, name}, {AT_FDCWD, next}, [&] {
      if (notes.placeholder) notes.placeholder({next, name});
    });
  };
  if (auto away = step(from, between); !away) return away;
  auto placed = step(between, to);
  if (!placed) (void)step(between, from);
  return placed;
}

bool differ_only_in_capitals(const fs::path& a, const fs::path& b) {
  return a != b && a.parent_path() == b.parent_path() &&
         lower_case(lossy_utf8(a.filename().native())) == lower_case(lossy_utf8(b.filename().native()));
}

bool answers_through_capitals(const fs::path& name, const fs::path& listed) {
  if (!differ_only_in_capitals(name, listed)) return false;
  struct stat facts {};
  if (::stat(name.c_str(), &facts) != 0) return false;
  auto exact = folder_has_exact_name(name.parent_path(), name.filename().native());
  return exact && !*exact;
}

Result<void> check_name(std::string_view name) {
  const std::u32string passed = to_utf32(name);
  const std::u32string_view trimmed = trim_white_space(passed);
  if (trimmed.empty()) return std::unexpected(invalid_name(messages::kNameEmpty));
  const std::string trimmed_text = to_utf8(trimmed);
  if (trimmed_text.size() > kLongestName) return std::unexpected(invalid_name(messages::kNameTooLong));
  for (char32_t c : trimmed)
    if (is_control(c) || kForbidden.find(c) != std::u32string_view::npos)
      return std::unexpected(invalid_name(fmt::format(messages::kNameForbiddenCharacter, to_utf8(std::u32string(1, c)))));
  if (std::ranges::any_of(trimmed, is_direction_mark)) return std::unexpected(invalid_name(messages::kNameDirectionMark));
  if (trimmed.size() != passed.size() || trimmed.back() == U'.' || trimmed.front() == U'.')
    return std::unexpected(invalid_name(messages::kNameEnds));
  auto base = std::string_view(trimmed_text).substr(0, trimmed_text.find('.'));
  if (!base.empty() && std::ranges::find(kReserved, ascii_upper(base)) != kReserved.end())
    return std::unexpected(invalid_name(fmt::format(messages::kNameReserved, name)));
  return {};
}

std::expected<bool, std::error_code> folder_has_exact_name(const fs::path& folder, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return std::unexpected(std::error_code(errno, std::generic_category()));
  while (auto* entry = ::readdir(listing.get()))
    if (name == entry->d_name) return true;
  return false;
}

Result<void> reindex_after_rename(sqlite::Connection& db, const fs::path& old_path, const fs::path& new_path) {
  auto moved = index_relocate(db, old_path, new_path);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (*moved) return {};
  return reindex_path(db, new_path);
}

Result<std::string> rename_file(const AppState& state, const std::string& path, const std::string& new_stem,
                                bool pick_free) {
  auto db = lock_db(state);
  auto inside = require_inside_roots(state.roots, path);
  if (!inside) return std::unexpected(std::move(inside.error()));
  const fs::path file = *inside;

  struct stat facts {};
  if (::stat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
    return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, path_text(file)));
  if (auto named = check_name(new_stem); !named) return std::unexpected(std::move(named.error()));

  const auto old_name = file.filename().native();
  fs::path wanted = file.parent_path() / name_with_extension(old_name, new_stem);
  if (wanted == file) return path_text(file);

  bool capitals_only = false;
  struct stat taken {};
  if (::stat(wanted.c_str(), &taken) == 0) {
    // Something answers to the wanted name. In a folder that does not tell capitals apart, that
    // is the file itself when no entry carries exactly the new name.
    if (lower_case(lossy_utf8(old_name)) == lower_case(lossy_utf8(wanted.filename().native()))) {
      auto exact = folder_has_exact_name(wanted.parent_path(), wanted.filename().native());
      if (!exact)
        log::target("kelbo_lib::ops").warn("rename: could not read the folder to check a change of capitals ({})",
                                           exact.error().message());
      capitals_only = exact && !*exact;
    }
    if (!capitals_only) {
      if (!pick_free)
        return std::unexpected(AppError(ErrorCode::AlreadyExists, messages::kAlreadyExists, path_text(wanted)));
      wanted = free_name(wanted);
    }
  }

  auto entry = begin_op(*db, OpKind::Rename, file, wanted, false, std::nullopt);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Each empty file that holds a name on the way, and the hidden name of a change of capitals, is
  // noted in the entry first: settling after an exit removes the one and brings the file back
  // from the other.
  const auto notes = notes_in(*db, *entry);
  auto renamed = capitals_only ? change_capitals(file, wanted, notes)
                               : platform::rename_no_replace({AT_FDCWD, file}, {AT_FDCWD, wanted},
                                                             [&] { notes.placeholder({wanted, file}); });
  Result<fs::path> outcome = wanted;
  if (!renamed) outcome = std::unexpected(io_error(renamed.error()));
  if (auto closed = finish_op(*db, *entry, outcome); !closed) return std::unexpected(std::move(closed.error()));
  if (!outcome) return std::unexpected(std::move(outcome.error()));

  // The file has its new name and the entry says so: an index that does not follow is logged, and
  // the watcher brings it up to date.
  if (auto followed = reindex_after_rename(*db, file, wanted); !followed)
    log::target("kelbo_lib::ops").warn("rename: the file was renamed, but the index did not follow it ({})",
                                       followed.error().message);
  return path_text(wanted);
}

}  // namespace kelbo
