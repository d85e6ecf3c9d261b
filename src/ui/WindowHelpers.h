#pragma once
// Small helpers shared by the windows: text conversion, twips, placing windows.
#include <QString>

#include <string>

class QWidget;

namespace ocnp::ui {

// UTF-8 text for display: CR LF and lone CR become line breaks.
QString displayText(const std::string& text);
std::string toUtf8(const QString& text);

// The suite's forms are laid out in twips; 15 twips make a pixel at 96 dpi.
constexpr int twips(int t) {
    return (t + 7) / 15;
}

// Moves a top-level window to the centre of the screen it is on (or the primary screen).
void centreOnScreen(QWidget& window);

// Shrinks a top-level window, frame included, to the screen's available area (a small screen, 800×600,
// sees every control) and centres it there.
void fitIntoScreen(QWidget& window);

// Dialogs that must not fall behind the always-on-top progress display.
void keepAboveProgressDisplay(QWidget& window);

// The application's title: what the suite shows when a message has no title of its own.
QString applicationTitle();

} // namespace ocnp::ui
