/*
 * Generates a repeatable tree of files in memory and writes it to disk in one of three forms.
 * make_sample_tree draws each file's kind, age, folder and name from one generator seeded with the
 * count. sample_text seeds another with the file's path, so a text is not stored but made again
 * whenever its size or content is needed. write_sample_tree writes plain text,
 * write_sample_documents real document formats and write_small_files shortened texts; the last two
 * also set times and origin attributes through finish_file.
 */
#include "sample_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <span>
#include <string_view>
#include <unordered_set>

#include "support/document_fixtures.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Random = std::mt19937_64;

constexpr std::int64_t kDay = 86'400;

// The most common words of a teacher's documents, most common first; rarer made-up words follow.
constexpr std::string_view kCommonWords[] = {
    "the", "and", "of", "to", "a", "in", "is", "for", "on", "with", "as", "at", "by", "be", "are", "this", "that",
    "learners", "students", "will", "their", "from", "or", "it", "an", "lesson", "activity", "school", "teacher",
    "grade", "class", "learning", "answer", "each", "which", "can", "quarter", "week", "day", "what", "how", "your",
    "objectives", "assessment", "mathematics", "science", "english", "filipino", "reading", "writing", "group",
    "time", "number", "score", "total", "name", "date", "section", "subject", "teacher's", "parents", "meeting",
    "report", "attendance", "quiz", "test", "exam", "rubric", "module", "worksheet", "performance", "task",
    "written", "work", "summative", "formative", "record", "form", "division", "region", "deped", "memo",
    "principal", "adviser", "homeroom", "values", "education", "araling", "panlipunan", "mapeh", "music", "arts",
    "physical", "health", "technology", "livelihood", "computer", "plants", "animals", "water", "energy", "matter",
    "photosynthesis", "fractions", "decimals", "addition", "subtraction", "multiplication", "division's", "story",
    "poem", "sentence", "paragraph", "vocabulary", "grammar", "verbs", "nouns", "pangungusap", "kuwento", "tula",
    "salita", "aralin", "gawain", "pagsusulit", "mag-aaral", "guro", "paaralan", "baitang", "markahan", "linggo",
    "procedure", "materials", "evaluation", "assignment", "motivation", "discussion", "generalization", "application",
    "analysis", "abstraction", "review", "drill", "remarks", "reflection", "instruction", "directions", "choose",
    "correct", "letter", "write", "draw", "explain", "describe", "compare", "identify", "list", "complete", "table",
};

// Syllables of the made-up words, so that every first letter and pair occurs.
constexpr std::string_view kOnsets[] = {"b", "k", "d", "g", "h", "l", "m", "n", "p", "r", "s", "t", "w", "y",
                                        "ba", "st", "tr", "pr", "gr", "pl", "ch", "sh", "f", "v", "z", "j"};
constexpr std::string_view kVowels[] = {"a", "e", "i", "o", "u", "ay", "ia", "ou", "ei"};
constexpr std::string_view kCodas[] = {"", "", "", "n", "ng", "s", "t", "l", "r", "k", "m"};

// The common words count towards this number; made-up words fill the rest.
constexpr std::size_t kVocabulary = 30'000;

// `pick` draws an index into `list`, so the two must have the same length, and a word's place in
// the list decides how often it comes up.
struct Words {
  std::vector<std::string> list;
  std::discrete_distribution<std::size_t> pick;
};

// Built on the first call and shared from then on, because making 30,000 words for each document
// would swamp the work around it.
const Words& words() {
  static const Words kWords = [] {
    Words built;
    for (auto word : kCommonWords) built.list.emplace_back(word);
    // A fixed seed, apart from the tree's, gives trees of different counts the same vocabulary.
    Random random(7);
    std::unordered_set<std::string> seen(built.list.begin(), built.list.end());
    // A word has two to four syllables, each an onset, a vowel and a coda. Repeats are thrown
    // away, so the loop goes by the size of the list and not by the number of tries.
    while (built.list.size() < kVocabulary) {
      std::string word;
      auto syllables = 2 + random() % 3;
      for (std::size_t s = 0; s < syllables; ++s) {
        word += kOnsets[random() % std::size(kOnsets)];
        word += kVowels[random() % std::size(kVowels)];
        word += kCodas[random() % std::size(kCodas)];
      }
      if (seen.insert(word).second) built.list.push_back(std::move(word));
    }
    // Zipf's law: the r-th word is r times rarer than the first.
    std::vector<double> weights(built.list.size());
    // r starts at 0, so the + 1 avoids a division by zero. The weights need not add up to 1:
    // discrete_distribution scales them itself.
    for (std::size_t r = 0; r < weights.size(); ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
    built.pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    return built;
  }();
  return kWords;
}

// Takes one draw from the generator. Each entry has the same chance, so an entry repeated in an
// array comes up more often.
template <class T, std::size_t N>
const T& one_of(Random& random, const T (&items)[N]) {
  return items[random() % N];
}

// These name folders as well as files, so an entry with a slash would add a folder level.
constexpr std::string_view kSubjects[] = {"Math", "Science", "English", "Filipino", "AP", "MAPEH", "ESP", "TLE",
                                          "Araling Panlipunan", "Mathematics", "EPP", "Reading"};
constexpr std::string_view kDocumentKinds[] = {
    "Quiz", "Lesson Plan", "DLL", "Worksheet", "Activity Sheet", "Report", "Grades", "Rubric", "Module", "Exam",
    "Answer Key", "Summative Test", "Attendance", "Class Record", "Certificate", "Letter", "Memo", "Reviewer",
    "Performance Task", "Periodical Test", "Seat Plan", "Accomplishment Report", "Minutes", "Inventory", "SF2",
    "SF9", "School Form 1", "Learning Activity Sheet", "Table of Specifications", "Item Analysis"};
constexpr std::string_view kEvents[] = {"Recognition Day", "Foundation Day", "Buwan ng Wika", "Science Fair",
                                        "Brigada Eskwela", "Moving Up", "Intramurals", "Nutrition Month", "INSET",
                                        "Parents Meeting", "Christmas Party", "Field Trip"};
constexpr std::string_view kSuffixes[] = {"", "", "", "", "", "", " (2)", " (3)", " final", " - Copy", " v2",
                                          " revised", " edited", " new"};
constexpr std::string_view kSections[] = {"Sampaguita", "Rizal", "Mabini", "Narra", "Molave", "Einstein", "Newton",
                                          "Gumamela", "Rosal", "Bonifacio"};

// `weight` is the kind's share of the sum of all weights, and `document` decides whether its files
// get a text from sample_text.
struct Kind {
  std::string_view ext;
  int weight;
  bool document;
};
// The weights add up to 100 and so read as percentages. "doc" gets a document's name but no text.
// A new kind marked true needs a branch in write_document, or it is written as plain text.
constexpr Kind kKinds[] = {
    {"docx", 22, true}, {"pdf", 18, true}, {"xlsx", 8, true}, {"pptx", 7, true}, {"txt", 3, true},
    {"jpg", 20, false}, {"png", 4, false}, {"mp4", 5, false}, {"zip", 3, false}, {"exe", 2, false},
    {"doc", 4, false},  {"mp3", 2, false}, {"apk", 2, false},
};

// Walks the weights as consecutive ranges: draws 0 to 21 give docx and 22 to 39 give pdf. A draw
// of 25 is not below 22, becomes 3, and 3 is below pdf's 18.
const Kind& pick_kind(Random& random) {
  int total = 0;
  for (const auto& kind : kKinds) total += kind.weight;
  int at = static_cast<int>(random() % static_cast<std::uint64_t>(total));
  for (const auto& kind : kKinds) {
    if (at < kind.weight) return kind;
    at -= kind.weight;
  }
  // Not reached while the weights are positive, since `at` starts below their sum.
  return kKinds[0];
}

// Picks one of six name patterns with equal chance. Stems can repeat; make_sample_tree tells the
// paths apart.
std::string document_stem(Random& random) {
  auto subject = one_of(random, kSubjects);
  auto kind = one_of(random, kDocumentKinds);
  int grade = 1 + static_cast<int>(random() % 12);
  std::string stem;
  switch (random() % 6) {
    case 0: stem = fmt::format("{} {} Grade {}", kind, subject, grade); break;
    case 1:
      stem = fmt::format("Grade {} {} {} Q{} Week {}", grade, subject, kind, 1 + random() % 4, 1 + random() % 10);
      break;
    case 2: stem = fmt::format("{}_{}_G{}_Q{}", kind, subject, grade, 1 + random() % 4); break;
    case 3: stem = fmt::format("{} - {} {}", kind, subject, one_of(random, kSections)); break;
    case 4: stem = fmt::format("Copy of {} in {} {}", kind, subject, grade); break;
    default: stem = fmt::format("{} {} {}", one_of(random, kEvents), kind, 2021 + random() % 5); break;
  }
  return stem + std::string(one_of(random, kSuffixes));
}

// The digits are the tail of the modified time, not a real date: 1,700,000,123 leaves 123, padded
// to "VID_202400000123". The event names are reached by jpg files alone, one in three of them, as
// the other two kinds return earlier.
std::string media_stem(Random& random, std::string_view ext, std::int64_t modified) {
  auto stamp = modified % 100'000'000;
  if (ext == "mp4") return fmt::format("VID_2024{:08}", stamp);
  if (ext == "png")
    return fmt::format("Screenshot 2024-{:02}-{:02} {:06}", 1 + random() % 12, 1 + random() % 28, stamp % 1'000'000);
  if (random() % 3 == 0) return fmt::format("{} {}", one_of(random, kEvents), 1 + random() % 40);
  return fmt::format("IMG_2024{:08}", stamp);
}

std::string other_stem(Random& random) {
  constexpr std::string_view kStems[] = {"setup", "installer", "Zoom", "backup", "songs", "Lesson files",
                                         "photos", "app-release", "music", "drivers"};
  return fmt::format("{} {}", one_of(random, kStems), random() % 500);
}

// Chooses the folder and, for a download, also fills in the file's origin and download time.
// `file.modified` must be set before the call, because a download may move it back.
fs::path folder_for(Random& random, const fs::path& root, const Kind& kind, SampleFile& file, std::int64_t now) {
  if (kind.ext == "jpg" || kind.ext == "png") return root / "Pictures" / fmt::format("{}", 2021 + random() % 5);
  if (kind.ext == "mp4") return root / "Videos";
  auto place = random() % 100;
  if (place < 6) return root / "Desktop";
  // `place` runs from 0 to 99: below 6 is Desktop, 6 to 27 is Downloads (22 in 100), and the rest
  // goes to Documents. Pictures and videos have returned by now and get no origin.
  if (place < 28) {
    constexpr std::string_view kOrigins[] = {"Messenger", "Messenger", "Messenger", "Messenger", "Gmail", "Gmail",
                                             "Gmail", "Google Drive", "Google Drive", "DepEd", "drive.example.org",
                                             "files.school.example"};
    file.origin_label = std::string(one_of(random, kOrigins));
    file.downloaded_at = now - static_cast<std::int64_t>(random() % (120 * kDay));
    // A file cannot have changed after it was downloaded: one modified 10 days ago but downloaded
    // 50 days ago is dated back to 50 days.
    file.modified = std::min(file.modified, *file.downloaded_at);
    return root / "Downloads";
  }
  int grade = 1 + static_cast<int>(random() % 12);
  switch (random() % 3) {
    case 0: return root / "Documents" / "School Files" / fmt::format("Grade {}", grade) / one_of(random, kSubjects);
    case 1:
      return root / "Documents" / fmt::format("SY {}-{}", 2021 + random() % 4, 2022 + random() % 4) /
             fmt::format("Q{}", 1 + random() % 4);
    default: return root / "Documents" / one_of(random, kSubjects);
  }
}

// Version 0 leaves the hash of the path as it is. The multiplier is odd, so two versions of one
// path never share a seed. The whole path counts, so the same tree under another root has other
// texts.
std::uint64_t seed_of(const SampleFile& file, std::uint64_t version) {
  return std::hash<std::string>{}(file.path.native()) ^ (version * 0x9E3779B97F4A7C15ull);
}

}  // namespace

SampleTree make_sample_tree(const fs::path& root, std::size_t count, std::int64_t now) {
  SampleTree tree{.root = root, .files = {}};
  tree.files.reserve(count);
  // All choices for the tree come from this one generator in sequence, so an added or dropped draw
  // changes the files after it. scan_bench's prepare_tree counts documents from a newly made tree
  // even when it reuses the files on disk; after a change here those need --fresh.
  Random random(count);
  std::unordered_set<std::string> taken;
  while (tree.files.size() < count) {
    const Kind& kind = pick_kind(random);
    SampleFile file;
    // Recent files are more common than old ones.
    auto age = static_cast<std::int64_t>(static_cast<double>(3 * 365 * kDay) *
                                         std::pow(std::uniform_real_distribution<>(0, 1)(random), 2.0));
    // Squaring the draw pulls ages towards zero: 0.5 becomes a quarter of 1,095 days, about 274,
    // so half of the drawn ages are below that.
    file.modified = now - age;
    file.document = kind.document;
    auto folder = folder_for(random, root, kind, file, now);
    std::string stem = kind.document || kind.ext == "doc" ? document_stem(random)
                       : kind.ext == "jpg" || kind.ext == "png" || kind.ext == "mp4"
                           ? media_stem(random, kind.ext, file.modified)
                           : other_stem(random);
    auto path = folder / fmt::format("{}.{}", stem, kind.ext);
    // insert fails for a path already taken, and each numbered candidate is checked in turn, as a
    // stem may itself end in " (2)". Without this two entries would write to one file and the disk
    // would hold fewer than `count`.
    for (int copy = 2; !taken.insert(path.native()).second; ++copy)
      path = folder / fmt::format("{} ({}).{}", stem, copy, kind.ext);
    file.path = std::move(path);
    // A document's size is filled in below. For the others it is a nominal figure from 20,000 to
    // 3,019,999 bytes, which the writers do not reproduce.
    file.size = kind.document ? 0 : 20'000 + random() % 3'000'000;
    tree.files.push_back(std::move(file));
  }
  // Needs the final path, which seeds the text. The size is that of the plain text, not of the
  // .docx or .pdf made from it.
  for (auto& file : tree.files)
    if (file.document) file.size = sample_text(file).size();
  return tree;
}

// Depends on nothing in `file` but its path, so the same path and version give the same text on
// each call, and the seed decides the length as well as the words.
std::string sample_text(const SampleFile& file, std::uint64_t version) {
  Random random(seed_of(file, version));
  auto& vocabulary = words();
  // Drawing changes a distribution object, and the shared one is const, so each call works on its
  // own copy.
  auto pick = vocabulary.pick;
  auto length = random() % 10;
  // Three in ten documents have 20 to 99 words, five in ten 100 to 599, and two in ten 600 to
  // 2,999.
  std::size_t count = length < 3 ? 20 + random() % 80 : length < 8 ? 100 + random() % 500 : 600 + random() % 2400;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += vocabulary.list[pick(random)];
    // A line holds 14 words. The page and slide sizes in write_document count these lines, so a
    // change here changes how many pages and slides come out.
    text += i % 14 == 13 ? '\n' : ' ';
  }
  return text;
}

// A .docx or .pdf written here holds bare text, not its real format, and keeps the time of writing
// as its modified time.
void write_sample_tree(const SampleTree& tree) {
  for (const auto& file : tree.files) {
    fs::create_directories(file.path.parent_path());
    std::ofstream out(file.path, std::ios::binary);
    if (file.document)
      out << sample_text(file);
    else
      out << "not a document";
  }
}

namespace {

// A newline at the very end adds no empty last line, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    auto end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Groups of `size` lines: the pages of a PDF, the slides of a presentation.
std::vector<std::vector<std::string>> groups_of(const std::vector<std::string>& lines, std::size_t size) {
  // The last group may be shorter. `size` must be above 0, or the loop would not advance.
  std::vector<std::vector<std::string>> groups;
  for (std::size_t at = 0; at < lines.size(); at += size)
    groups.emplace_back(lines.begin() + at, lines.begin() + std::min(lines.size(), at + size));
  return groups;
}

// Goes by the file's extension, with plain text for those not named. The longest text, 2,999
// words, makes 215 lines and so 5 pages of 45 in a PDF, or 36 slides of 6.
void write_document(const SampleFile& file) {
  const auto ext = file.path.extension().string();
  const auto text = sample_text(file);
  const auto lines = lines_of(text);
  if (ext == ".docx") {
    testing::write_docx(file.path, testing::word_paragraphs(lines));
  } else if (ext == ".xlsx") {
    testing::write_xlsx(file.path, lines);
  } else if (ext == ".pptx") {
    // The part names count from slide1, as the size is read before the slide is added.
    std::vector<std::pair<std::string, std::vector<std::string>>> slides;
    for (auto& slide : groups_of(lines, 6))
      slides.push_back({fmt::format("ppt/slides/slide{}.xml", slides.size() + 1), slide});
    testing::write_pptx(file.path, slides);
  } else if (ext == ".pdf") {
    testing::write_pdf(file.path, groups_of(lines, 45));
  } else {
    testing::write_file(file.path, text);
  }
}

// Where a download with this label came from, as the browser saw it.
std::string origin_url(const std::string& label, const fs::path& path) {
  // A label without a branch is itself the host name. A new origin in kOrigins that is not a host
  // name therefore needs a branch here and in referrer_url.
  const auto name = path.filename().string();
  if (label == "Messenger") return "https://scontent.xx.fbcdn.net/v/t39/" + name;
  if (label == "Gmail") return "https://mail-attachment.googleusercontent.com/attachment/u/0/" + name;
  if (label == "Google Drive") return "https://drive.usercontent.google.com/download?id=" + name;
  if (label == "DepEd") return "https://www.deped.gov.ph/wp-content/uploads/" + name;
  return fmt::format("https://{}/files/{}", label, name);
}

std::string referrer_url(const std::string& label) {
  if (label == "Messenger") return "https://www.messenger.com/";
  if (label == "Gmail") return "https://mail.google.com/mail/u/0/";
  if (label == "Google Drive") return "https://drive.google.com/drive/my-drive";
  if (label == "DepEd") return "https://www.deped.gov.ph/";
  return fmt::format("https://{}/", label);
}

// Adds the attribute or replaces its value. A file system that takes no user attributes makes this
// throw, which ends the writing of the tree.
void set_xattr(const fs::path& path, const char* name, const std::string& value) {
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) != 0)
    throw std::runtime_error(fmt::format("cannot set {} on {}", name, path.string()));
}

// The words of a small file's text.
constexpr int kSmallTextWords = 40;

// The origin of a download and the file's modified time, on a file written at `path`.
void finish_file(const SampleFile& file, const fs::path& path) {
  if (file.origin_label) {
    // The URL takes its file name from `path`, not file.path, so it agrees with the name
    // write_small_files gave the file.
    set_xattr(path, "user.xdg.origin.url", origin_url(*file.origin_label, path));
    set_xattr(path, "user.xdg.referrer.url", referrer_url(*file.origin_label));
  }
  // Access and modified time, in that order, both in whole seconds. This has to follow the writing
  // of the content, which would set the modified time to now.
  const timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the modified time of " + path.string());
}

}  // namespace

void write_sample_documents(const SampleTree& tree) {
  for (const auto& file : tree.files) {
    fs::create_directories(file.path.parent_path());
    if (file.document)
      write_document(file);
    else
      testing::write_file(file.path, "not a document");
    finish_file(file, file.path);
  }
}

void write_small_files(const SampleTree& tree) {
  std::unordered_set<std::string> taken;
  fs::path folder;
  for (const auto& file : tree.files) {
    // Neighbouring files often share a folder; remembering the last one saves a create_directories
    // call for them.
    if (file.path.parent_path() != folder) {
      folder = file.path.parent_path();
      fs::create_directories(folder);
    }
    if (!file.document) {
      testing::write_file(file.path, "not a document");
      finish_file(file, file.path);
      continue;
    }
    // Paths that differed by extension alone now collide: "Quiz.docx" and "Quiz.pdf" both become
    // "Quiz.txt", so the second is written as "Quiz (2).txt". Its text still comes from its
    // original path.
    auto path = fs::path(file.path).replace_extension(".txt");
    for (int copy = 2; !taken.insert(path.native()).second; ++copy)
      path = folder / fmt::format("{} ({}).txt", file.path.stem().string(), copy);
    // The first dozens of words of the document's text.
    const auto text = sample_text(file);
    std::size_t end = 0;
    // Steps from space to space and passes over newlines. A text with fewer than 40 spaces ends
    // the loop with npos, and substr then keeps all of it: 20 words, for example, have 19 spaces.
    for (int words = 0; words < kSmallTextWords && end != std::string::npos; ++words) end = text.find(' ', end + 1);
    testing::write_file(path, text.substr(0, end));
    finish_file(file, path);
  }
}

}  // namespace kelbo::bench
