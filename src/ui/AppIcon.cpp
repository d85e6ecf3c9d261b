/*
 * Draws the application icon in code and puts it on windows. iconPicture paints one square picture
 * of a given side, applicationIcon gathers five such pictures into one QIcon, and
 * AsignaIconoVentana sets that icon on a window, takes a file icon when the result is null, then
 * lets pending events run.
 */
#include "ui/AppIcon.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace ocnp::ui {

namespace {

// A blue tile with a white voucher: a sheet with a folded corner and three ruled lines.
QPixmap iconPicture(int size) {
    QPixmap pm(size, size);
    // The transparent fill lets the corners outside the rounded tile show through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(52, 120, 200));
    tile.setColorAt(1, QColor(22, 66, 130));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    // Inset by half a pixel so the antialiased edge stays inside; corner radius 18% of the side,
    // for size 32 that is 5.76.
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);

    // Sheet and fold scale with the side: for 32 the sheet starts at (8.32, 5.12), is 15.36 by
    // 21.76, and the fold cuts 4.48.
    const QRectF sheet(s * 0.26, s * 0.16, s * 0.48, s * 0.68);
    const double fold = s * 0.14;
    QPainterPath path;
    path.moveTo(sheet.topLeft());
    path.lineTo(sheet.right() - fold, sheet.top());
    path.lineTo(sheet.right(), sheet.top() + fold);
    path.lineTo(sheet.bottomRight());
    path.lineTo(sheet.bottomLeft());
    path.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.setBrush(QColor(180, 200, 225));
    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    p.drawPath(corner);

    // Line width s/20 with a floor of 1: 1 at size 16, 3.2 at 64.
    p.setPen(QPen(QColor(22, 66, 130), std::max(1.0, s / 20)));
    for (int i = 0; i < 3; ++i) {
        // The three lines sit at 42%, 60% and 78% of the sheet's height.
        const double y = sheet.top() + sheet.height() * (0.42 + i * 0.18);
        p.drawLine(QPointF(sheet.left() + s * 0.07, y), QPointF(sheet.right() - s * 0.07, y));
    }
    return pm;
}

} // namespace

QIcon applicationIcon() {
    QIcon icon;
    // Each size is painted on its own rather than scaled from one picture.
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(iconPicture(size));
    return icon;
}

void AsignaIconoVentana(QWidget& window) {
    window.setWindowIcon(applicationIcon());
    if (window.windowIcon().isNull()) window.setWindowIcon(QIcon(QStringLiteral("qordane.ico")));
    QCoreApplication::processEvents();
}

} // namespace ocnp::ui
