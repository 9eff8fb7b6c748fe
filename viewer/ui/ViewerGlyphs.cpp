#include "viewer/ui/ViewerGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"

namespace ViewerGlyphs {

namespace {

ui::Image draw(base::Size size, const std::function<void(QPainter&)>& paint) {
    ui::ImageRenderer renderer(size);
    return renderer
        .image([&](ui::GraphicsContext& context) {
            QPainter& painter = context.painter();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            paint(painter);
        })
        .withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
}

QPainterPath bolt() {
    QPainterPath path;
    path.moveTo(9, 1);
    path.lineTo(3, 10);
    path.lineTo(7.5, 10);
    path.lineTo(6, 17);
    path.lineTo(13, 7);
    path.lineTo(8.5, 7);
    path.closeSubpath();
    return path;
}

}  // namespace

ui::Image named(const std::string& name) {
    ui::Image image = ui::Image::named(name);
    if (!image.isNull()) return image.withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
    if (name == "FlashOnButton")
        return draw({16, 18}, [](QPainter& p) { p.drawPath(bolt()); });
    if (name == "FlashOffButton")
        return draw({16, 18}, [](QPainter& p) {
            p.drawPath(bolt());
            p.setPen(QPen(Qt::white, 1.6));
            p.drawLine(QPointF(2, 2), QPointF(14, 16));
        });
    if (name == "LivePhotoBadge")
        return draw({18, 18}, [](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1.4));
            p.drawEllipse(QPointF(9, 9), 7.5, 7.5);
            p.drawEllipse(QPointF(9, 9), 4.5, 4.5);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(9, 9), 2, 2);
        });
    if (name == "LocationBadge")
        return draw({14, 18}, [](QPainter& p) {
            QPainterPath pin;
            pin.addEllipse(QPointF(7, 6.5), 5.5, 5.5);
            QPainterPath tip;
            tip.moveTo(2.2, 8.5);
            tip.lineTo(7, 17);
            tip.lineTo(11.8, 8.5);
            tip.closeSubpath();
            p.drawPath(pin.united(tip));
            p.setBrush(Qt::black);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.drawEllipse(QPointF(7, 6.5), 2.2, 2.2);
        });
    if (name == "AdjustmentsButton")
        return draw({22, 22}, [](QPainter& p) {
            for (int i = 0; i < 3; ++i) {
                double y = 5 + i * 6;
                p.drawRect(QRectF(2, y - 0.75, 18, 1.5));
                p.drawEllipse(QPointF(6 + i * 5, y), 2.5, 2.5);
            }
        });
    return image;
}

}  // namespace ViewerGlyphs
