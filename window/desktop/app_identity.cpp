#include "app_identity.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <cmath>
#include <initializer_list>

namespace zirvo {
namespace {

// A line through points, width wide, with round ends and round corners, as
// one shape to fill: a band along each segment and a disc at each point.
// Filled, it is what a round-capped, round-joined pen strokes, without the
// stroker's arcs and their trigonometry.
QPainterPath RoundLine(std::initializer_list<QPointF> points, double width) {
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    const double radius = width / 2;
    const QPointF* previous = nullptr;
    for (const QPointF& point : points) {
        if (previous != nullptr) {
            const QPointF along = point - *previous;
            const double length = std::sqrt(QPointF::dotProduct(along, along));
            const QPointF side(-along.y() / length * radius, along.x() / length * radius);
            // Wound the way the discs are, so that the bands and discs add up.
            shape.addPolygon(QPolygonF{*previous + side, *previous - side, point - side,
                                       point + side, *previous + side});
            shape.closeSubpath();
        }
        shape.addEllipse(point, radius, radius);
        previous = &point;
    }
    return shape;
}

}  // namespace

QIcon ApplicationIcon() {
    // The emblem of icons/zirvo.svg, drawn in code: no image plugin to load
    // and nothing to decode at start, and sharp at every size.
    const QPainterPath up = RoundLine({{18, 27}, {32, 13}, {46, 27}}, 7);
    const QPainterPath down = RoundLine({{18, 37}, {32, 51}, {46, 37}}, 7);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);  // the picture's own 64-unit grid
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x25, 0x63, 0xa8));
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        painter.setBrush(Qt::white);
        painter.drawPath(up);
        painter.drawPath(down);
        painter.setBrush(QColor(0xff, 0xc9, 0x33));
        painter.drawEllipse(QPointF(32, 32), 5.5, 5.5);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

}  // namespace zirvo
