// SPDX-License-Identifier: MIT
// The compare window's worker thread: converts the picture in every combination, times each
// conversion and measures its error, and measures the butteraugli distance of every result over
// a region in the background meanwhile, handing each figure back by a queued signal as it comes. A new request
// replaces the one in progress; Cancel stops it between two steps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QMetaType>
#include <QRect>
#include <QThread>

#include "metrics/butteraugli.h"
#include "metrics/butteraugli_queue.h"
#include "metrics/error_stats.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "ui/compare_combinations.h"
#include "ui/pane_image.h"

namespace quelvane {

struct CompareResult {
  Combination combination{};
  bool converted = false;  // false: no memory for the 16-bit image
  std::shared_ptr<const C16DIB> image;  // the words, which the window keeps as long as it likes
  double medianMs = 0;  // of kTimedRuns conversions after the one that made `image`
  ErrorStats error;
  QImage thumbnail;
};

// The butteraugli figures of one result over `region`, with the distance of each pixel there.
// The worker keeps no 16-bit image for it once its figures are in: Measure and Fetch convert
// again, which takes milliseconds where butteraugli takes seconds, so that memory does not grow
// with the number of combinations.
struct CompareDistance {
  PictureRegion region;
  double max = 0;
  double pnorm3 = 0;
  std::shared_ptr<const HeatMap> heat;
  QString error;  // empty when the figures hold
};

class CompareWorker : public QThread {
  Q_OBJECT

 public:
  static constexpr int32_t kTimedRuns = 5;
  // The working memory butteraugli's tiles take at once: with the picture, the images the
  // window keeps and its heat maps, a photograph's comparison stays within 1.5 GiB.
  static constexpr int64_t kButteraugliMemory = int64_t{832} << 20;
  static constexpr QSize kThumbnailBox{64, 40};

  explicit CompareWorker(QObject* parent = nullptr);
  // Stops the work in progress and waits for the thread.
  ~CompareWorker() override;

  // Converts `source` in every combination of CompareCombinations(), then measures the results
  // over DefaultButteraugliRegion, dropping whatever was in progress. Returns the number of the
  // pass that the signals name.
  uint64_t Convert(std::shared_ptr<const C24DIB> source);
  // Imports the picture file `path` (in the platform's 8-bit encoding), then as Convert.
  uint64_t Open(std::string path);
  // Measures the results of the last conversions over `region`.
  uint64_t Measure(PictureRegion region);
  // Converts combination `index` of the last picture again and hands it to ImageReady, between
  // two steps of the pass in progress, which goes on.
  void Fetch(int index);
  // Lets go of the picture and the results the worker keeps for Measure.
  void Release();
  // How bright, in nits, butteraugli takes the screen's white to be, for the passes requested
  // from now on (kButteraugliIntensityTarget until set).
  void SetIntensityTarget(double nits);
  // Stops the pass in progress after its present step; its results so far stay delivered.
  void Cancel();

 signals:
  // The picture a pass converts, once imported.
  void SourceReady(quint64 pass, std::shared_ptr<const quelvane::C24DIB> source);
  // The file of an Open could not be imported, for `reason`; the pass ends there.
  void OpenFailed(quint64 pass, const QString& reason);
  // The file of an Open decoded only in part, for `reason`; the pass goes on with what decoded.
  void OpenedInPart(quint64 pass, const QString& reason);
  void ResultReady(quint64 pass, int index, const quelvane::CompareResult& result);
  // The region a pass measures and the intensity target it measures at, before its first
  // distance.
  void MeasureStarted(quint64 pass, const quelvane::PictureRegion& region, double intensityTarget);
  void DistanceReady(quint64 pass, int index, const quelvane::CompareDistance& distance);
  // A Fetch answered; `pass` is the pass that converted the picture.
  void ImageReady(quint64 pass, int index, std::shared_ptr<const quelvane::C16DIB> image);
  void Progress(quint64 pass, int done, int total);
  // Every step of the pass is done (complete) or it was cancelled or replaced.
  void PassFinished(quint64 pass, bool complete);

 protected:
  void run() override;

 private:
  struct Request {
    uint64_t pass = 0;
    bool convert = false;
    std::shared_ptr<const C24DIB> source;
    std::string path;  // imported into `source` first when not empty
    bool measure = false;
    std::optional<PictureRegion> region;  // nothing: the default region of the picture
    double intensityTarget = kButteraugliIntensityTarget;
  };

  // A newer request waits, the pass was cancelled, or the worker is going away.
  bool Stopped(uint64_t pass);
  void Execute(Request request);
  // How far a pass has come, for its Progress signals.
  struct Tally {
    uint64_t pass;
    int converted;
    int measured;
    int count;  // combinations
    int total;  // steps of the pass
  };
  // Converts every combination when the request asks to, handing each result to `queue` for
  // its figures when there is one. False when the pass stopped before its end.
  bool RunAll(const Request& request, ButteraugliQueue* queue, Tally& tally);
  // One more conversion (or figure) done.
  void Count(Tally& tally, bool converted);
  // The combination converted from source_, or nothing when there was no memory for it.
  std::shared_ptr<C16DIB> ConvertOne(const Combination& c) const;
  void ServeFetches();
  uint64_t Submit(Request request);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> pending_;
  uint64_t lastPass_ = 0;
  uint64_t cancelled_ = 0;
  double intensityTarget_ = kButteraugliIntensityTarget;
  bool quit_ = false;
  std::vector<int> fetches_;
  // The picture Measure and Fetch work on, and the pass that converted it: only the worker
  // thread touches them.
  std::shared_ptr<const C24DIB> source_;
  uint64_t sourcePass_ = 0;
};

}  // namespace quelvane

Q_DECLARE_METATYPE(quelvane::CompareResult)
Q_DECLARE_METATYPE(std::shared_ptr<const quelvane::C24DIB>)
Q_DECLARE_METATYPE(quelvane::CompareDistance)
Q_DECLARE_METATYPE(quelvane::PictureRegion)
Q_DECLARE_METATYPE(std::shared_ptr<const quelvane::C16DIB>)
