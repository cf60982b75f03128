/*
 * Paints the message dialog's pictures and button glyphs as vectors at the requested size. The
 * drawing functions work in a 100 x 100 box and set their own pens and brushes; Paint makes a
 * transparent pixmap, maps that box inside a margin and calls one of them. The public functions
 * choose the side, the margin and the drawing.
 */
#include "shell/gui/message_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace orv {
namespace {

constexpr QColor kRed(0xE0, 0x20, 0x20);
constexpr QColor kOrange(0xEA, 0x75, 0x00);
constexpr QColor kBlue(0x00, 0x71, 0xE1);
constexpr QColor kLightBlue(0x25, 0x9D, 0xF5);
constexpr QColor kGreen(0x00, 0x80, 0x00);
constexpr QColor kGrey(0x70, 0x70, 0x70);

// Draws in a 100 x 100 box.
void DrawDisc(QPainter& p, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(4, 4, 92, 92));
}

QPen WhitePen(double width) {
  return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The pixel size is in units of the 100 box, since the painter's scale applies to text too; the
// box centres the glyph.
void DrawGlyphText(QPainter& p, const QString& text, const QRectF& box, double pixelSize) {
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(static_cast<int>(pixelSize));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, text);
}

void DrawHourglass(QPainter& p, const QColor& colour) {
  p.setPen(QPen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(22, 8), QPointF(78, 8));
  p.drawLine(QPointF(22, 92), QPointF(78, 92));
  // One closed outline, clockwise from the top left. The curves meet at a neck from x 46 to 54,
  // halfway down at y 50.
  QPainterPath glass;
  glass.moveTo(28, 10);
  glass.lineTo(72, 10);
  glass.cubicTo(72, 38, 54, 42, 54, 50);
  glass.cubicTo(54, 58, 72, 62, 72, 90);
  glass.lineTo(28, 90);
  glass.cubicTo(28, 62, 46, 58, 46, 50);
  glass.cubicTo(46, 42, 28, 38, 28, 10);
  p.drawPath(glass);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The sand: a triangle pointing down in the upper half and a heap in the lower one.
  p.drawPolygon(QPolygonF({QPointF(36, 24), QPointF(64, 24), QPointF(50, 44)}));
  p.drawPolygon(QPolygonF({QPointF(50, 66), QPointF(66, 86), QPointF(34, 86)}));
}

void Draw(QPainter& p, MessagePicture picture) {
  switch (picture) {
    case MessagePicture::Error:
      DrawDisc(p, kRed);
      // DrawDisc leaves the painter without a pen, so the strokes need a new one.
      p.setPen(WhitePen(11));
      p.drawLine(QPointF(32, 32), QPointF(68, 68));
      p.drawLine(QPointF(68, 32), QPointF(32, 68));
      break;
    case MessagePicture::Warning: {
      // The outline has the fill's colour and is 8 wide, so it rounds the corners and adds 4 units
      // on each side: the base runs from about 2 to 98.
      p.setPen(QPen(kOrange, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(kOrange);
      p.drawPolygon(QPolygonF({QPointF(50, 8), QPointF(94, 88), QPointF(6, 88)}));
      // This box is centred at y 57 instead of 50, which puts the mark in the wider part of the
      // triangle.
      DrawGlyphText(p, "!", QRectF(0, 24, 100, 66), 58);
      break;
    }
    case MessagePicture::Information:
      DrawDisc(p, kBlue);
      DrawGlyphText(p, "i", QRectF(0, 0, 100, 100), 64);
      break;
    case MessagePicture::Waiting:
      DrawHourglass(p, kBlue);
      break;
    case MessagePicture::Attention:
      DrawDisc(p, kOrange);
      DrawGlyphText(p, "?", QRectF(0, 0, 100, 100), 64);
      break;
    case MessagePicture::Success:
      DrawDisc(p, kGreen);
      p.setPen(WhitePen(11));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(28, 52), QPointF(44, 68), QPointF(72, 34)}));
      break;
    case MessagePicture::Key: {
      p.setPen(QPen(kGrey, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(10, 30, 40, 40));
      p.drawLine(QPointF(50, 50), QPointF(92, 50));
      p.drawLine(QPointF(80, 50), QPointF(80, 66));
      p.drawLine(QPointF(68, 50), QPointF(68, 62));
      break;
    }
    case MessagePicture::Input:
      p.setPen(QPen(kLightBlue, 6));
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(6, 30, 88, 40), 8, 8);
      p.setPen(QPen(kLightBlue, 6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(22, 40), QPointF(22, 60));
      p.setPen(QPen(kLightBlue, 5, Qt::DotLine, Qt::RoundCap));
      p.drawLine(QPointF(34, 58), QPointF(78, 58));
      break;
  }
}

QPixmap Paint(int side, double margin, const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The margin is in pixels, taken off both sides before scaling. It must come before the scale in
  // the painter, or it would be scaled as well.
  const double scale = (side - 2 * margin) / 100.0;
  p.translate(margin, margin);
  p.scale(scale, scale);
  draw(p);
  return pixmap;
}

}  // namespace

QPixmap MessagePicturePixmap(MessagePicture picture, int side) {
  // For a side of 150 the margin is 27 and the scale 0.96, so the drawing covers 96 pixels in the
  // middle.
  return Paint(side, side * 0.18, [picture](QPainter& p) { Draw(p, picture); });
}

QIcon WaitGlyph() {
  return QIcon(Paint(32, 2, [](QPainter& p) { DrawHourglass(p, kBlue); }));
}

QIcon DetailsGlyph(bool shown) {
  return QIcon(Paint(24, 3, [shown](QPainter& p) {
    p.setPen(QPen(kGrey, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // y grows downwards, so a middle point at 32 between ends at 70 points up. At side 24 and
    // margin 3 the scale is 0.18, and the thick pen of 14 comes out about 2.5 pixels wide.
    if (shown)
      p.drawPolyline(QPolygonF({QPointF(15, 70), QPointF(50, 32), QPointF(85, 70)}));
    else
      p.drawPolyline(QPolygonF({QPointF(15, 32), QPointF(50, 70), QPointF(85, 32)}));
  }));
}

}  // namespace orv
