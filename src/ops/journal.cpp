/*
 * Keeps the journal of file changes in the ops table. begin_op() writes a pending row and returns
 * its id; while the change runs, the record_ functions add to that row what it touches or leaves
 * on disk, and finish_op() settles it as done or failed. These notes are an aid: failing to write
 * one is logged and does not stop the change, whereas a failure to open or settle a row is
 * returned. The folders a batch created are kept apart from the rows, as a setting named after the
 * batch.
 */
#include "ops/journal.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "platform/mounts.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "kelbo_lib::ops";
constexpr std::string_view kBatchFoldersKey = "batch_folders:";
constexpr int kHighestCopyNumber = 9999;

// Indexed by the numeric value of OpKind, so the order must follow that enum. The texts are stored
// in the kind column, where queries compare them, so changing one would cut off the rows already
// written.
constexpr std::array<std::string_view, 5> kKindTexts = {"autoSort", "move", "rename", "newFolder", "recycle"};

// Starts again at zero with each run; the time in a batch id tells runs apart.
std::atomic<std::uint64_t> batch_counter = 0;

// Something is there when its facts can be read, a link counting by what it points to.
bool something_is_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

sqlite::Param optional_param(const std::optional<std::string>& text) {
  return text ? sqlite::Param(*text) : sqlite::Param(nullptr);
}

}  // namespace

// Saving and loading both take the key from here, so they cannot drift apart.
std::string batch_folders_key(std::string_view batch) { return fmt::format("{}{}", kBatchFoldersKey, batch); }

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string_view op_kind_text(OpKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

// An absent optional value is written as null, so every key is present in each object.
Json op_to_json(const Op& op) {
  return Json{{"id", op.id},
              {"kind", op.kind},
              {"src", op.src},
              {"dst", optional_text(op.dst)},
              {"status", op.status},
              {"message", optional_text(op.message)},
              {"automatic", op.automatic},
              {"createdAt", op.created_at},
              {"batch", optional_text(op.batch)},
              {"stampLost", op.stamp_lost},
              {"waitingFor", optional_text(op.waiting_for)}};
}

Json ops_to_json(std::span<const Op> ops) {
  auto list = Json::array();
  for (const auto& op : ops) list.push_back(op_to_json(op));
  return list;
}

// Two ids made in the same millisecond still differ by the counter, as in "move-1700000000000-0"
// and "move-1700000000000-1".
std::string new_batch_id(std::string_view prefix) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  auto counter = batch_counter.fetch_add(1);
  return fmt::format("{}-{}-{}", prefix, milliseconds, counter);
}

// Returns the wanted path when nothing is there; otherwise "report.docx" becomes "report
// (2).docx", then "report (3).docx", up to 9999. After that the Unix time serves as the number,
// without another look at the disk. Nothing is created or reserved, so the answer holds only for
// the moment of the check.
fs::path free_name(const fs::path& wanted) {
  if (!something_is_at(wanted)) return wanted;
  std::string_view name = last_component(wanted.native());
  auto stem = file_stem(name);
  auto extension = name.substr(stem.size());  // with its ".", kept as written
  auto folder = wanted.parent_path();
  for (int number = 2; number <= kHighestCopyNumber; ++number) {
    auto candidate = folder / fmt::format("{} ({}){}", stem, number, extension);
    if (!something_is_at(candidate)) return candidate;
  }
  return folder / fmt::format("{} ({}){}", stem, unix_now(), extension);
}

// The mount points go in as a JSON list of strings, the form that drives_from_text() reads and
// record_drives() appends to.
std::string drives_text(std::span<const fs::path> paths) {
  Json drives = Json::array();
  for (const auto& drive : platform::mount_points_holding({paths.begin(), paths.end()})) drives.push_back(path_text(drive));
  return dump_json(drives);
}

std::vector<fs::path> drives_from_text(const std::optional<std::string>& text) {
  std::vector<fs::path> drives;
  if (!text) return drives;
  // With exceptions switched off, malformed text gives a discarded value, which is not an array
  // and so ends as an empty list.
  auto list = nlohmann::json::parse(*text, nullptr, false);
  if (!list.is_array()) return drives;
  for (const auto& item : list)
    if (item.is_string()) drives.emplace_back(item.get<std::string>());
  return drives;
}

// Extends the list begin_op() wrote, for paths that become known later. The NOT EXISTS test keeps
// a drive from being listed twice: adding "/media/usb" to ["/"] gives both, and adding it again
// changes nothing. A null column counts as an empty list.
void record_drives(sqlite::Connection& db, std::int64_t id, std::span<const fs::path> paths) {
  for (const auto& drive : platform::mount_points_holding({paths.begin(), paths.end()})) {
    auto recorded = db_execute(db,
                               "UPDATE ops SET drives = json_insert(COALESCE(drives, '[]'), '$[#]', ?2) WHERE id = ?1 "
                               "AND NOT EXISTS (SELECT 1 FROM json_each(COALESCE(drives, '[]')) WHERE value = ?2)",
                               {id, path_text(drive)});
    if (!recorded)
      log::target(kLogTarget).warn("change {}: the drives it touches were not recorded ({})", id,
                                   recorded.error().message);
  }
}

// The drives are worked out from the source and, when there is one, the target. A change without a
// target stores null in dst.
Result<std::int64_t> begin_op(sqlite::Connection& db, OpKind kind, const fs::path& src,
                              const std::optional<fs::path>& dst, bool automatic,
                              const std::optional<std::string>& batch) {
  std::vector<fs::path> paths{src};
  if (dst) paths.push_back(*dst);
  auto written = db_execute(db,
                            "INSERT INTO ops(kind, src, dst, status, automatic, created_at, batch, drives) "
                            "VALUES(?1, ?2, ?3, 'pending', ?4, ?5, ?6, ?7)",
                            {std::string(op_kind_text(kind)), path_text(src),
                             dst ? sqlite::Param(path_text(*dst)) : sqlite::Param(nullptr),
                             std::int64_t{automatic ? 1 : 0}, unix_now(), optional_param(batch), drives_text(paths)});
  if (!written) return std::unexpected(std::move(written.error()));
  // Must follow the insert directly: another insert on this connection would change the id it
  // reports.
  return db.last_insert_rowid();
}

// Success overwrites dst with the path the change really ended at, which can differ from the
// planned one when a free name had to be chosen. Failure leaves dst as planned and stores the
// reason in message.
Result<void> finish_op(sqlite::Connection& db, std::int64_t id, const Result<fs::path>& outcome) {
  auto closed = outcome ? db_execute(db, "UPDATE ops SET status = 'done', dst = ?2 WHERE id = ?1", {id, path_text(*outcome)})
                        : db_execute(db, "UPDATE ops SET status = 'failed', message = ?2 WHERE id = ?1",
                                     {id, outcome.error().message});
  if (!closed) return std::unexpected(std::move(closed.error()));
  return {};
}

// The column holds one path, so a second call for the same change replaces the first.
void record_made_copy(sqlite::Connection& db, std::int64_t id, const fs::path& copy) {
  auto recorded = db_execute(db, "UPDATE ops SET made_copy = ?2 WHERE id = ?1", {id, path_text(copy)});
  if (!recorded)
    log::target(kLogTarget).warn("change {}: the copy it made was not recorded ({}); a copy left by an exit stays",
                                 id, recorded.error().message);
}

// Appends to a list, as one change may put several such files in place. Each entry is an object
// with "at" and "from", the keys placeholders_from_text() looks for.
void record_placeholder(sqlite::Connection& db, std::int64_t id, const Placeholder& placeholder) {
  auto recorded = db_execute(db,
                             "UPDATE ops SET placeholders = json_insert(COALESCE(placeholders, '[]'), '$[#]', "
                             "json_object('at', ?2, 'from', ?3)) WHERE id = ?1",
                             {id, path_text(placeholder.at), path_text(placeholder.from)});
  if (!recorded)
    log::target(kLogTarget).warn("change {}: the empty file it puts in place of a name was not recorded ({}); one "
                                 "left by an exit stays",
                                 id, recorded.error().message);
}

// An entry lacking either path is skipped and the others are kept; absent or malformed text gives
// an empty list.
std::vector<Placeholder> placeholders_from_text(const std::optional<std::string>& text) {
  std::vector<Placeholder> placeholders;
  if (!text) return placeholders;
  auto list = nlohmann::json::parse(*text, nullptr, false);
  if (!list.is_array()) return placeholders;
  for (const auto& item : list) {
    if (!item.is_object() || !item.contains("at") || !item.contains("from") || !item["at"].is_string() ||
        !item["from"].is_string())
      continue;
    placeholders.push_back({item["at"].get<std::string>(), item["from"].get<std::string>()});
  }
  return placeholders;
}

// Holds a single path, the latest one recorded.
void record_hidden_path(sqlite::Connection& db, std::int64_t id, const fs::path& hidden) {
  auto recorded = db_execute(db, "UPDATE ops SET hidden_path = ?2 WHERE id = ?1", {id, path_text(hidden)});
  if (!recorded)
    log::target(kLogTarget).warn("change {}: the hidden name its file waits under was not recorded ({})", id,
                                 recorded.error().message);
}

// Bundles the three recorders for code that carries out a change without knowing the journal. The
// callbacks keep a reference to the connection, so it must outlive them; the id is copied.
StepNotes notes_in(sqlite::Connection& db, std::int64_t id) {
  return {[&db, id](const fs::path& copy) { record_made_copy(db, id, copy); },
          [&db, id](const Placeholder& placeholder) { record_placeholder(db, id, placeholder); },
          [&db, id](const fs::path& hidden) { record_hidden_path(db, id, hidden); }};
}

Result<void> mark_stamp_lost(sqlite::Connection& db, std::int64_t id, const fs::path& final_path) {
  auto& log = log::target(kLogTarget);
  // This line names only the kind of file; the full path goes to the debug level, which the normal
  // file log leaves out.
  log.info("moved {} to a drive that cannot keep the web stamp; Windows will no longer mark it as from the internet",
           kind_phrase(final_path.native()));
  log.debug("the file without its stamp is {}", path_text(final_path));
  auto marked = db_execute(db, "UPDATE ops SET stamp_lost = 1 WHERE id = ?1", {id});
  if (!marked) return std::unexpected(std::move(marked.error()));
  return {};
}

// The column numbers follow the order of kOpColumns, so the two must change together. Failures are
// asked for once, after all the reads, and the two flags are converted only when there was none.
sqlite::SqlResult<Op> op_from_row(const sqlite::Statement& row) {
  Op op;
  std::int64_t automatic = 0;
  std::int64_t stamp_lost = 0;
  sqlite::ColumnReads read;
  read(row.integer(0), op.id);
  read(row.text(1), op.kind);
  read(row.text(2), op.src);
  read(row.optional_text(3), op.dst);
  read(row.text(4), op.status);
  read(row.optional_text(5), op.message);
  read(row.integer(6), automatic);
  read(row.integer(7), op.created_at);
  read(row.optional_text(8), op.batch);
  read(row.integer(9), stamp_lost);
  read(row.optional_text(10), op.waiting_for);
  if (read.failure()) return std::unexpected(*read.failure());
  op.automatic = automatic != 0;
  op.stamp_lost = stamp_lost != 0;
  return op;
}

sqlite::SqlResult<std::vector<Op>> collect_ops(sqlite::Statement& query) { return sqlite::collect_rows(query, op_from_row); }

// No row with this id is an empty optional, not an error. The inner function keeps the SQL errors
// as they are, so that they are translated in one place below.
Result<std::optional<Op>> load_op(sqlite::Connection& db, std::int64_t id) {
  auto read = [&]() -> sqlite::SqlResult<std::optional<Op>> {
    auto query = db.prepare(fmt::format("SELECT {} FROM ops WHERE id = ?1", kOpColumns));
    if (!query) return std::unexpected(query.error());
    if (auto bound = query->bind(1, id); !bound) return std::unexpected(bound.error());
    auto ops = collect_ops(*query);
    if (!ops) return std::unexpected(ops.error());
    if (ops->empty()) return std::nullopt;
    return std::move(ops->front());
  };
  auto op = read();
  if (!op) return std::unexpected(db_read_error(op.error()));
  return std::move(*op);
}

// Merges with what the batch saved earlier: a stored list of A and new folders A and B give A, B.
// When the stored list cannot be fetched from the database nothing is written, since saving only
// the new folders would lose the earlier ones.
void save_batch_folders(sqlite::Connection& db, std::string_view batch, std::span<const fs::path> folders) {
  // A batch that created no folders gets no setting at all.
  if (folders.empty()) return;
  auto not_saved = [&](std::string_view sentence) {
    log::target(kLogTarget).warn("batch {}: the folders it created were not saved ({}); Undo all will leave them",
                                 batch, sentence);
  };
  auto list = load_batch_folders(db, batch);
  if (!list) return not_saved(list.error().message);
  for (const auto& folder : folders) {
    auto text = path_text(folder);
    if (std::ranges::find(*list, text) == list->end()) list->push_back(std::move(text));
  }
  if (!set_setting(db, batch_folders_key(batch), dump_json(Json(*list)))) not_saved(messages::kDbWrite);
}

// A database failure is returned as an error, while a missing setting or an unusable text gives an
// empty list, the latter with a warning.
Result<std::vector<std::string>> load_batch_folders(sqlite::Connection& db, std::string_view batch) {
  auto stored = get_setting(db, batch_folders_key(batch));
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::vector<std::string>{};
  auto unreadable = [&](std::string_view reason) {
    log::target(kLogTarget).warn("batch {}: the list of folders it created could not be read ({})", batch, reason);
    return std::vector<std::string>{};
  };
  nlohmann::json value;
  // The throwing form of parse is used here because its message goes into the warning.
  try {
    value = nlohmann::json::parse(**stored);
  } catch (const nlohmann::json::parse_error& error) {
    return unreadable(error.what());
  }
  if (!value.is_array()) return unreadable(fmt::format("a JSON {}, not a list", value.type_name()));
  std::vector<std::string> folders;
  for (const auto& item : value) {
    // One entry that is not a string discards the whole list, including the folders already read.
    if (!item.is_string()) return unreadable(fmt::format("a JSON {} in the list, not a folder path", item.type_name()));
    folders.push_back(item.get<std::string>());
  }
  return folders;
}

}  // namespace kelbo
