#pragma once
// The look and feel: the operator's font and colour style applied to a window, control by control.
// The settings and palettes are in access/LookSettings.h.
#include "access/LookSettings.h"

#include <QString>

class QWidget;

namespace ocnp::ui {

// The suite's control kinds as this toolkit's widgets: QPushButton CommandButton, QLabel Label,
// QLineEdit / QTextEdit / QPlainTextEdit TextBox, QCheckBox CheckBox, QRadioButton OptionButton,
// QComboBox ComboBox, QListView (and QListWidget) ListBox, QTabWidget SSTab, QTreeView ListView,
// QTableView MSFlexGrid, QGroupBox Frame. Empty for any other widget.
QString controlKind(const QWidget& widget);

// Reads the settings of this workstation user on the database of the main connection `db` and styles
// the window. Plano also gives text boxes, combo boxes and buttons the flat look; Estilo 0 or more
// replaces the "Styles" setting, -1 keeps it. Never fails: a step that cannot be applied is skipped.
void AplicarEstilo(const data::DB_Dll& db, QWidget& Ventana, bool Plano, int Estilo);
// The same with settings already read.
void applyLook(QWidget& Ventana, bool Plano, const access::LookSettings& settings);

} // namespace ocnp::ui
