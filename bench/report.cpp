// SPDX-License-Identifier: MIT
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace quelvane::bench {
namespace {

// Indexed by Entry::kind, so the order must follow its numbering.
constexpr const char* kKindNames[] = {"no dither", "ordered", "error diffusion"};

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// A benchmark left out of the run yields 0, so callers check a rate before dividing by it.
double Find(const std::map<std::string, double>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// A rate of 0 means that no peer of the kind was measured.
struct Best {
  double rate = 0;
  std::string name;
};

// The speed each mode is to reach, as a share of the roofline of its size.
struct Target {
  // Compared as text with Entry::size and Entry::mode, so the spelling must agree.
  const char* size;
  const char* mode;
  double ratio;
};
constexpr Target kTargets[] = {
    {"3840x2160", "nearest", 0.9},         {"3840x2160", "ordered-exact", 0.9},
    {"3840x2160", "blue-noise", 0.9},      {"3840x2160", "floyd-steinberg", 0.3},
    {"3840x2160", "diffusion", 0.6},       {"1000x750", "none", 0.8},
    {"1000x750", "ordered", 0.8},          {"3840x2160", "stucki-luma", 0.3},
};

// Per size and mode, the lowest and highest fast / roofline over the layouts, against the
// target where there is one.
void TargetTable(std::ostringstream& md, const Entries& entries, const Collector& figures,
                 const std::vector<std::string>& sizes) {
  md << "\n## Against the targets\n\nFast kernels, fast / roofline over the five layouts.\n\n"
     << "| size | mode | lowest | highest | target | |\n|---|---|---:|---:|---:|---|\n";
  for (const std::string& size : sizes) {
    // Keeps the modes in the order of the entries, which the map below would sort by name.
    std::vector<std::string> modes;
    std::map<std::string, std::pair<double, double>> range;
    for (const auto& [name, e] : entries) {
      if (e.group != "ours" || e.size != size || e.variant != "fast") continue;
      const double ratio = Find(figures.roofline, name);
      // The first layout sets both ends of the range and later ones widen it. Ratios of 0.85 and
      // 0.95 give 0.85 to 0.95, which against a target of 0.9 reads "met by some layouts". A
      // layout without a figure counts as 0 and pulls the lowest down.
      auto [it, fresh] = range.emplace(e.mode, std::pair{ratio, ratio});
      if (fresh) modes.push_back(e.mode);
      it->second = {std::min(it->second.first, ratio), std::max(it->second.second, ratio)};
    }
    for (const std::string& mode : modes) {
      const Target* target = nullptr;
      for (const Target& t : kTargets) {
        if (t.size == size && t.mode == mode) target = &t;
      }
      // At 3840x2160 a mode without a target still gets a row, with "-" in its place; at other
      // sizes it is dropped.
      if (target == nullptr && size != "3840x2160") continue;
      const auto [low, high] = range[mode];
      md << "| " << size << " | " << mode << " | " << Fixed(low, 2) << " | " << Fixed(high, 2) << " | "
         << (target ? Fixed(target->ratio, 2) : "-") << " | "
         << (target ? (low >= target->ratio ? "met" : high >= target->ratio ? "met by some layouts" : "not met") : "")
         << " |\n";
    }
  }
}

}  // namespace

std::string InitializeTakingMarkdown(int argc, char** argv) {
  std::string markdown;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the prefix is 11 characters long. If the flag is repeated, the last one wins.
    if (a.rfind("--markdown=", 0) == 0) {
      markdown = std::string(a.substr(11));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  // Initialize removes the flags it knows from this local list, so the caller's argv stays as it
  // was.
  benchmark::Initialize(&count, args.data());
  return markdown;
}

void Collector::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    // The function name leaves out suffixes such as "/real_time" that the printed name carries, so
    // it equals the name given at registration.
    const std::string& name = run.run_name.function_name;
    // One repetition has no aggregate; a median, when there is one, replaces the single run.
    if (!median && pixels.count(name)) continue;
    // An entry in pixels also marks the name as seen: of several repetitions the first one's
    // figures stay until the median overwrites them. A benchmark that reports no items never sets
    // the mark, so each later run replaces its other figures.
    if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) pixels[name] = it->second;
    if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) bytes[name] = it->second;
    if (auto it = run.counters.find("roofline"); it != run.counters.end()) roofline[name] = it->second;
  }
}

std::string Markdown(const Machine& machine, const Entries& entries,
                     const Collector& figures, const std::vector<std::string>& sizes) {
  std::ostringstream md;
  md << "# Speed\n\n"
     << "Written by `scripts/bench`. Machine: " << machine.cpu << ", " << machine.core
     << "; Highway target chosen: " << machine.target << ".\n\n"
     << "Picture: " << machine.picture << ", decoded once and cut to each size. "
     << "Figures are Mpixel/s, the median of the repetitions. The roofline is `memcpy` of the "
     << "source buffer (bytes read plus bytes written a second) divided by the 5 bytes a "
     << "conversion moves per pixel. Our fast kernels' share of it is measured beside it: every "
     << "iteration copies the picture's source with `memcpy`, then converts it, each timed on its own, and "
     << "the share is the conversion's rate over the roofline of the same iterations, so that a drift "
     << "of the shared machine's memory bandwidth falls on both (the roofline line of each size is "
     << "`memcpy` run on its own). Where a picture's source and words together pass the last-level "
     << "cache (3840 x 2160), these pairs and the roofline line run over a ring of distinct copies of "
     << "it that fill four caches, so that each pass meets its source in memory and pays for its own "
     << "write-backs: a single copy would hand what one pass leaves dirty in the cache to the other "
     << "one's timing, favouring the kernels that do not stream their stores. Ours runs as "
     << "`CreateFrom24DIB` does: the dither offsets derived on every call, and for scalar error "
     << "diffusion the working copy allocated and filled (the fast kernel reads the source and keeps "
     << "only what it diffuses into the rows ahead).\n";

  TargetTable(md, entries, figures, sizes);

  for (const std::string& size : sizes) {
    // Bytes a second over 5 bytes a pixel: 20 GB/s allows 4000 Mpixel/s.
    const double roof = Find(figures.bytes, "memcpy/" + size) / kBytesPerPixel;
    Best best[3];
    for (const auto& [name, e] : entries) {
      // A peer whose dither option changes nothing is left out, since it would be ranked as a
      // dithering kernel while doing the work of a plain conversion. The check on kind also
      // protects the index into best.
      if (e.size != size || e.group == "ours" || e.kind < 0 || !e.changesWords) continue;
      const double rate = Find(figures.pixels, name);
      if (rate > best[e.kind].rate) best[e.kind] = {rate, e.group + " " + e.layout + " " + e.variant};
    }
    md << "\n## " << size << "\n\nRoofline: " << Fixed(Find(figures.bytes, "memcpy/" + size) / 1e9, 2)
       << " GB/s, " << Fixed(roof / 1e6, 0) << " Mpixel/s.\n\n"
       << "| layout | mode | fast | scalar | fast / scalar | fast / roofline | fastest peer of the kind | fast / peer |\n"
       << "|---|---|---:|---:|---:|---:|---|---:|\n";
    for (const auto& [name, e] : entries) {
      if (e.group != "ours" || e.size != size || e.variant != "fast") continue;
      // The scalar twin is found by its name alone: a name ending in "/fast" is looked up again
      // ending in "/scalar". Registered names of ours must keep these endings.
      const std::string stem = name.substr(0, name.size() - std::string("fast").size());
      const double fast = Find(figures.pixels, name);
      const double scalar = Find(figures.pixels, stem + "scalar");
      // Our entries need a kind from 0 to 2, as it is used here unchecked.
      const Best& peer = best[e.kind];
      md << "| " << e.layout << " | " << e.mode << " | " << Fixed(fast / 1e6, 0) << " | "
         << Fixed(scalar / 1e6, 0) << " | " << Fixed(scalar > 0 ? fast / scalar : 0, 1) << " | "
         << Fixed(Find(figures.roofline, name), 2) << " | " << (peer.rate > 0 ? peer.name : "none") << " | "
         << (peer.rate > 0 ? Fixed(fast / peer.rate, 1) : "-") << " |\n";
    }
    md << "\n| peer | layout | option | kind | Mpixel/s | / roofline |\n|---|---|---|---|---:|---:|\n";
    for (const auto& [name, e] : entries) {
      if (e.size != size || e.group == "ours" || e.kind < 0) continue;
      const double rate = Find(figures.pixels, name);
      // A peer's share is taken of the separate memcpy run, whereas ours above comes from the
      // counter measured beside each conversion.
      md << "| " << e.group << " | " << e.layout << " | " << e.variant << " | "
         << (e.changesWords ? kKindNames[e.kind] : "no dither (same words as without)") << " | "
         << Fixed(rate / 1e6, 0) << " | " << Fixed(roof > 0 ? rate / roof : 0, 2) << " |\n";
    }
  }

  const double import = Find(figures.pixels, "import/LoadPictureFormFile");
  const double bare = Find(figures.pixels, "import/tjDecompress2");
  // Time per pixel is the inverse of the rate, so the import's relative time is bare / import: 80
  // against 100 Mpixel/s gives 1.250.
  md << "\n## JPEG import\n\n| | Mpixel/s | time / bare decode |\n|---|---:|---:|\n"
     << "| `C24DIB::LoadPictureFormFile` | " << Fixed(import / 1e6, 0) << " | "
     << Fixed(import > 0 ? bare / import : 0, 3) << " |\n"
     << "| bare `tjDecompress2` into a buffer of its own | " << Fixed(bare / 1e6, 0) << " | 1.000 |\n";
  return md.str();
}

}  // namespace quelvane::bench
