#pragma once
// The sections of kelbo_bench. Each takes its own arguments and prints its figures.

#include <string>
#include <vector>

namespace kelbo::bench {

// The clean-up report on a large generated Downloads folder with same-name groups, its files warm
// and cold, beside the reads of the old first-and-last-block comparison.
int cleanup_section(const std::vector<std::string>& args);

// Text extraction: documents per second per type, in process, in a kept reader process and in a
// reader process per file, beside pdftotext on the same PDFs.
int extract_section(const std::vector<std::string>& args);

// Search: find latency per query class on generated trees, idle and during a scan, beside the bare
// full-text MATCH and recollq.
int find_section(const std::vector<std::string>& args);

// Small changes and the start-up summary timed idle and while large moves to another drive (a
// loop-mounted FAT or ext4 image) run: needs root.
int lanes_section(const std::vector<std::string>& args);

// The real program on a generated tree: start to page loaded and to the first scan's end, and the
// memory of each of its processes.
int program_section(const std::vector<std::string>& args);

// The start-up scan on generated trees of real documents: its time split by stage, the lock holds,
// memory and database size, beside find -printf (the walk's floor) and recollindex.
int scan_section(const std::vector<std::string>& args);

}  // namespace kelbo::bench
