#pragma once
// What an operator does with the mouse and the keyboard, as events through the application (so that
// focus moves as it does on a desktop: a click gives a box the focus, Tab walks the tab order).
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

// The window system's entry for mouse events that Qt's own test library uses (exported by Qt GUI).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace ocnp::ui::testing {

// A left click (press and release) at `at`, by default the widget's middle, as the window system hands
// it to the application (so that the click also gives the focus, as a real one does).
inline void clickAt(QWidget& w, QPoint at = QPoint(-1, -1)) {
    if (at == QPoint(-1, -1)) at = w.rect().center();
    QWidget* top = w.window();
    QWindow* window = top->windowHandle();
    if (!window) return;
    const QPointF local = QPointF(w.mapTo(top, at));
    const QPointF global = QPointF(w.mapToGlobal(at));
    static int timestamp = 0;
    timestamp += 1000; // far apart: never a double click
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp + 10);
}

// A key pressed and released on the widget that has the focus (or on `to`).
inline void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
                     QWidget* to = nullptr) {
    QWidget* target = to ? to : QApplication::focusWidget();
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Types the text, one key a character, into whatever has the focus.
inline void typeText(const QString& text) {
    for (QChar c : text) {
        const QChar upper = c.toUpper();
        const int key = upper.unicode() < 0x80 ? int(upper.unicode()) : int(Qt::Key_unknown);
        pressKey(key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

} // namespace ocnp::ui::testing

namespace ocnp::ui::testing {

// The colour drawn at `at` of a widget, as the operator sees it.
inline QColor drawnAt(QWidget& w, QPoint at) {
    return w.grab().toImage().pixelColor(at);
}

inline bool nearColour(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace ocnp::ui::testing
