/*
 * Paints the icon with vector shapes on a 64-unit grid scaled to the size asked for, and collects
 * several such drawings in one QIcon.
 */
#include "monitor_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace monitor {

QImage monitorIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in units of a 64 by 64 square. At size 16 the factor is 0.25, so the
    // 3.2-unit pen is 0.8 pixel wide.
    p.scale(size / 64.0, size / 64.0);

    // The scale's platform and foot.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x45, 0x4f, 0x5a));
    p.drawRoundedRect(QRectF(8, 52, 48, 7), 2, 2);
    // Reaches one unit into both the platform and the display, so no gap shows between them.
    p.drawRect(QRectF(29, 44, 6, 9));
    // The display.
    p.setBrush(QColor(0x1b, 0x26, 0x33));
    p.drawRoundedRect(QRectF(4, 5, 56, 40), 6, 6);
    p.setBrush(QColor(0xf4, 0xf7, 0xfb));
    p.drawRoundedRect(QRectF(8, 9, 48, 32), 3, 3);
    // A load put on: the weight rises, overshoots and settles.
    QPainterPath curve;
    curve.moveTo(11, 35);
    curve.lineTo(20, 35);
    curve.cubicTo(24, 35, 25, 13, 30, 14);
    curve.cubicTo(34, 15, 34, 20, 38, 18);
    curve.lineTo(53, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
    // The stretch in motion, in the curve's second colour.
    QPainterPath motion;
    // Drawn after the whole curve, so it covers the rise up to the peak at (30, 14).
    motion.moveTo(22, 33);
    motion.cubicTo(24, 30, 25, 13, 30, 14);
    p.setPen(QPen(QColor(0xe0, 0x7b, 0x00), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(motion);
    return image;
}

QIcon monitorIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(monitorIconImage(size)));
    return icon;
}

}  // namespace monitor
