// SPDX-License-Identifier: MIT
#include "ui/compare_worker.h"

#include <algorithm>
#include <chrono>

#include <QFile>

#include "ui/open_report.h"
#include "ui/pane_image.h"

namespace quelvane {
namespace {

// `runs` must be at least 1, as an empty list has no middle. With 5 runs mid is 2, the third
// shortest time; with 4 it is the mean of the second and third.
double MedianMs(const C24DIB& source, DitherMode mode, C16DIB& image, int32_t runs) {
  std::vector<double> ms;
  for (int32_t i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    image.CreateFrom24DIB(source, mode);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const size_t mid = ms.size() / 2;
  return ms.size() % 2 == 1 ? ms[mid] : (ms[mid - 1] + ms[mid]) / 2;
}

CompareDistance Distance(const ButteraugliFigures& figures) {
  CompareDistance distance;
  distance.region = figures.region;
  distance.max = figures.max;
  distance.pnorm3 = figures.pnorm3;
  distance.error = QString::fromStdString(figures.error);
  if (figures.error.empty()) {
    const PictureRegion& r = figures.region;
    distance.heat = std::make_shared<HeatMap>(QRect(r.x, r.y, r.width, r.height), figures.distanceMap);
  }
  return distance;
}

}  // namespace

CompareWorker::CompareWorker(QObject* parent) : QThread(parent) {
  // Queued signals store copies of their arguments until the receiving thread takes them, so Qt
  // has to know these types.
  qRegisterMetaType<CompareResult>();
  qRegisterMetaType<std::shared_ptr<const C24DIB>>();
  qRegisterMetaType<CompareDistance>();
  qRegisterMetaType<PictureRegion>();
  qRegisterMetaType<std::shared_ptr<const C16DIB>>();
}

CompareWorker::~CompareWorker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  // run uses the members, so they may not be destroyed before it has returned. The step in
  // progress is finished first.
  wait();
}

uint64_t CompareWorker::Convert(std::shared_ptr<const C24DIB> source) {
  Request request;
  request.convert = request.measure = true;
  request.source = std::move(source);
  return Submit(std::move(request));
}

uint64_t CompareWorker::Open(std::string path) {
  Request request;
  request.convert = request.measure = true;
  request.path = std::move(path);
  return Submit(std::move(request));
}

uint64_t CompareWorker::Measure(PictureRegion region) {
  Request request;
  request.measure = true;
  request.region = region;
  return Submit(std::move(request));
}

// A request with neither flag set. Going through Submit, it also replaces the pass in progress,
// and source_ is dropped on the thread that uses it.
void CompareWorker::Release() { Submit({}); }

void CompareWorker::SetIntensityTarget(double nits) {
  const std::lock_guard<std::mutex> lock(mutex_);
  intensityTarget_ = nits;
}

void CompareWorker::Fetch(int index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    fetches_.push_back(index);
  }
  if (!isRunning()) start(QThread::LowPriority);
  wake_.notify_one();
}

void CompareWorker::ServeFetches() {
  std::vector<int> indices;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock, converted without it, so Fetch never waits for a conversion. An
    // index asked for twice is answered twice.
    indices.swap(fetches_);
  }
  // With no picture held, the indices just taken are dropped without a signal.
  if (!source_) return;
  const std::vector<Combination> combinations = CompareCombinations();
  for (const int index : indices) {
    if (index < 0 || index >= static_cast<int>(combinations.size())) continue;
    if (std::shared_ptr<C16DIB> image = ConvertOne(combinations[index])) {
      emit ImageReady(sourcePass_, index, std::move(image));
    }
  }
}

// Callers must have source_ set, as it is dereferenced here untested.
std::shared_ptr<C16DIB> CompareWorker::ConvertOne(const Combination& c) const {
  auto image = std::make_shared<C16DIB>();
  image->InitializeDib(source_->Width(), source_->Height());
  // The window's road for its own combinations, so the words are what it would show.
  if (c.InMainWindowLists()) image->Dither(static_cast<int32_t>(c.mode));
  image->Format(c.format);
  if (image->ImageSize() == 0 || !image->CreateFrom24DIB(*source_, c.mode)) return nullptr;
  return image;
}

uint64_t CompareWorker::Submit(Request request) {
  uint64_t pass;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pass = request.pass = ++lastPass_;
    request.intensityTarget = intensityTarget_;
    pending_ = std::move(request);
  }
  if (!isRunning()) start(QThread::LowPriority);
  wake_.notify_one();
  return pass;
}

void CompareWorker::Cancel() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Marks every pass numbered so far: after Cancel at pass 7, passes up to 7 stop and pass 8 runs.
  cancelled_ = lastPass_;
}

bool CompareWorker::Stopped(uint64_t pass) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return quit_ || pending_.has_value() || cancelled_ >= pass;
}

void CompareWorker::run() {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || pending_.has_value() || !fetches_.empty(); });
      if (quit_) return;
      if (!pending_) {
        // ServeFetches locks mutex_ itself, and a std::mutex may not be locked twice by one
        // thread.
        lock.unlock();
        ServeFetches();
        continue;
      }
      request = std::move(*pending_);
      // An optional that was moved from still has a value; without the reset Stopped would end
      // this pass at its first test.
      pending_.reset();
    }
    Execute(request);
  }
}

void CompareWorker::Execute(Request request) {
  if (!request.convert && !request.measure) {
    source_.reset();
    return;
  }
  if (!request.path.empty()) {
    auto picture = std::make_shared<C24DIB>();
    DecodeReport report;
    const QString path = QFile::decodeName(QByteArray::fromStdString(request.path));
    if (!picture->LoadPictureFormFile(request.path, report) ||
        report.status == DecodeReport::Status::Failed || picture->ImageSize() == 0) {
      emit OpenFailed(request.pass,
                      OpenFailureReason(path, report, ReportLanguage::Translated));
      emit PassFinished(request.pass, false);
      return;
    }
    if (report.status == DecodeReport::Status::Partial) {
      emit OpenedInPart(request.pass, PartialPictureReason(report, ReportLanguage::Translated));
    }
    request.source = std::move(picture);
    emit SourceReady(request.pass, request.source);
  }
  const int count = static_cast<int>(CompareCombinations().size());
  Tally tally{request.pass, request.convert ? 0 : count, 0, count,
              (request.convert ? count : 0) + (request.measure ? count : 0)};
  emit Progress(request.pass, 0, tally.total);
  if (request.convert) {
    source_ = request.source;
    sourcePass_ = request.pass;
  }
  if (!source_) {
    emit PassFinished(request.pass, true);
    return;
  }
  // Each result's butteraugli figures are measured in the background while the next
  // combinations are converted and timed; a pass that only measures converts again.
  std::optional<ButteraugliQueue> queue;
  if (request.measure) {
    const PictureRegion region = request.region ? *request.region
                                                : DefaultButteraugliRegion(source_->Width(), source_->Height());
    emit MeasureStarted(request.pass, region, request.intensityTarget);
    ButteraugliOptions options;
    options.distanceMap = true;
    options.intensityTarget = request.intensityTarget;
    options.memoryBytes = kButteraugliMemory;
    queue.emplace(*source_, region, options);
  }
  const bool complete = RunAll(request, queue ? &*queue : nullptr, tally);
  emit PassFinished(request.pass, complete);
}

void CompareWorker::Count(Tally& tally, bool converted) {
  ++(converted ? tally.converted : tally.measured);
  // The figures that come in while the conversions go on are counted once they are done, so
  // that the window tells the two stages apart.
  if (tally.converted < tally.count) {
    if (converted) emit Progress(tally.pass, tally.converted, tally.total);
    return;
  }
  // The step where the last conversion is done, then the figures already in.
  if (converted && tally.total > tally.count) emit Progress(tally.pass, tally.count, tally.total);
  emit Progress(tally.pass, tally.total - tally.count + tally.measured, tally.total);
}

bool CompareWorker::RunAll(const Request& request, ButteraugliQueue* queue, Tally& tally) {
  const std::vector<Combination> combinations = CompareCombinations();
  // Keeps the picture the queue measures on, whatever a later request makes of source_.
  const std::shared_ptr<const C24DIB> source = source_;
  for (size_t i = 0; i < combinations.size(); ++i) {
    ServeFetches();
    if (Stopped(request.pass)) return false;
    const Combination c = combinations[i];
    const int index = static_cast<int>(i);
    std::shared_ptr<C16DIB> image = ConvertOne(c);
    if (request.convert) {
      CompareResult result;
      result.combination = c;
      // The first conversion leaves the words that are shown; the timed ones repeat it.
      if (image) {
        result.converted = true;
        result.medianMs = MedianMs(*source, c.mode, *image, kTimedRuns);
        result.error = MeasureError(*source, *image, c.Layout());
        result.thumbnail =
            Thumbnail(PaneShows::Result, {source.get(), image.get(), &c.Layout(), nullptr},
                      kThumbnailBox);
        result.image = image;
      }
      emit ResultReady(request.pass, index, result);
      Count(tally, true);
    }
    if (!queue) continue;
    if (!image) {
      Count(tally, false);
      continue;
    }
    queue->Add(image, c.Layout(), [this, &tally, index](ButteraugliFigures& figures) {
      emit DistanceReady(tally.pass, index, Distance(figures));
      Count(tally, false);
    });
  }
  if (!queue) return true;
  // The last figures, one at a time, so that Cancel and a new request still take effect
  // between two of them.
  while (queue->Waiting() > 0) {
    ServeFetches();
    if (Stopped(request.pass)) return false;
    queue->FinishOldest();
  }
  return true;
}

}  // namespace quelvane
