#include "ui/WindowHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ocnp::ui {

QString displayText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    window.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void keepAboveProgressDisplay(QWidget& window) {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

QString applicationTitle() {
    QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("ocnp") : title;
}

} // namespace ocnp::ui
