#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace quandrel {

// A navy page with three text lines, one of them marked, under a magnifying glass.
QPixmap QuandrelIcon(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width / 36.0, height / 35.0);

    const QColor navy(0, 0, 128);
    p.setPen(QPen(navy, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 2, 22, 29), 2, 2);
    p.setPen(QPen(QColor(96, 96, 160), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 9), QPointF(21, 9));
    p.drawLine(QPointF(7, 15), QPointF(21, 15));
    p.drawLine(QPointF(7, 21), QPointF(16, 21));
    p.setPen(QPen(QColor(220, 120, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 15), QPointF(15, 15));

    p.setPen(QPen(navy, 2.5));
    p.setBrush(QColor(200, 220, 255, 160));
    p.drawEllipse(QPointF(22, 19), 7.5, 7.5);
    p.setPen(QPen(navy, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(27.5, 24.5), QPointF(33, 31));
    return pixmap;
}

}  // namespace quandrel
