// SPDX-License-Identifier: MIT
// One pane of the compare window: draws the original, a result, their difference or a heat map
// through the view mapping it shares with the other panes, so that zoom and pan stay in step.
// Wheel zooms at the cursor, a left-button drag pans, + - 0 1 zoom, fit and 1:1; Space flips
// between the pane's view and the original (A/B). Split, the pane shows the original left of a
// divider and its view right of it; dragging the divider moves it across the pane.
#pragma once

#include <optional>

#include <QPoint>
#include <QWidget>

#include "ui/pane_image.h"
#include "ui/view_mapping.h"

namespace quelvane {

class PaneView : public QWidget {
  Q_OBJECT

 public:
  PaneView(ViewMapping* mapping, QWidget* parent = nullptr);

  void SetLayers(PaneShows shows, const PaneLayers& layers);
  PaneShows Shows() const { return shows_; }
  // What the pane draws now: the original while flipped.
  PaneShows Drawn() const { return flipped_ ? PaneShows::Original : shows_; }
  const PaneLayers& Layers() const { return layers_; }
  bool Flipped() const { return flipped_; }
  void Flip();
  // Splits the pane at its middle, or ends the split.
  void SetSplit(bool split);
  // Where the divider stands, as a share of the pane's width, while split.
  std::optional<double> Split() const { return split_; }
  // The device column the divider stands at, while split.
  int DividerColumn() const;
  // The names written at the top of either side while split.
  void SetSplitCaptions(const QString& original, const QString& view);

  // The pane's size in device pixels, which the shared mapping's viewport follows.
  QSize DeviceSize() const;
  // Draws the pane as a paint event does, into an image of DeviceSize() at the pane's ratio.
  QImage DeviceImage() const;
  // Whether a pixel grid is drawn: from 8 x in the window's factors.
  bool GridShown() const;

 signals:
  // The picture pixel under the pointer, or nothing once it leaves the picture.
  void Hovered(std::optional<QPoint> pixel);
  void Resized();
  // What the pane draws changed: flipped, split, or its view.
  void DrawnChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointF DevicePoint(QPointF logical) const;
  void ReportHover(QPointF logical);
  void PaintLegend(QPainter& painter) const;
  void PaintDivider(QPainter& painter) const;
  bool NearDivider(QPointF logical) const;

  ViewMapping* mapping_;
  PaneShows shows_ = PaneShows::Original;
  PaneLayers layers_;
  bool flipped_ = false;
  std::optional<double> split_;     // the divider's share of the width, while split
  bool draggingDivider_ = false;
  QString originalCaption_;
  QString viewCaption_;
  std::optional<QPoint> dragFrom_;  // device pixels
  std::optional<QPointF> pointer_;  // logical, while over the pane
  int wheelDelta_ = 0;              // eighths of a degree not yet taken as a zoom step
};

}  // namespace quelvane
