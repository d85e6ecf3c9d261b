#pragma once
// The main window, "Visor de Comprobantes". For now it carries the keys it handles itself (Esc leaves,
// F5 runs Consulta while Consulta is enabled) and a place for the viewer.
#include <QMainWindow>

#include <functional>
#include <string>

class QAction;

namespace ocnp::ui {

class Frmocnp : public QMainWindow {
    Q_OBJECT

public:
    explicit Frmocnp(QWidget* parent = nullptr);
    ~Frmocnp() override;

    // The exit routine, run once when the window unloads (Esc, "Salir" or closing it).
    std::function<void()> onUnload;
    // What "Consulta" does; it runs only while cmdConsulta is enabled.
    std::function<void()> onConsulta;

    // The window's own part of the load: the application icon and the caption.
    void load();
    // The export stopped on this error; the window stays open and says so in its status line.
    void setExportError(const std::string& description);

    QAction* cmdConsulta() const { return cmdConsulta_; }
    QAction* cmdSalir() const { return cmdSalir_; }

protected:
    // Sees the keys of every control of this window before the control does.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* cmdConsulta_ = nullptr;
    QAction* cmdSalir_ = nullptr;
    bool unloaded_ = false;
};

} // namespace ocnp::ui
