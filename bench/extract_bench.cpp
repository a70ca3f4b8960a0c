// The extraction section: a generated corpus of Word, Excel, PowerPoint, PDF and text files, read
// in this process (the readers' own cost), through a kept reader process (what the program does),
// and through a reader process started per file, beside pdftotext run on the same PDFs.
//
// kelbo_bench extract [--files N] [--pages N]

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "extract/documents.hpp"
#include "extract/extract.hpp"
#include "extract/plain_text.hpp"
#include "measures.hpp"
#include "programs.hpp"
#include "sections.hpp"
#include "support/child_processes.hpp"
#include "support/document_fixtures.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int files = 200;  // per type
  int pdf_pages = 5;
};

const char* const kWords[] = {
    "lesson",   "plan",      "grade",    "quarter", "learners", "assessment", "mathematics", "science",
    "filipino", "english",   "araling",  "panlipunan", "values", "reading",   "activity",    "objective",
    "school",   "form",      "teacher",  "division", "report",  "attendance", "homeroom",    "parents",
    "meeting",  "schedule",  "exam",     "quiz",    "rubric",   "portfolio",  "module",      "week",
    "summary",  "class",     "record",   "subject", "section",  "adviser",    "principal",   "memo",
};

// Sentences of words from the list above, the same on every run.
class Prose {
 public:
  std::string line(int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
      if (i) out += ' ';
      out += kWords[pick_(random_)];
    }
    return out;
  }

 private:
  std::mt19937 random_{20240601};
  std::uniform_int_distribution<std::size_t> pick_{0, std::size(kWords) - 1};
};

struct Corpus {
  fs::path folder;
  std::vector<std::pair<std::string, std::vector<fs::path>>> by_type;  // ext, files
};

Corpus make_corpus(const Options& options) {
  Corpus corpus{fs::path(KELBO_BENCH_TMP) / "extract", {}};
  fs::remove_all(corpus.folder);
  fs::create_directories(corpus.folder);
  Prose prose;
  const auto lines = [&prose](int count, int words) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prose.line(words));
    return out;
  };
  for (std::string ext : {"docx", "xlsx", "pptx", "pdf", "txt"}) {
    std::vector<fs::path> files;
    for (int i = 0; i < options.files; ++i) {
      const auto path = corpus.folder / fmt::format("{}-{:05}.{}", ext, i, ext);
      if (ext == "docx") {
        testing::write_docx(path, testing::word_paragraphs(lines(60, 14)));  // about three pages
      } else if (ext == "xlsx") {
        testing::write_xlsx(path, lines(400, 2));
      } else if (ext == "pptx") {
        std::vector<std::pair<std::string, std::vector<std::string>>> slides;
        for (int s = 1; s <= 12; ++s) slides.push_back({fmt::format("ppt/slides/slide{}.xml", s), lines(6, 7)});
        testing::write_pptx(path, slides);
      } else if (ext == "pdf") {
        std::vector<std::vector<std::string>> pages;
        for (int p = 0; p < options.pdf_pages; ++p) pages.push_back(lines(45, 12));
        testing::write_pdf(path, pages);
      } else {
        std::string text;
        for (auto& line : lines(120, 14)) text += line + "\n";
        testing::write_file(path, text);
      }
      files.push_back(path);
    }
    corpus.by_type.push_back({ext, std::move(files)});
  }
  return corpus;
}

using ReadOne = std::function<void(const fs::path&)>;

// The seconds each way of reading takes over all files (0 for a way left empty). The ways take
// turns file by file, so that a machine busy with other work weighs on all of them alike.
std::vector<double> seconds_taking_turns(const std::vector<fs::path>& files, const std::vector<ReadOne>& ways) {
  std::vector<double> seconds(ways.size(), 0.0);
  for (auto& file : files)
    for (std::size_t i = 0; i < ways.size(); ++i) {
      if (!ways[i]) continue;
      const auto start = Clock::now();
      ways[i](file);
      seconds[i] += std::chrono::duration<double>(Clock::now() - start).count();
    }
  return seconds;
}

std::string rate(std::size_t files, double seconds) {
  return seconds > 0 ? fmt::format("{:10.1f}", static_cast<double>(files) / seconds) : fmt::format("{:>10}", "-");
}

}  // namespace

int extract_section(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--files") options.files = std::stoi(args[i + 1]);
    else if (args[i] == "--pages") options.pdf_pages = std::stoi(args[i + 1]);
  }
  fmt::print("== extract: {} files per type, PDFs of {} pages; load average {}\n", options.files, options.pdf_pages,
             load_average());
  const auto corpus = make_corpus(options);

  auto& kept = default_reader_pool();  // kelbo-extract beside this program, as the program finds it
  ReaderLimits per_file_limits = kept.limits();
  per_file_limits.documents_per_child = 1;
  per_file_limits.idle_children = 0;
  ReaderPool per_file(per_file_limits);
  const bool have_pdftotext = run_quietly({"pdftotext", "-v"});

  fmt::print("documents per second, one thread\n");
  fmt::print("{:<6}{:>10}{:>12}{:>14}{:>17}{:>12}{:>15}{:>19}\n", "type", "KiB/file", "in process", "kept reader",
             "reader per file", "pdftotext", "kept cost ms", "per-file cost ms");
  for (auto& [ext, files] : corpus.by_type) {
    const bool isolated = is_isolated_document(ext);
    double bytes = 0;
    for (auto& file : files) bytes += static_cast<double>(fs::file_size(file));
    const ReadOne in_process = [&](const fs::path& file) { isolated ? document_text(file, ext) : plain_text(file); };
    const ReadOne through_kept = [&](const fs::path& file) { extract_text(file, ext, fs::file_size(file), kept); };
    ReadOne through_per_file, through_pdftotext;
    if (isolated)
      through_per_file = [&](const fs::path& file) { extract_text(file, ext, fs::file_size(file), per_file); };
    if (ext == "pdf" && have_pdftotext)
      through_pdftotext = [&](const fs::path& file) { run_quietly({"pdftotext", "-q", file.string(), "-"}); };
    // One-time starts (poppler's fonts, the kept reader itself) are not a file's cost.
    in_process(files.front());
    through_kept(files.front());
    const auto seconds =
        seconds_taking_turns(files, {in_process, through_kept, through_per_file, through_pdftotext});
    const auto cost_ms = [&](double way_seconds) {
      return isolated ? fmt::format("{:.3f}", (way_seconds - seconds[0]) * 1000.0 / static_cast<double>(files.size()))
                      : std::string("-");
    };
    fmt::print("{:<6}{:>10.1f}{:>12}{:>14}{:>17}{:>12}{:>15}{:>19}\n", ext, bytes / 1024.0 / files.size(),
               rate(files.size(), seconds[0]), rate(files.size(), seconds[1]), rate(files.size(), seconds[2]),
               rate(files.size(), seconds[3]), cost_ms(seconds[1]), cost_ms(seconds[2]));
  }
  for (pid_t pid : testing::child_processes("kelbo-extract"))
    fmt::print("kept reader {}: resident {:.1f} MiB, peak resident {:.1f} MiB, peak address space {:.1f} MiB\n", pid,
               status_mib(std::to_string(pid), "VmRSS"), status_mib(std::to_string(pid), "VmHWM"),
               status_mib(std::to_string(pid), "VmPeak"));
  fmt::print("(the cost columns: time per file above reading in process; txt is always read in process)\n");
  // What starting any program costs on this machine, which pdftotext pays per file.
  const auto start_ms = [](std::vector<std::string> command) {
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) run_quietly(command);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 20;
  };
  fmt::print("starting a program: /bin/true {:.1f} ms, pdftotext -v {:.1f} ms\n", start_ms({"/bin/true"}),
             have_pdftotext ? start_ms({"pdftotext", "-v"}) : 0.0);
  fs::remove_all(corpus.folder);
  return 0;
}

}  // namespace kelbo::bench
