#pragma once
// A generated teacher's tree for benchmarks: Desktop, Documents (School Files, school years,
// quarters), Downloads with their origins, Pictures and Videos, with names such as
// "Grade 5 Math Quiz Q2 Week 3 (2).docx" and document text drawn from a word list whose common
// words ("the", "learners", "lesson") come up far more often than its rare ones. The same count
// always gives the same tree.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelbo::bench {

struct SampleFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool document = false;  // has text (sample_text)
  std::optional<std::string> origin_label;
  std::optional<std::int64_t> downloaded_at;
};

struct SampleTree {
  std::filesystem::path root;
  std::vector<SampleFile> files;
};

// `count` files under `root`, modified within the three years before `now`.
SampleTree make_sample_tree(const std::filesystem::path& root, std::size_t count, std::int64_t now);

// The text of a document; `version` gives another text of about the same length (a rewrite).
std::string sample_text(const SampleFile& file, std::uint64_t version = 0);

// Writes every file: documents hold their text, the others a few bytes.
void write_sample_tree(const SampleTree& tree);

// Writes every file as the programs that made it would have: Word, Excel, PowerPoint and PDF files
// as real documents of their text, text files and the others as write_sample_tree does. Each file
// gets its modified time, and each download with an origin the origin and referrer URLs that a
// browser notes in its extended attributes.
void write_sample_documents(const SampleTree& tree);

// Writes every file small, for a tree of a million: each document as a text file of the first 40
// words of its text (the same name with ".txt"), the others as write_sample_tree does, with the
// modified times and origins of write_sample_documents.
void write_small_files(const SampleTree& tree);

}  // namespace kelbo::bench
