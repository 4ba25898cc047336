// SPDX-License-Identifier: MIT
#include "cli/convert_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "cli/conversion_road.h"
#include "cli/file_checks.h"
#include "cli/memory_budget.h"
#include "cli/progress.h"
#include "cli/standard_input.h"
#include "convert/target_conversion.h"
#include "files/output_file.h"
#include "platform/messages.h"
#include "platform/picture.h"
#include "images/target_layouts.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;

struct Task {
  std::string input;
  std::string output;
  std::string refusal;  // why the task must not run, or empty
};

std::string OutputPath(const ConvertRequest& request, const std::string& input) {
  if (request.outDir.empty()) return request.output;
  const fs::path stem = fs::path(input).stem();
  // LVGL's image descriptor is a C source file of its own.
  const bool lvglC = LvglOf(request.framework.framework) && request.emit.form == EmitForm::C;
  return (fs::path(request.outDir) / stem).string() + "." +
         std::string(lvglC ? "c" : OutputExtension(request.emit.form));
}

// Files run in parallel, so an output that is also an input, or the output of another input,
// would make the result depend on which thread comes first: such tasks are refused up front.
// Standard input is read whole before anything is written, and standard output is no file,
// so neither can clash.
std::vector<Task> PlanTasks(const ConvertRequest& request) {
  std::map<FileId, std::string> inputs;
  for (const std::string& input : request.inputs) {
    if (input == kStandardInput) continue;
    if (const std::optional<FileId> id = IdOf(input)) inputs.emplace(*id, input);
  }
  std::map<std::string, std::string> claimed;  // output, as a save resolves it -> input
  std::vector<Task> tasks;
  for (const std::string& input : request.inputs) {
    Task task{input, OutputPath(request, input), {}};
    if (task.output == kStandardOutput) {
      tasks.push_back(std::move(task));
      continue;
    }
    std::string resolved;
    try {
      resolved = OutputTarget(task.output);
    } catch (const std::exception&) {
      // The save refuses it with the reason.
    }
    std::error_code ec;
    if (resolved.empty()) resolved = fs::absolute(task.output, ec).lexically_normal().string();
    const std::optional<FileId> id = IdOf(task.output);
    const auto replaced = id ? inputs.find(*id) : inputs.end();
    if (replaced != inputs.end()) {
      task.refusal = id == IdOf(input)
                         ? PrintableName(input) + ": the output is the input itself"
                         : PrintableName(input) + ": the output " + PrintableName(task.output) +
                               " would replace the input " + PrintableName(replaced->second);
    } else if (const auto [it, fresh] = claimed.emplace(resolved, input); !fresh) {
      task.refusal = PrintableName(input) + ": the output " + PrintableName(task.output) +
                     " is also the output of " + PrintableName(it->second);
    }
    tasks.push_back(std::move(task));
  }
  return tasks;
}

// An image more than its framework's header holds is refused before anything is written.
void CheckFramework(const Task& task, const ConvertRequest& request, int32_t width, int32_t height) {
  const std::optional<LvglVersion> lvgl = LvglOf(request.framework.framework);
  if (!lvgl) return;
  if (const std::string problem = LvglProblem(*lvgl, request.format, request.emit.byteOrder,
                                              request.framework.compression, width, height);
      !problem.empty()) {
    throw std::runtime_error(ShownInput(task.input) + ": " + problem);
  }
}

// The road for a layout beside the window's, or for a key colour: the picture with its alpha,
// converted by the target conversion. Alpha layouts take the colours as the file holds them;
// a key colour takes them laid over the background, as its edge pixels are shown.
void ConvertToLayout(const Task& task, const ConvertRequest& request) {
  const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(request.format)];
  C24DIB picture;
  std::vector<uint8_t> alpha;
  if (const std::string warning =
          LoadSourcePicture(task.input, picture, request.background, &alpha, layout.HasAlpha());
      !warning.empty()) {
    Warn(warning);
  }
  const int32_t w = picture.Width(), h = picture.Height();
  CheckFramework(task, request, w, h);
  C16DIB image;
  image.InitializeDib(w, h);
  image.Format(layout.twin);
  if (image.Pointer() == nullptr) throw std::runtime_error(ShownInput(task.input) + ": no memory for its 16-bit image");
  std::vector<uint8_t> alphaBytes(layout.AlphaByte() ? alpha.size() : 0);
  const TargetSource source{picture.Pointer(), picture.stride(), alpha.data(), w, w, h, request.key};
  const TargetDest dest{reinterpret_cast<uint16_t*>(image.Pointer()), image.stride(), alphaBytes.data(), w};
  if (!ConvertToTarget(source, request.format, request.mode, dest)) {
    throw std::runtime_error(ShownInput(task.input) + ": the conversion refused its layout");
  }
  EmitFor(image, request.format, static_cast<int32_t>(request.mode), task.output, request.emit, request.framework,
          alphaBytes);
}

// What a road holds beyond the window's, a pixel: the unpremultiplied copy of a picture with
// alpha (4 bytes) and the alpha (1), a 4-bit alpha's grey picture and its words (5), an alpha
// byte (1); LVGL's data and its compressed form (6).
int64_t ExtraBytesPerPixel(const ConvertRequest& request) {
  const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(request.format)];
  int64_t extra = layout.InWindow() && !request.key ? 0 : 5;
  if (layout.alpha == AlphaField::FourBits) extra += 5;
  if (layout.AlphaByte()) extra += 1;
  if (LvglOf(request.framework.framework)) extra += 6;
  return extra;
}

void ConvertOne(const Task& task, const ConvertRequest& request, MemoryBudget& budget) {
  const MemoryBudget::Share share = TakeShareFor(budget, task.input, ExtraBytesPerPixel(request));
  if (!kTargetLayouts[static_cast<size_t>(request.format)].InWindow() || request.key) {
    ConvertToLayout(task, request);
    return;
  }
  C24DIB picture;
  if (const std::string warning = LoadSourcePicture(task.input, picture, request.background);
      !warning.empty()) {
    Warn(warning);
  }
  CheckFramework(task, request, picture.Width(), picture.Height());
  C16DIB image;
  if (!ConvertPicture(picture, request.format, request.mode, image)) {
    throw std::runtime_error(ShownInput(task.input) + ": no memory for its 16-bit image");
  }
  EmitFor(image, request.format, static_cast<int32_t>(request.mode), task.output, request.emit, request.framework);
}

}  // namespace

int RunConvert(const ConvertRequest& request) {
  if (!request.outDir.empty()) {
    if (const std::string problem = FolderProblem(request.outDir); !problem.empty()) {
      std::fprintf(stderr, "quelvane-cli: %s\n", problem.c_str());
      return 1;
    }
  }
  const std::vector<Task> tasks = PlanTasks(request);
  // One clash refuses the whole batch, before the first file is written.
  size_t refused = 0;
  for (const Task& task : tasks) {
    if (task.refusal.empty()) continue;
    std::fprintf(stderr, "quelvane-cli: %s\n", task.refusal.c_str());
    ++refused;
  }
  if (refused > 0) {
    if (tasks.size() > 1) {
      std::fprintf(stderr, "quelvane-cli: %zu of %zu files refused; nothing written\n", refused,
                   tasks.size());
    }
    return 1;
  }
  Progress progress(tasks.size(), ::isatty(STDERR_FILENO) == 1);
  // Warnings are drawn above the progress line, as failures are.
  SetWarningSink([&progress](const std::string& line) { progress.Report(line); });
  MemoryBudget budget(DefaultMemoryBudget());
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  // After a signal the other jobs stop quietly: their temporary files are gone, and only the
  // signal, the process's end, is to be reported.
  auto work = [&] {
    for (size_t i; !EndingOnSignal() && (i = next++) < tasks.size();) {
      const Task& task = tasks[i];
      progress.Started(task.input);
      try {
        ConvertOne(task, request, budget);
      } catch (const std::bad_alloc&) {
        if (EndingOnSignal()) return;
        progress.Report(ShownInput(task.input) + ": out of memory");
        ++failed;
      } catch (const std::exception& e) {
        if (EndingOnSignal()) return;
        progress.Report(e.what());
        ++failed;
      }
      progress.Finished();
    }
  };
  {
    const size_t threads = std::min<size_t>(std::max(request.jobs, 1u), tasks.size());
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }
  // The signal's handler ends the process with the signal: nothing else is to be said.
  if (EndingOnSignal()) {
    for (;;) pause();
  }
  SetWarningSink({});
  progress.End();
  if (failed == 0) return 0;
  if (tasks.size() > 1) {
    std::fprintf(stderr, "quelvane-cli: %zu of %zu files failed\n", failed.load(), tasks.size());
  }
  return 1;
}

}  // namespace quelvane
