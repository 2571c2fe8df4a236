/*
 * Paints the dialog's album pictures by hand with QPainter onto transparent 32 x 32 pixmaps. Both
 * pictures start from Blank and use DrawPhoto for the small glued photos; AlbumNodeIcon puts the
 * two into one QIcon, one per mode. Every call paints new pixmaps.
 */
#include "import/dialog/album_images.h"

#include <QPainter>
#include <QRadialGradient>

namespace snaphook {
namespace {

QPixmap Blank() {
  QPixmap pixmap(kAlbumImageSize, kAlbumImageSize);
  // A new QPixmap's content is undefined, so it is filled transparent and only the painted pixels
  // show.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A small landscape photo glued on a page or cover.
void DrawPhoto(QPainter& painter, const QRect& frame) {
  painter.setPen(QColor(90, 90, 90));
  painter.setBrush(QColor(250, 250, 245));
  painter.drawRect(frame);
  // A 2-pixel border inside the frame: frame (12, 9) of 12 x 10 gives a picture at (14, 11) of 8 x
  // 6.
  const QRect picture = frame.adjusted(2, 2, -2, -2);
  painter.fillRect(picture, QColor(120, 180, 230));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(70, 150, 70));
  // A green hill from the bottom corners up to an apex at the horizontal middle, 2 pixels below
  // the top: for that picture, (18, 13).
  painter.drawPolygon(
      QPolygon({picture.bottomLeft(), QPoint(picture.left() + picture.width() / 2, picture.top() + 2),
                picture.bottomRight()}));
  painter.setBrush(QColor(255, 220, 60));
  // A sun of radius 1 near the picture's top-right corner.
  painter.drawEllipse(QPoint(picture.right() - 2, picture.top() + 2), 1, 1);
}

}  // namespace

QPixmap ClosedAlbumImage() {
  QPixmap pixmap = Blank();
  QPainter painter(&pixmap);
  // Cover with a darker spine on the left.
  painter.setPen(QColor(80, 40, 20));
  painter.setBrush(QColor(150, 75, 40));
  painter.drawRect(QRect(5, 3, 22, 26));
  painter.fillRect(QRect(6, 4, 4, 25), QColor(110, 55, 25));
  painter.setPen(QColor(200, 160, 90));
  // Lines at y = 7, 13, 19 and 25 make four bands across the spine.
  for (int y = 7; y <= 25; y += 6) painter.drawLine(6, y, 9, y);
  DrawPhoto(painter, QRect(12, 9, 12, 10));
  return pixmap;
}

QPixmap OpenAlbumImage() {
  QPixmap pixmap = Blank();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centred at (16, 16) with radius 16, the glow fills the whole image, fading from alpha 200 at
  // the middle to 0 at the rim.
  QRadialGradient glow(QPointF(16, 16), 16);
  glow.setColorAt(0.0, QColor(60, 220, 60, 200));
  glow.setColorAt(0.7, QColor(60, 220, 60, 90));
  glow.setColorAt(1.0, QColor(60, 220, 60, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(QRectF(0, 0, 32, 32));
  // Antialiasing is switched off again so the cover and pages keep hard pixel edges.
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Two pages spread open on the cover.
  painter.setPen(QColor(80, 40, 20));
  painter.setBrush(QColor(150, 75, 40));
  painter.drawRect(QRect(2, 7, 28, 19));
  painter.setPen(QColor(150, 150, 150));
  painter.setBrush(QColor(255, 255, 250));
  painter.drawRect(QRect(3, 8, 12, 16));
  painter.drawRect(QRect(16, 8, 12, 16));
  DrawPhoto(painter, QRect(5, 11, 8, 7));
  DrawPhoto(painter, QRect(18, 13, 8, 7));
  return pixmap;
}

QIcon AlbumNodeIcon() {
  QIcon icon;
  icon.addPixmap(ClosedAlbumImage(), QIcon::Normal);
  icon.addPixmap(OpenAlbumImage(), QIcon::Selected);
  return icon;
}

}  // namespace snaphook
