#pragma once
// Qt's own texts (context menus "Deshacer/Copiar/Pegar", standard buttons, the calendar) in Spanish,
// whatever the workstation's language: the program speaks Spanish to its users.
#include <QString>

#include <memory>

class QTranslator;

namespace ocnp::ui {

// Qt's Spanish translation, from the "translations" folder beside the executable first (a portable
// copy, the Windows build), else from Qt's own translations folder. Null when neither has it.
// `loadedFrom` receives the folder it was read from.
std::unique_ptr<QTranslator> qtSpanishTranslator(const QString& executableFolder, QString* loadedFrom = nullptr);

// Installs it in the application for the rest of the run; false when there is none to install.
bool installQtSpanish();

} // namespace ocnp::ui
