#pragma once
// The application's icon, drawn in code so that no picture file has to travel with the program.
#include <QIcon>

class QWidget;

namespace ocnp::ui {

QIcon applicationIcon();

// Gives a window the application icon; the picture file "qordane.ico" in the current folder stands in
// when the icon cannot be made.
void AsignaIconoVentana(QWidget& window);

} // namespace ocnp::ui
