// SPDX-License-Identifier: MIT
// quelvane-cli: the command line's arguments, checked and handed to one command.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cli/compare_command.h"
#include "cli/convert_command.h"
#include "cli/info_command.h"
#include "cli/standard_input.h"
#include "convert/kernels.h"
#include "export/c_header.h"
#include "export/emit.h"
#include "export/framework_emit.h"
#include "export/presets.h"
#include "files/output_file.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "images/target_layouts.h"
#include "platform/messages.h"
#include "platform/picture.h"

namespace quelvane {
namespace {

// Differs from the 1 that convert and info return when the work itself fails, so a script can tell
// a wrong command line from a bad file.
constexpr int kUsageError = 2;

constexpr const char* kConvertUsage =
    "usage: quelvane-cli convert [options] INPUT... (-o OUTPUT | --out-dir DIR)\n"
    "   or: quelvane-cli convert [options] INPUT OUTPUT\n";
constexpr const char* kCompareUsage = "usage: quelvane-cli compare [options] INPUT\n";
constexpr const char* kInfoUsage = "usage: quelvane-cli info [--max-pixels N] FILE\n";
constexpr const char* kMainUsage =
    "usage: quelvane-cli (convert | compare | info | presets) ... ; quelvane-cli --help\n";

// The code is a position in kPixelFormats, because NameOrCode writes it where a matching table
// name would write its own position.
struct Alias {
  std::string_view name;
  int32_t code;
};

// The names other tools give the layouts, from the layouts' table.
const std::vector<Alias>& LayoutAliases() {
  static const std::vector<Alias> aliases = [] {
    std::vector<Alias> list;
    for (int32_t code = 0; code < kTargetLayoutCount; ++code) {
      for (const std::string_view alias : kTargetLayouts[static_cast<size_t>(code)].aliases) {
        if (!alias.empty()) list.push_back({alias, code});
      }
    }
    return list;
  }();
  return aliases;
}

// A layout or dither given by its name or one of its aliases (any case), or by its code,
// which the first `codes` entries have: the option receives the position.
template <size_t N, typename Entry, typename NameOf>
CLI::Validator NameOrCode(const std::array<Entry, N>& table, NameOf nameOf, const char* what,
                          std::span<const Alias> aliases = {}, size_t codes = N) {
  std::string names;
  for (const Entry& entry : table) names += std::string(names.empty() ? "" : ", ") + std::string(nameOf(entry));
  std::string aliasNames;
  for (const Alias& alias : aliases) aliasNames += std::string(aliasNames.empty() ? "" : ", ") + std::string(alias.name);
  const std::string allowed = names + (aliases.empty() ? "" : " (or " + aliasNames + ")") +
                              " or 0.." + std::to_string(codes - 1);
  return CLI::Validator(
      [&table, nameOf, what, aliases, codes, allowed](std::string& value) {
        const std::string lower = CLI::detail::to_lower(value);
        for (size_t i = 0; i < N; ++i) {
          if (lower == CLI::detail::to_lower(std::string(nameOf(table[i]))) ||
              (i < codes && value == std::to_string(i))) {
            value = std::to_string(i);
            return std::string();
          }
        }
        for (const Alias& alias : aliases) {
          if (lower == CLI::detail::to_lower(std::string(alias.name))) {
            value = std::to_string(alias.code);
            return std::string();
          }
        }
        return "'" + PrintableName(value) + "' is not a " + what + "; use " + allowed;
      },
      allowed);
}

// A whole number in decimal from `lowest` to `highest`; anything else is refused with one line
// that gives the range.
CLI::Validator WholeNumber(int64_t lowest, int64_t highest) {
  const std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [lowest, highest, range](const std::string& text) {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc() && stop == end && value >= lowest && value <= highest) return std::string();
        return "'" + PrintableName(text) + "' is not a whole number from " + range;
      },
      "in " + range);
}

// An empty name, which names no file, would leave its option without effect: refused.
const CLI::Validator kNamesAFile(
    [](const std::string& name) { return name.empty() ? "an empty name names no file" : ""; }, "");

// Pictures of more pixels are refused unless --max-pixels raises the limit: a small file can
// declare billions of pixels, and each pixel costs 5 bytes of images.
constexpr int64_t kDefaultMaxPixels = int64_t{16384} * 8192;

// What the import is asked beyond the window's road, for convert and compare alike.
struct ImportArgs {
  // The default is 134217728 pixels, which at 5 bytes each is 640 MiB for the 24-bit and 16-bit
  // images together.
  int64_t maxPixels = kDefaultMaxPixels;
  std::optional<uint32_t> background;
};

// '#RRGGBB', in either case, as 0xRRGGBB.
std::optional<uint32_t> ParseColour(const std::string& text) {
  // Exactly six digits follow the '#', so the result fills 24 bits and the shifts below cannot
  // push a digit out of the 32-bit value.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t rgb = 0;
  for (const char c : text.substr(1)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up by four bits: "#1A2B3C" goes through 0x1, 0x1A and
    // 0x1A2 to 0x1A2B3C, with red in the highest byte.
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  return rgb;
}

void AddMaxPixelsOption(CLI::App& command, int64_t& maxPixels) {
  command.add_option("--max-pixels", maxPixels,
                     "Refuse pictures of more pixels (0: only the 2 GiB image limit)")
      ->type_name("N")
      ->check(WholeNumber(0, std::numeric_limits<int64_t>::max()))
      ->capture_default_str();
}

void AddImportOptions(CLI::App& command, ImportArgs& args) {
  AddMaxPixelsOption(command, args.maxPixels);
  command
      .add_option_function<std::string>(
          "--background", [&args](const std::string& text) { args.background = ParseColour(text); },
          "Lay transparent parts over this colour instead of black")
      ->type_name("#RRGGBB")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return ParseColour(text) ? std::string() : "'" + text + "' is not a colour #RRGGBB";
          },
          "#RRGGBB"));
}

// The output form an output's name ends in (any case), or "" for any other name. For LVGL,
// .bin is its image file and .c its C file.
std::string FormOfExtension(const std::string& path, bool lvgl = false) {
  const std::string ext = CLI::detail::to_lower(std::filesystem::path(path).extension().string());
  if (ext == ".bmp") return "bmp";
  if (ext == ".bin") return lvgl ? "bin" : "raw";
  if (ext == ".raw") return "raw";
  if (ext == ".h" || (lvgl && ext == ".c")) return "c";
  return {};
}

// A C header's name suits every form that writes one.
bool FitsExtension(const std::string& emit, const std::string& implied) {
  return implied.empty() || implied == emit || (implied == "c" && (emit == "arduino" || emit == "gba"));
}

struct Words {
  std::string emit = "bmp";
  std::string bmpHeader = "window";
  std::string rows = "top-down";
  std::string byteOrder = "le";
  std::string framework = "none";
  std::string compress = "none";
  std::string preset;
};

// Options that only one output form reads are refused with the others, so that a typo in
// --emit does not silently write another form.
// Why the form, the framework and the compression do not go together, or "".
std::string FrameworkProblem(const Words& words) {
  const bool lvgl = words.framework != "none";
  if (lvgl && words.emit != "c" && words.emit != "bin") {
    return "--framework " + words.framework + " writes --emit c or bin, not --emit " + words.emit;
  }
  if (!lvgl && words.emit == "bin") return "--emit bin is LVGL's image file; give --framework lvgl8 or lvgl9";
  if (words.compress != "none" && words.framework != "lvgl9") {
    return "--compress " + words.compress + " applies to LVGL 9's C and .bin files only (--framework lvgl9)";
  }
  return {};
}

std::string MisplacedOption(const CLI::App& convert, const Words& words) {
  if (const std::string problem = FrameworkProblem(words); !problem.empty()) return problem;
  const bool lvgl = words.framework != "none";
  const bool c = words.emit == "c" || words.emit == "arduino" || words.emit == "gba";
  const std::pair<const char*, bool> rules[] = {{"--bmp-header", words.emit == "bmp"},
                                                {"--rows", words.emit != "bmp" && !lvgl},
                                                {"--byte-order", words.emit != "bmp"},
                                                {"--bytes", words.emit == "c" && !lvgl},
                                                {"--name", c}};
  for (const auto& [name, allowed] : rules) {
    if (!allowed && convert.count(name) > 0) {
      return std::string(name) + " does not apply to --emit " + words.emit + (lvgl ? " for LVGL" : "");
    }
  }
  return {};
}

EmitOptions EmitFrom(const Words& words, bool bytes, std::string name) {
  EmitOptions emit;
  emit.form = words.emit == "raw"   ? EmitForm::Raw
              : words.emit == "bin" ? EmitForm::Bin
              : words.emit == "bmp" ? EmitForm::Bmp
                                    : EmitForm::C;
  emit.cTarget = words.emit == "arduino" ? CArrayTarget::Arduino
                 : words.emit == "gba"   ? CArrayTarget::Gba
                                         : CArrayTarget::Plain;
  emit.bmpHeader = words.bmpHeader == "compatible" ? BmpHeader::Compatible : BmpHeader::Window;
  emit.rows = words.rows == "bottom-up" ? RowOrder::BottomUp : RowOrder::TopDown;
  emit.byteOrder = words.byteOrder == "be" ? ByteOrder::Big : ByteOrder::Little;
  emit.bytes = bytes;
  emit.name = std::move(name);
  return emit;
}

// Returns the exit code so that callers can return its result directly. The message goes in as an
// argument and not as the format, so a percent sign in a file name is printed as it is.
int UsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "quelvane-cli: %s\n%s", message.c_str(), usage);
  return kUsageError;
}

// What the convert command's options fill in, before they become a request.
struct ConvertArgs {
  ConvertRequest request;
  ImportArgs import;
  Words words;
  bool bytes = false;
  std::string name;
  size_t dither = static_cast<size_t>(kDefaultMode);  // position in kConversionModes
  std::string round = "truncate";
  bool serpentine = false;
};

// The conversion mode that --dither, --round and --serpentine name together, or a message
// saying which of them does not fit.
std::variant<DitherMode, std::string> ModeFrom(const ConvertArgs& args) {
  const ConversionModeInfo& named = kConversionModes[args.dither];
  // A keyword may already carry a flag, so keyword and option are joined by "or": `-d nearest` and
  // `-d none --round nearest` lead to the same mode, and giving both does no harm.
  const bool nearest = named.nearest || args.round == "nearest";
  const bool serpentine = named.serpentine || args.serpentine;
  if (const std::optional<DitherMode> mode = FindConversionMode(named.dither, nearest, serpentine)) return *mode;
  // No mode has this combination, and the message names the option that caused it. When the
  // keyword itself asks for nearest, as in `-d nearest --serpentine`, --round is not to blame and
  // the line below answers.
  if (nearest && !named.nearest) {
    return "--round nearest applies to --dither none only (the other dithers choose levels themselves)";
  }
  return "--serpentine applies to --dither floyd-steinberg only";
}

CLI::App* AddConvert(CLI::App& app, ConvertArgs& args) {
  // Only the window's five layouts have codes.
  const CLI::Validator formatNames = NameOrCode(
      kTargetLayouts, [](const TargetLayout& f) { return f.name; }, "layout", LayoutAliases(), kPixelFormats.size());
  // Every mode's keyword; only the window's three have codes.
  const CLI::Validator ditherNames = NameOrCode(
      kConversionModes, [](const ConversionModeInfo& m) { return m.keyword; }, "dither", {},
      kDitherModes.size());
  ConvertRequest& convert = args.request;
  Words& words = args.words;
  convert.jobs = std::max(1u, std::thread::hardware_concurrency());
  CLI::App* convertCmd = app.add_subcommand(
      "convert", "Convert pictures to 16-bit files, as the window's convert and save do.");
  convertCmd->footer(
      "With exactly two inputs and neither -o nor --out-dir, the second is the OUTPUT; it\n"
      "must end in the form's extension and must not be a picture the import reads.\n"
      "INPUT - is standard input, -o - standard output. Without --emit, an OUTPUT ending\n"
      "in .bmp, .raw, .bin or .h picks the form.\n"
      "An existing output file is replaced only once the new file is complete; devices, FIFOs\n"
      "and pipes are written in place. A link another user owns in a sticky shared folder\n"
      "such as /tmp is not followed.");
  convertCmd->add_option("INPUT", convert.inputs, "Picture files (JPEG, BMP, PNG, GIF, ...)")
      ->type_name("")
      ->required();
  CLI::Option* output = convertCmd->add_option("-o,--output", convert.output,
                                               "The output file, for one INPUT")
                                   ->type_name("OUTPUT")
                                   ->check(kNamesAFile);
  convertCmd->add_option("--out-dir", convert.outDir, "Write each INPUT to DIR/<stem>.<ext>")
      ->type_name("DIR")
      ->check(kNamesAFile)
      ->excludes(output);
  convertCmd->add_option("-f,--format", convert.format,
                         "Pixel layout, by name or alias (any case), or the window's five by code;\n"
                         "blue-first B5G6R5, X1B5G5R5, X4B4G4R4 and alpha A1R5G5B5, A4R4G4B4,\n"
                         "RGB565A8 (words, then an alpha byte a pixel), ARGB8565 (3 bytes a pixel)\n"
                         "write raw, C and LVGL forms, not the window's BMP file")
      ->type_name("NAME")
      ->transform(formatNames)
      ->default_str(std::string(kTargetLayouts[kDefaultLayout].name));
  convertCmd
      ->add_option("-d,--dither", args.dither,
                   "Dithering, by name or code: the window's none, ordered, diffusion (0..2);\n"
                   "ordered-exact and blue-noise, which keep exact colours and move a channel\n"
                   "by at most one level; floyd-steinberg, with signed errors to four neighbours;\n"
                   "stucki-luma, Stucki's twelve neighbours, serpentine, each pixel the colour\n"
                   "of least luminance error; nearest and floyd-steinberg-serpentine, as with\n"
                   "--round nearest, --serpentine")
      ->type_name("MODE")
      ->transform(ditherNames)
      ->default_str(std::string(ModeInfo(kDefaultMode).keyword));
  convertCmd
      ->add_option("--round", args.round,
                   "With --dither none: truncate keeps each channel's top bits, as the window\n"
                   "does; nearest takes the nearest level")
      ->type_name("RULE")
      ->transform(CLI::IsMember({"truncate", "nearest"}, CLI::ignore_case))
      ->capture_default_str();
  convertCmd->add_flag("--serpentine", args.serpentine,
                       "With --dither floyd-steinberg: every other row from right to left");
  convertCmd->add_option("-j,--jobs", convert.jobs, "Files converted at once")
      ->type_name("N")
      ->check(WholeNumber(1, 1024))
      ->default_str("the number of cores");
  convertCmd->add_option("--emit", words.emit,
                         "Output form: bmp (16-bit BMP), raw (pixel words only), c (C header, or\n"
                         "with --framework LVGL's C file), bin (LVGL's image file), arduino (words\n"
                         "in PROGMEM for TFT_eSPI, Adafruit GFX, LovyanGFX) or gba (words aligned\n"
                         "to 4 bytes); default: from OUTPUT's extension, else the preset's, else bmp")
      ->type_name("FORM")
      ->transform(CLI::IsMember({"bmp", "raw", "c", "bin", "arduino", "gba"}, CLI::ignore_case))
      ->capture_default_str();
  std::vector<std::string> presetNames;
  for (const Preset& p : kPresets) presetNames.emplace_back(p.name);
  convertCmd
      ->add_option("--preset", words.preset,
                   "Layout, byte order, form and framework for a target in one word (see\n"
                   "quelvane-cli presets); an option given beside it overrides it")
      ->type_name("NAME")
      ->transform(CLI::IsMember(presetNames, CLI::ignore_case));
  convertCmd
      ->add_option("--framework", words.framework,
                   "lvgl9 or lvgl8: --emit c writes LVGL's image descriptor and its data,\n"
                   "--emit bin LVGL's image file; the layout and byte order pick its colour format")
      ->type_name("NAME")
      ->transform(CLI::IsMember({"none", "lvgl8", "lvgl9"}, CLI::ignore_case))
      ->capture_default_str();
  convertCmd
      ->add_option("--compress", words.compress,
                   "LVGL 9's images: rle (LVGL's run lengths) or lz4 (LZ4 blocks)")
      ->type_name("METHOD")
      ->transform(CLI::IsMember({"none", "rle", "lz4"}, CLI::ignore_case))
      ->capture_default_str();
  convertCmd
      ->add_option("--bmp-header", words.bmpHeader,
                   "window: the window's 56-byte header, which our own 16-bit reader and\n"
                   "existing files rely on; compatible: a 40-byte header and three masks,\n"
                   "pixels at byte 66, which more readers take. Qt 6.4 reads the window form\n"
                   "for X1R5G5B5 only, the compatible form for all five layouts; Pillow 9.4\n"
                   "reads the window form for X1R5G5B5 only, the compatible form for X1R5G5B5\n"
                   "and R5G6B5 only")
      ->type_name("FORM")
      ->transform(CLI::IsMember({"window", "compatible"}, CLI::ignore_case))
      ->capture_default_str();
  convertCmd->add_option("--rows", words.rows, "raw, c: row order (bottom-up: the BMP's)")
      ->type_name("ORDER")
      ->transform(CLI::IsMember({"top-down", "bottom-up"}, CLI::ignore_case))
      ->capture_default_str();
  convertCmd
      ->add_option("--byte-order", words.byteOrder,
                   "raw, c: le or be (SPI panels want be); c words with be are byte-swapped")
      ->type_name("ORDER")
      ->transform(CLI::IsMember({"le", "be"}, CLI::ignore_case))
      ->capture_default_str();
  convertCmd->add_flag("--bytes", args.bytes, "c: uint8_t bytes instead of uint16_t words");
  convertCmd->add_option("--name", args.name,
                         "c: the array's name (default: from the file name); not reserved,\n"
                         "a keyword, main, or a name that clashes with <stdint.h>")
      ->type_name("NAME")
      ->check(CLI::Validator(
          [](const std::string& name) {
            const std::string problem = CNameProblem(name);
            return problem.empty() ? problem
                                   : "'" + PrintableName(name) +
                                         "' is not a C identifier a header may define: " + problem;
          },
          "IDENTIFIER"));
  AddImportOptions(*convertCmd, args.import);
  convertCmd
      ->add_option_function<std::string>(
          "--key-colour", [&convert](const std::string& text) { convert.key = ParseColour(text); },
          "Opaque layouts: pixels of alpha under half become exactly this colour's word,\n"
          "which no other pixel takes (it gets the nearest other word)")
      ->type_name("#RRGGBB")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return ParseColour(text) ? std::string() : "'" + PrintableName(text) + "' is not a colour #RRGGBB";
          },
          "#RRGGBB"));

  return convertCmd;
}

CLI::App* AddCompare(CLI::App& app, CompareRequest& compare, ImportArgs& import, Words& words) {
  CLI::App* compareCmd = app.add_subcommand(
      "compare",
      "Run every layout in every mode on a picture and compare them: the window's fifteen\n"
      "combinations of a layout and a dither first, then the further modes.");
  compareCmd->footer(
      "PSNR is against the 24-bit picture, with the 16-bit words widened back to 8 bits by\n"
      "repeating their top bits. Plain PSNR favours no dithering: dithering adds noise to\n"
      "hide banding, which the eye prefers and PSNR counts as error. The mean error (16-bit\n"
      "minus source) shows the bias of truncation; max is the largest channel difference.\n"
      "--butteraugli adds libjxl's perceptual distance over a region of at most 2 Mi pixels\n"
      "(BA max: the worst spot; BA 3-norm: the region as a whole; lower is better).\n"
      "--sheet draws that region of the picture and of every result into one PNG.");
  compareCmd->add_option("INPUT", compare.input, "A picture file, or - for standard input")->required();
  compareCmd->add_option("--repeat", compare.repeat, "Timed conversions after one warm-up")
      ->type_name("N")
      ->check(WholeNumber(1, 1000))
      ->capture_default_str();
  compareCmd->add_flag("--json", compare.json, "Print JSON for scripts");
  compareCmd->add_option("--save", compare.saveDir, "Also write the BMP files into DIR")
      ->type_name("DIR")
      ->check(kNamesAFile);
  CLI::Option* butteraugli = compareCmd->add_flag(
      "--butteraugli", compare.butteraugli,
      "Add the butteraugli distance (max and 3-norm) over the region");
  compareCmd
      ->add_option_function<std::string>(
          "--intensity-target",
          [&compare](const std::string& text) { compare.intensityTarget = *ParseIntensity(text); },
          "--butteraugli: how bright the screen shows white, in nits; 80 as libjxl's\n"
          "butteraugli tool (libjxl's C API alone takes 255, which finds more)")
      ->type_name("NITS")
      ->default_str(IntensityText(kButteraugliIntensityTarget))
      ->check(CLI::Validator(
          [](const std::string& text) {
            return ParseIntensity(text) ? std::string()
                                        : "'" + PrintableName(text) + "' is not a number of nits from " +
                                              IntensityText(kButteraugliLeastIntensity) + " to " +
                                              IntensityText(kButteraugliMostIntensity);
          },
          ""))
      ->needs(butteraugli);
  CLI::Option* sheet =
      compareCmd
          ->add_option("--sheet", compare.sheet, "Also draw the region of every result into a PNG")
          ->type_name("OUT.png")
          ->check(kNamesAFile);
  compareCmd
      ->add_option_function<std::string>(
          "--region",
          [&compare](const std::string& text) { compare.region = ParseRegion(text); },
          "What --butteraugli and --sheet cover: its top-left pixel X,Y (0,0 the\n"
          "picture's) and its W x H size; by default the whole picture up to 2 Mi\n"
          "pixels, else its centre of that size")
      ->type_name("X,Y,W,H")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return ParseRegion(text) ? std::string()
                                     : "'" + PrintableName(text) +
                                           "' is not X,Y,W,H (whole numbers; W and H above 0)";
          },
          ""));
  compareCmd->add_option("--zoom", compare.zoom, "--sheet: each pixel as N x N pixels")
      ->type_name("N")
      ->check(WholeNumber(1, 32))
      ->capture_default_str()
      ->needs(sheet);
  AddImportOptions(*compareCmd, import);
  compareCmd
      ->add_option("--emit", words.emit,
                   "Add each result's size in bytes as convert writes it in this form (bmp, raw,\n"
                   "c, bin, arduino, gba); - for a layout the form cannot hold")
      ->type_name("FORM")
      ->transform(CLI::IsMember({"bmp", "raw", "c", "bin", "arduino", "gba"}, CLI::ignore_case));
  std::vector<std::string> presetNames;
  for (const Preset& p : kPresets) presetNames.emplace_back(p.name);
  compareCmd->add_option("--preset", words.preset, "The same for a preset's form, byte order and framework")
      ->type_name("NAME")
      ->transform(CLI::IsMember(presetNames, CLI::ignore_case));
  compareCmd->add_option("--framework", words.framework, "With --emit c or bin: lvgl9 or lvgl8")
      ->type_name("NAME")
      ->transform(CLI::IsMember({"none", "lvgl8", "lvgl9"}, CLI::ignore_case));
  compareCmd->add_option("--compress", words.compress, "With LVGL 9: rle or lz4, whose sizes depend on the dither")
      ->type_name("METHOD")
      ->transform(CLI::IsMember({"none", "rle", "lz4"}, CLI::ignore_case));

  return compareCmd;
}

CLI::App* AddInfo(CLI::App& app, std::string& infoFile, int64_t& maxPixels) {
  CLI::App* infoCmd =
      app.add_subcommand("info", "Show what the tool sees in a file: BMP headers, sizes, readers.");
  infoCmd->add_option("FILE", infoFile, "Any file, or - for standard input")->required();
  // The picture import as convert runs it, so that info decodes nothing convert refuses.
  AddMaxPixelsOption(*infoCmd, maxPixels);
  return infoCmd;
}

CLI::App* AddPresets(CLI::App& app) {
  return app.add_subcommand("presets", "List the presets of convert --preset: what each sets and how its target shows it.");
}

// Each preset with the options it stands for, what takes its output and the call that draws it.
int RunPresets() {
  for (const Preset& p : kPresets) {
    std::string options = "-f " + std::string(p.layout) + " --byte-order " +
                          (p.byteOrder == ByteOrder::Big ? "be" : "le") + " --emit " + std::string(p.emit);
    if (p.framework == Framework::Lvgl9) options += " --framework lvgl9";
    if (p.framework == Framework::Lvgl8) options += " --framework lvgl8";
    std::printf("%s\n  sets:  %s\n  for:   %s\n  shows: %s\n", std::string(p.name).c_str(), options.c_str(),
                std::string(p.target).c_str(), std::string(p.call).c_str());
  }
  return 0;
}

// Why the second of two names must not be taken as the output, or "". The form of two plain
// names is easily typed for a list of pictures (photos/*.jpg), which must not end with one
// picture written over another.
std::string TwoNameProblem(const std::string& output, const std::string& form, bool lvgl) {
  const std::string hint = "; use -o OUTPUT for one output, or --out-dir DIR for several";
  if (FormOfExtension(output, lvgl).empty() || !FitsExtension(form, FormOfExtension(output, lvgl))) {
    return PrintableName(output) + ": the second of two names is the output, but it does not end in ." +
           (form == "c" || form == "arduino" || form == "gba" ? (lvgl ? "c" : "h") : form) + hint;
  }
  C24DIB picture;
  if (picture.LoadPictureFormFile(output)) {
    return PrintableName(output) + ": the second of two names is the output, but it is a picture" + hint;
  }
  return {};
}

// A preset's settings, each unless its option is given.
void ApplyPreset(const CLI::App& convertCmd, const Preset& preset, ConvertRequest& convert, Words& words) {
  if (convertCmd.count("--format") == 0) convert.format = *FindTargetLayout(preset.layout);
  if (convertCmd.count("--byte-order") == 0) words.byteOrder = preset.byteOrder == ByteOrder::Big ? "be" : "le";
  if (convertCmd.count("--emit") == 0) words.emit = std::string(preset.emit);
  if (convertCmd.count("--framework") == 0) {
    words.framework = preset.framework == Framework::Lvgl9 ? "lvgl9" : preset.framework == Framework::Lvgl8 ? "lvgl8" : "none";
  }
}

FrameworkOptions FrameworkFrom(const Words& words) {
  FrameworkOptions f;
  f.framework = words.framework == "lvgl9" ? Framework::Lvgl9 : words.framework == "lvgl8" ? Framework::Lvgl8 : Framework::None;
  f.compression = words.compress == "rle" ? LvglCompression::Rle : words.compress == "lz4" ? LvglCompression::Lz4
                                                                                           : LvglCompression::None;
  return f;
}

// The output form whose size compare adds: a preset's, or --emit's with --framework and
// --compress. Nothing when none of them is given; else the form, or why it is no form.
std::variant<std::optional<SizedForm>, std::string> SizedFrom(const CLI::App& compareCmd, Words words) {
  if (compareCmd.count("--emit") + compareCmd.count("--preset") + compareCmd.count("--framework") +
          compareCmd.count("--compress") == 0) {
    return std::optional<SizedForm>();
  }
  std::string label = "--emit " + words.emit;
  if (const std::optional<Preset> preset = FindPreset(words.preset)) {
    if (compareCmd.count("--emit") == 0) words.emit = std::string(preset->emit);
    words.byteOrder = preset->byteOrder == ByteOrder::Big ? "be" : "le";
    if (compareCmd.count("--framework") == 0) {
      words.framework = preset->framework == Framework::Lvgl9   ? "lvgl9"
                        : preset->framework == Framework::Lvgl8 ? "lvgl8"
                                                                : "none";
    }
    label = "--preset " + words.preset;
  }
  if (words.framework != "none") label += " --framework " + words.framework;
  if (words.compress != "none") label += " --compress " + words.compress;
  if (const std::string wrong = FrameworkProblem(words); !wrong.empty()) return wrong;
  return SizedForm{label, EmitFrom(words, false, "image"), FrameworkFrom(words)};
}

// Why the layout cannot be written as asked, or "".
std::string LayoutProblem(const ConvertRequest& convert, const Words& words) {
  const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(convert.format)];
  const std::string name(layout.name);
  if (convert.key && layout.HasAlpha()) {
    return "--key-colour needs an opaque layout; -f " + name + " keeps alpha itself";
  }
  if (words.emit == "bmp" && !layout.InWindow()) {
    return "-f " + name + " is not a layout of the window's BMP file; use --emit raw or c";
  }
  const FrameworkOptions framework = FrameworkFrom(words);
  if (const std::optional<LvglVersion> lvgl = LvglOf(framework.framework)) {
    const ByteOrder order = words.byteOrder == "be" ? ByteOrder::Big : ByteOrder::Little;
    return LvglProblem(*lvgl, convert.format, order, framework.compression, 1, 1);
  }
  if (words.emit != "raw" && layout.AlphaByte()) {
    return "-f " + name + " has 3 bytes a pixel, which a C array of words cannot hold; use --emit raw or LVGL";
  }
  return {};
}

// The checks across options that CLI11 cannot state, then the run.
int Convert(const CLI::App& convertCmd, ConvertArgs& args) {
  ConvertRequest& convert = args.request;
  Words& words = args.words;
  const bool twoNames = convert.output.empty() && convert.outDir.empty();
  if (twoNames) {
    if (convert.inputs.size() != 2) {
      return UsageError("convert needs -o OUTPUT or --out-dir DIR", kConvertUsage);
    }
    convert.output = convert.inputs.back();
    convert.inputs.pop_back();
  }
  if (!convert.output.empty() && convert.inputs.size() > 1) {
    return UsageError("-o takes one INPUT; use --out-dir DIR for several", kConvertUsage);
  }
  const std::variant<DitherMode, std::string> mode = ModeFrom(args);
  if (const std::string* wrong = std::get_if<std::string>(&mode)) return UsageError(*wrong, kConvertUsage);
  convert.mode = std::get<DitherMode>(mode);
  SetPicturePixelLimit(args.import.maxPixels);
  const auto stdinCount = std::count(convert.inputs.begin(), convert.inputs.end(), kStandardInput);
  if (stdinCount > 1) return UsageError("standard input (-) can be read only once", kConvertUsage);
  if (stdinCount == 1 && !convert.outDir.empty()) {
    return UsageError("standard input (-) has no name to make an output name from; use -o OUTPUT",
                      kConvertUsage);
  }
  if (!words.preset.empty()) ApplyPreset(convertCmd, *FindPreset(words.preset), convert, words);
  if (const std::string implied = FormOfExtension(convert.output, words.framework != "none"); !implied.empty()) {
    if (convertCmd.count("--emit") == 0 && !(FitsExtension(words.emit, implied) && !words.preset.empty())) {
      words.emit = implied;
    } else if (!FitsExtension(words.emit, implied)) {
      return UsageError("--emit " + words.emit + " does not match the output's extension " +
                            PrintableName(std::filesystem::path(convert.output).extension().string()),
                        kConvertUsage);
    }
  }
  if (const std::string wrong = MisplacedOption(convertCmd, words); !wrong.empty()) {
    return UsageError(wrong, kConvertUsage);
  }
  if (twoNames) {
    if (const std::string problem = TwoNameProblem(convert.output, words.emit, words.framework != "none");
        !problem.empty()) {
      return UsageError(problem, kConvertUsage);
    }
  }
  const bool text = words.emit == "c" || words.emit == "arduino" || words.emit == "gba";
  if (convert.output == kStandardOutput && !text && isatty(STDOUT_FILENO) == 1) {
    return UsageError("standard output is a terminal; redirect it, or name a file with -o",
                      kConvertUsage);
  }
  if (const std::string wrong = LayoutProblem(convert, words); !wrong.empty()) return UsageError(wrong, kConvertUsage);
  convert.emit = EmitFrom(words, args.bytes, args.name);
  convert.framework = FrameworkFrom(words);
  convert.background = args.import.background;
  return RunConvert(convert);
}

int Main(int argc, char** argv) {
  // Ctrl+C in a batch leaves no half-made output behind.
  RemoveTemporariesOnSignals();
  CLI::App app{"Reduces 24-bit pictures to 16-bit pixel layouts, as the Quelvane window does.",
               "quelvane-cli"};
  app.set_version_flag("--version", [] {
    return std::string("quelvane-cli " QUELVANE_VERSION "\nconversion kernels: ") +
           DefaultKernelName();
  });
  app.require_subcommand(0, 1);
  ConvertArgs convert;
  CompareRequest compare;
  ImportArgs compareImport;
  std::string infoFile;
  int64_t infoMaxPixels = kDefaultMaxPixels;
  CLI::App* convertCmd = AddConvert(app, convert);
  Words compareWords;
  CLI::App* compareCmd = AddCompare(app, compare, compareImport, compareWords);
  CLI::App* infoCmd = AddInfo(app, infoFile, infoMaxPixels);
  CLI::App* presetsCmd = AddPresets(app);
  bool quiet = false;
  for (CLI::App* command : {convertCmd, compareCmd, infoCmd}) {
    command->add_flag("-q,--quiet", quiet, "No warnings on stderr; failures are still reported");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    const char* usage = convertCmd->parsed()   ? kConvertUsage
                        : compareCmd->parsed() ? kCompareUsage
                        : infoCmd->parsed()    ? kInfoUsage
                                               : kMainUsage;
    // CLI11 quotes arguments as given; they may hold anything.
    return UsageError(PrintableName(e.what()), usage);
  }
  SetWarningsQuiet(quiet);
  if (presetsCmd->parsed()) return RunPresets();
  if (infoCmd->parsed()) {
    SetPicturePixelLimit(infoMaxPixels);
    return RunInfo(infoFile);
  }
  if (compareCmd->parsed()) {
    if (compare.region && !compare.butteraugli && compare.sheet.empty()) {
      return UsageError("--region applies to --butteraugli and --sheet", kCompareUsage);
    }
    // Elsewhere "-" is standard output, which here carries the table.
    if (compare.sheet == kStandardOutput) {
      return UsageError("--sheet needs a file: standard output carries the table", kCompareUsage);
    }
    compare.background = compareImport.background;
    auto sized = SizedFrom(*compareCmd, compareWords);
    if (const std::string* wrong = std::get_if<std::string>(&sized)) return UsageError(*wrong, kCompareUsage);
    compare.sized = std::get<std::optional<SizedForm>>(sized);
    SetPicturePixelLimit(compareImport.maxPixels);
    return RunCompare(compare);
  }
  if (convertCmd->parsed()) return Convert(*convertCmd, convert);
  return UsageError("a command is required", kMainUsage);
}

}  // namespace
}  // namespace quelvane

int main(int argc, char** argv) { return quelvane::Main(argc, argv); }
