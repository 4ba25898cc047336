#include "ui/compare_worker.h"

#include <algorithm>
#include <chrono>

#include "ui/pane_image.h"

namespace quelvane {
namespace {

double MedianMs(const C24DIB& source, C16DIB& image, int32_t runs) {
  std::vector<double> ms;
  for (int32_t i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    image.CreateFrom24DIB(source);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const size_t mid = ms.size() / 2;
  return ms.size() % 2 == 1 ? ms[mid] : (ms[mid - 1] + ms[mid]) / 2;
}

}  // namespace

CompareWorker::CompareWorker(QObject* parent) : QThread(parent) {
  qRegisterMetaType<CompareResult>();
  qRegisterMetaType<std::shared_ptr<const C24DIB>>();
}

CompareWorker::~CompareWorker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  wait();
}

uint64_t CompareWorker::Convert(std::shared_ptr<const C24DIB> source) {
  Request request;
  request.source = std::move(source);
  return Submit(std::move(request));
}

uint64_t CompareWorker::Open(std::string path) {
  Request request;
  request.path = std::move(path);
  return Submit(std::move(request));
}

uint64_t CompareWorker::Submit(Request request) {
  uint64_t pass;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pass = request.pass = ++lastPass_;
    pending_ = std::move(request);
  }
  if (!isRunning()) start(QThread::LowPriority);
  wake_.notify_one();
  return pass;
}

void CompareWorker::Cancel() {
  const std::lock_guard<std::mutex> lock(mutex_);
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
      wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
      if (quit_) return;
      request = std::move(*pending_);
      pending_.reset();
    }
    Execute(request);
  }
}

void CompareWorker::Execute(Request request) {
  if (!request.path.empty()) {
    auto picture = std::make_shared<C24DIB>();
    if (!picture->LoadPictureFormFile(request.path) || picture->ImageSize() == 0) {
      emit OpenFailed(request.pass);
      emit PassFinished(request.pass, false);
      return;
    }
    request.source = std::move(picture);
    emit SourceReady(request.pass, request.source);
  }
  const std::vector<Combination> combinations = CompareCombinations();
  const int total = static_cast<int>(combinations.size());
  emit Progress(request.pass, 0, total);
  for (int i = 0; i < total; ++i) {
    if (Stopped(request.pass)) {
      emit PassFinished(request.pass, false);
      return;
    }
    const Combination c = combinations[i];
    auto image = std::make_shared<C16DIB>();
    image->InitializeDib(request.source->Width(), request.source->Height());
    image->Dither(c.dither);
    image->Format(c.format);
    CompareResult result;
    result.combination = c;
    // The first conversion leaves the words that are shown; the timed ones repeat it.
    if (image->ImageSize() != 0 && image->CreateFrom24DIB(*request.source)) {
      result.medianMs = MedianMs(*request.source, *image, kTimedRuns);
      result.error = MeasureError(*request.source, *image, c.Layout());
      result.thumbnail = Thumbnail(PaneShows::Result, {request.source.get(), image.get(),
                                                       &c.Layout(), nullptr},
                                   kThumbnailBox);
      result.image = std::move(image);
    }
    emit ResultReady(request.pass, i, result);
    emit Progress(request.pass, i + 1, total);
  }
  emit PassFinished(request.pass, true);
}

}  // namespace quelvane
