// SPDX-License-Identifier: MIT
// What comparing costs on a large photograph: each of the conversions, butteraugli over the
// default region of each result, and the wall time and peak memory of `quelvane-cli compare`
// with and without the figures and the sheet, and of the compare window's screenshot mode.
// `--markdown=PATH` puts the tables into PATH as its section "Compare", replacing an earlier
// one and keeping everything else.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "metrics/butteraugli.h"
#include "photograph.h"
#include "report.h"

// Runs child processes first and in-process benchmarks second, then joins both sets of figures
// into one Markdown section. RunCommand yields a wall time and a peak memory for each command. The
// benchmarks then leave pixel rates in a Collector and the last butteraugli result of each
// combination in a map. WindowCombination::Name is the key that ties these together: main
// registers under it and Section looks up by it, so the prefixes "convert/" and "butteraugli/"
// must agree in both. A failed command ends the program before the benchmarks start.
extern char** environ;

namespace quelvane::bench {
namespace {

// Section writes this heading and PutSection searches for it, so one constant keeps a later run
// able to find what an earlier one wrote.
constexpr const char* kSection = "## Compare";

// One of the window's fifteen combinations of a layout and a `Dither` code.
struct WindowCombination {
  // Both codes index kPixelFormats and kDitherModes directly and are not range-checked, so they
  // must stay below kFormatCount and kDitherCount.
  int32_t format;
  int32_t dither;
  std::string Name() const {
    return std::string(kPixelFormats[format].name) + "/" +
           std::string(kDitherModes[dither].keyword);
  }
};

// Sets size, dither and format before converting, and turns a false result into an exception, so
// that callers go on only with a filled image.
void Convert(const C24DIB& picture, const WindowCombination& c, C16DIB& image) {
  image.InitializeDib(picture.Width(), picture.Height());
  image.Dither(c.dither);
  image.Format(c.format);
  if (!image.CreateFrom24DIB(picture)) throw std::runtime_error("no memory for the 16-bit image");
}

void Conversion(benchmark::State& state, const C24DIB& picture, const WindowCombination& c) {
  C16DIB image;
  // One checked conversion before the loop, so that setting up the image stays out of the timing.
  Convert(picture, c, image);
  for (auto _ : state) {
    image.CreateFrom24DIB(picture);
    // Makes the compiler treat the written pixels as observed, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Items are pixels, which makes the reported rate pixels per second; Section turns it back into
  // milliseconds.
  state.SetItemsProcessed(state.iterations() * int64_t{picture.Width()} * picture.Height());
}

void Figures(benchmark::State& state, const C24DIB& picture, const WindowCombination& c,
             const PictureRegion& region, ButteraugliFigures& last) {
  C16DIB image;
  Convert(picture, c, image);
  for (auto _ : state) {
    last = MeasureButteraugli(picture, image, kPixelFormats[c.format], region);
    if (!last.error.empty()) state.SkipWithError(last.error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{region.width} * region.height);
}

struct CommandCost {
  std::string shown;  // the command as the table shows it
  double seconds = 0;
  double peakMiB = 0;
};

// Runs the command line as a user does, its output thrown away, and reads its peak resident
// memory from the kernel's account of the finished child.
CommandCost RunCommand(const std::string& program, const std::string& arguments,
                       const std::string& shown) {
  // Arguments are split at white space with no quoting, so no single argument may contain a space.
  std::vector<std::string> words{program};
  std::istringstream split(arguments);
  for (std::string word; split >> word;) words.push_back(word);
  // These pointers lead into the strings of `words`, which must stay unchanged until the spawn;
  // the null pointer ends the list as the call requires.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected, so the child's error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so process start-up is part of the wall time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success, and takes argv[0] as a path
  // without searching PATH.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + program);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far, and a small command after a big one would show the wrong
  // figure.
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Death by a signal counts as failure just as a non-zero exit code does.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(shown + " failed");
  }
  // Linux gives ru_maxrss in KiB, so 1572864 becomes 1536 MiB.
  return {shown, seconds, usage.ru_maxrss / 1024.0};
}

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// A name without a result gives 0, which Section takes as "not measured" and tests before
// dividing.
double Rate(const Collector& figures, const std::string& name) {
  const auto it = figures.pixels.find(name);
  return it == figures.pixels.end() ? 0 : it->second;
}

std::string Section(const std::string& origin, const C24DIB& picture, const PictureRegion& region,
                    const std::vector<WindowCombination>& combinations, const Collector& figures,
                    const std::map<std::string, ButteraugliFigures>& measured,
                    const std::vector<CommandCost>& commands) {
  const double pixels = double(picture.Width()) * picture.Height();
  const double regionPixels = double(region.width) * region.height;
  std::ostringstream md;
  md << kSection << "\n\n"
     << "Written by `scripts/bench` (bench/compare_bench.cpp) on the machine above, not pinned: "
     << "butteraugli measures the region as tiles, one thread a tile, up to one per core ("
     << std::thread::hardware_concurrency() << ") within " << (kButteraugliMemory >> 20)
     << " MiB of working memory. Picture: " << origin << ", " << picture.Width() << " x "
     << picture.Height() << ". Conversion: one `CreateFrom24DIB` of the whole picture, median of "
     << "5 repetitions. Butteraugli: `MeasureButteraugli` over the default region "
     << region.x << "," << region.y << "," << region.width << "," << region.height << " ("
     << Fixed(regionPixels / 1e6, 2) << " Mpixel, the picture's centre), median of 3.\n\n"
     << "| layout | dither | conversion ms | butteraugli s | BA max | BA 3-norm |\n"
     << "|---|---|---:|---:|---:|---:|\n";
  double convertSum = 0, figuresSum = 0;
  for (const WindowCombination& c : combinations) {
    const double convertRate = Rate(figures, "convert/" + c.Name());
    const double figuresRate = Rate(figures, "butteraugli/" + c.Name());
    const double ms = convertRate > 0 ? 1e3 * pixels / convertRate : 0;
    const double s = figuresRate > 0 ? regionPixels / figuresRate : 0;
    convertSum += ms;
    figuresSum += s;
    // A benchmark that --benchmark_filter left out has an empty cell.
    const auto m = measured.find(c.Name());
    const bool known = figuresRate > 0 && m != measured.end();
    md << "| " << kPixelFormats[c.format].name << " | " << kDitherModes[c.dither].keyword
       << " | " << (ms > 0 ? Fixed(ms, 2) : "") << " | " << (known ? Fixed(s, 2) : "") << " | "
       << (known ? Fixed(m->second.max, 3) : "") << " | "
       << (known ? Fixed(m->second.pnorm3, 3) : "") << " |\n";
  }
  md << "| all " << combinations.size() << " | | " << Fixed(convertSum, 1) << " | "
     << Fixed(figuresSum, 1) << " | | |\n\n"
     << "Whole commands on the photograph (FILE), as a user runs them, over every combination "
     << "compare lists (the fifteen and the further modes): the command line with five timed "
     << "conversions of each after a warm-up, and with butteraugli measuring two results at a "
     << "time on half the cores each while the next ones are converted and timed; the compare "
     << "window, where built, the same on Qt's offscreen platform:\n\n"
     << "| command | wall s | peak RSS MiB |\n|---|---:|---:|\n";
  for (const CommandCost& c : commands) {
    md << "| `" << c.shown << "` | " << Fixed(c.seconds, 1) << " | " << Fixed(c.peakMiB, 0)
       << " |\n";
  }
  md << "\nThe bound for the compare work is 1536 MiB (1.5 GiB) of peak RSS.\n";
  return md.str();
}

// PATH with its "Compare" section, up to the next section of the same level, replaced by
// `section`, or with `section` added at its end.
void PutSection(const std::string& path, const std::string& section) {
  // A file that does not exist reads as empty text, and the result is then the section alone.
  std::ifstream in(path);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  // The line breaks on both sides make the match a whole heading line, so a longer heading that
  // starts with the same words is left alone.
  const size_t begin = text.rfind(std::string("\n") + kSection + "\n");
  if (begin != std::string::npos) {
    // The search for the next heading skips "### " lines, so subsections go with their section.
    // Erasing runs from the heading to just before the next one: "A\n## Compare\nx\n## B" has
    // begin 1 and next 14, loses 13 characters and leaves "A\n## B". The new section then goes to
    // the end of the file, not into the old place.
    const size_t next = text.find("\n## ", begin + 1);
    text.erase(begin + 1, next == std::string::npos ? std::string::npos : next + 1 - (begin + 1));
  }
  // First ends an open last line, then adds an empty one, so "A" becomes "A\n\n" and the heading
  // stands apart from the text before it.
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!text.empty() && text.compare(text.size() - 2, 2, "\n\n") != 0) text += '\n';
  std::ofstream(path) << text << section;
}

}  // namespace
}  // namespace quelvane::bench

int main(int argc, char** argv) {
  using namespace quelvane;
  using namespace quelvane::bench;
  const std::string markdown = InitializeTakingMarkdown(argc, argv);

  const Photograph photo = LoadOrMakePhotograph(5640, 3172);
  // The commands first: a child's peak RSS counts its parent's memory at the fork, so they run
  // while this process holds no picture yet.
  std::vector<CommandCost> commands;
  try {
    // The sheet and the window's screenshot share this one temporary file, which is removed once
    // all commands are done.
    const std::string out =
        (std::filesystem::temp_directory_path() / "quelvane-bench.png").string();
    struct Run {
      std::string program, arguments, shown;
    };
    std::vector<Run> runs = {
        {QUELVANE_CLI, "compare " + photo.path, "quelvane-cli compare"},
        {QUELVANE_CLI, "compare --butteraugli " + photo.path, "quelvane-cli compare --butteraugli"},
        {QUELVANE_CLI, "compare --butteraugli --sheet " + out + " " + photo.path,
         "quelvane-cli compare --butteraugli --sheet OUT.png"}};
#ifdef QUELVANE_WINDOW
    // The compare window draws itself once every figure is in, without a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // RunCommand passes on this process's `environ`, so the platform set above reaches the window.
    runs.push_back({QUELVANE_WINDOW, "--compare " + photo.path + " --screenshot " + out,
                    "quelvane --compare FILE --screenshot OUT.png"});
#endif
    // Strictly one after another, so that no command competes with another for cores or memory.
    for (const Run& run : runs) {
      commands.push_back(RunCommand(run.program, run.arguments, run.shown));
      std::printf("%s: %.1f s, peak RSS %.0f MiB\n", run.shown.c_str(), commands.back().seconds,
                  commands.back().peakMiB);
    }
    std::filesystem::remove(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compare_bench: %s\n", e.what());
    return 1;
  }

  // The benchmarks hold this picture by reference, so it has to live until they have all run.
  C24DIB picture;
  if (!picture.LoadPictureFormFile(photo.path)) {
    std::fprintf(stderr, "compare_bench: cannot import %s\n", photo.path.c_str());
    return 1;
  }
  const PictureRegion region = DefaultButteraugliRegion(picture.Width(), picture.Height());
  std::vector<WindowCombination> combinations;
  for (int32_t f = 0; f < kFormatCount; ++f) {
    for (int32_t d = 0; d < kDitherCount; ++d) combinations.push_back({f, d});
  }
  std::map<std::string, ButteraugliFigures> measured;
  for (const WindowCombination& c : combinations) {
    // The combination is captured by value and the picture by reference. Five repetitions with
    // only aggregates reported supply the median that the section speaks of.
    benchmark::RegisterBenchmark(
        ("convert/" + c.Name()).c_str(),
        [&picture, c](benchmark::State& st) { Conversion(st, picture, c); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  for (const WindowCombination& c : combinations) {
    // References into a std::map stay valid while more entries are added, so each benchmark can
    // keep its own; a vector that grew would break them.
    ButteraugliFigures& last = measured[c.Name()];
    benchmark::RegisterBenchmark(
        ("butteraugli/" + c.Name()).c_str(),
        [&picture, c, region, &last](benchmark::State& st) {
          Figures(st, picture, c, region, last);
        })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (!markdown.empty()) {
    PutSection(markdown,
               Section(photo.origin, picture, region, combinations, collector, measured, commands));
  }

  return 0;
}
