/*
 * Converts text between UTF-8 std::string and QString, and places top-level windows within the
 * available area of their screen. The placing helpers fall back to the primary screen and do
 * nothing when there is no screen.
 */
#include "ui/WindowHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace ocnp::ui {

QString displayText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // CR LF is replaced before lone CR; otherwise each CR LF would become two line breaks.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

std::string toUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Before the window shows, its frame geometry may lack the frame, so the larger of the two
    // sizes is centred.
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    window.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void fitIntoScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame is known once the window shows; before that, room for a title bar
    // and a border.
    const QRect inner = window.geometry(), outer = window.frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    if (!window.isVisible() || frame.isNull()) {
        const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
        frame = QMargins(4, title + 4, 4, 4);
    }
    // Example: an 800×600 area with a 30-pixel title bar and the 4-pixel guess leaves 792×562 for
    // the window itself.
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    // The minimum size wins over the room, so a window that cannot shrink enough may still
    // overflow.
    window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    const QSize framed = window.size().grownBy(frame);
    // Offsets are kept at zero or more, so an oversized window keeps its top-left corner, with its
    // title bar, inside the area.
    window.move(area.x() + std::max(0, (area.width() - framed.width()) / 2),
                area.y() + std::max(0, (area.height() - framed.height()) / 2));
}

void keepAboveProgressDisplay(QWidget& window) {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

QString applicationTitle() {
    QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("ocnp") : title;
}

} // namespace ocnp::ui
