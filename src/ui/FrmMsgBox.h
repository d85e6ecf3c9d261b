#pragma once
// The operator message window "Aviso al operador": a title and a message that wait for "Aceptar" or,
// with a waiting time, hide themselves once it has passed. The caller sets Titulo, mensaje and Espera
// before showing it and may change the text of a visible window with ActualizarLeyenda.
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

namespace ocnp::ui {

class FrmMsgBox : public QDialog {
    Q_OBJECT

public:
    explicit FrmMsgBox(QWidget* parent = nullptr);

    std::string Titulo;
    std::string mensaje;
    int16_t Espera = 0; // seconds; 0 or less: no automatic hiding

    // Caption := Titulo, message := mensaje, painted at once.
    void ActualizarLeyenda();

    QLabel* LblMensaje() const { return lblMensaje_; }
    QPushButton* CmdAceptar() const { return cmdAceptar_; }
    // True while the timed wait runs.
    bool waiting() const { return waiting_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();

    QLabel* lblMensaje_ = nullptr;
    QPushButton* cmdAceptar_ = nullptr;
    bool loaded_ = false;
    bool waiting_ = false;
};

} // namespace ocnp::ui
