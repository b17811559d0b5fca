// Icon drawing with QPainter: a coloured rounded tile with a white symbol for each selection mode.
#include "icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "renderer.h"

namespace hxdemo {

namespace {

// With the margin of 2 the tile covers 60 x 60 of the 64 pixels, leaving a transparent rim.
void Tile(QPainter& painter, const IconDesign& design) {
  const double s = kIconSize, r = 12.0, m = 2.0;
  QPainterPath tile;
  tile.addRoundedRect(QRectF(m, m, s - 2 * m, s - 2 * m), r, r);
  painter.fillPath(tile, QColor(design.red, design.green, design.blue));
}

// Round caps reach half the width past each end point, 3 pixels for a width of 6.
QPen Stroke(double width) {
  QPen pen(Qt::white, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Edge mode: a polyline with its vertices.
void EdgesSymbol(QPainter& painter) {
  // Symbol coordinates are fixed pixels of a 64-pixel icon; unlike the tile, they do not follow
  // kIconSize.
  const QPointF pts[3] = {{16, 44}, {30, 22}, {48, 36}};
  painter.setPen(Stroke(4.0));
  painter.drawPolyline(pts, 3);
  // Without this the 4-pixel pen would also outline the dots and grow their radius from 4.5 to
  // 6.5.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  for (const QPointF& p : pts) painter.drawEllipse(p, 4.5, 4.5);
}

// Face mode: a face seen at an angle.
void FacesSymbol(QPainter& painter) {
  const QPointF face[4] = {{14, 42}, {26, 20}, {50, 20}, {38, 42}};
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPolygon(face, 4);
}

// Clear the selection: a cross.
void CrossSymbol(QPainter& painter) {
  painter.setPen(Stroke(6.0));
  painter.drawLine(QPointF(20, 20), QPointF(44, 44));
  painter.drawLine(QPointF(44, 20), QPointF(20, 44));
}

// Done: a check mark.
void CheckSymbol(QPainter& painter) {
  const QPointF mark[3] = {{17, 33}, {28, 44}, {47, 21}};
  painter.setPen(Stroke(6.0));
  painter.drawPolyline(mark, 3);
}

using Symbol = void (*)(QPainter&);
// Matched to Icons() by index, so both lists must keep the same order.
constexpr Symbol kSymbols[] = {EdgesSymbol, FacesSymbol, CrossSymbol, CheckSymbol};

}  // namespace

const std::vector<IconDesign>& Icons() {
  static const std::vector<IconDesign> icons = {
      {"edges.png", 40, 96, 200},
      {"faces.png", 30, 150, 90},
      {"clear.png", 215, 120, 30},
      {"done.png", 190, 45, 60},
  };
  return icons;
}

bool WriteIcons(const std::string& folder, std::string& error) {
  const std::vector<IconDesign>& icons = Icons();
  for (std::size_t i = 0; i < icons.size(); ++i) {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tile leaves the rim and corners uncovered.
    image.fill(Qt::transparent);
    {
      // The inner scope ends the painter before WritePng reads the image.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, true);
      Tile(painter, icons[i]);
      kSymbols[i % (sizeof kSymbols / sizeof kSymbols[0])](painter);
    }
    // Stops at the first failure; icons written before it stay in the folder.
    if (!WritePng(image, folder + "/" + icons[i].file, error)) return false;
  }
  return true;
}

}  // namespace hxdemo
