// SPDX-License-Identifier: MIT
// Collects the benchmark figures and writes them as the markdown tables of docs/bench.md.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quelvane::bench {

constexpr double kBytesPerPixel = 5;  // a conversion reads 3 and writes 2

// What a benchmark measured, as the tables group it.
struct Entry {
  std::string group;    // "ours", "memcpy", a peer's name, or "import"
  std::string size;     // "3840x2160"
  std::string layout;   // the layout's name in that library
  int kind = -1;        // 0 no dither, 1 ordered, 2 error diffusion
  std::string variant;  // ours: "fast" or "scalar"; peers: their dither option
  bool changesWords = true;  // a peer's dither option gives other words than its no-dither one
  std::string mode;     // ours: the conversion mode's keyword
};

// By registered name, in the order of the tables.
using Entries = std::vector<std::pair<std::string, Entry>>;

// The console output as usual, plus each benchmark's median rate kept for the report.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // Pixels a second, where set bytes a second, and for the runs beside memcpy the share of
  // its roofline, by registered name.
  std::map<std::string, double> pixels;
  std::map<std::string, double> bytes;
  std::map<std::string, double> roofline;
};

struct Machine {
  std::string cpu;
  std::string core;
  std::string target;
  std::string picture;
};

// Google Benchmark's flags read from the command line, beside our own `--markdown=PATH`, whose
// PATH it returns (empty without one).
std::string InitializeTakingMarkdown(int argc, char** argv);

// docs/bench.md: per size, ours against the roofline and the fastest peer of each kind, then
// the peers; then the JPEG import against a bare decode.
std::string Markdown(const Machine& machine, const Entries& entries,
                     const Collector& figures, const std::vector<std::string>& sizes);

}  // namespace quelvane::bench
