#pragma once
// The waiting window shown while the data layer tries to reach the server again. It is not modal: the
// waiting loop keeps running and lets window events through, so its two buttons can be pressed.
#include "base/ReconnectView.h"

#include <memory>

class QLabel;
class QObject;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ocnp::ui {

class frmReconectar : public ReconnectView {
public:
    frmReconectar();
    ~frmReconectar() override;

    void show() override;
    void setMessage(const std::string& text) override;
    void setProgress(int percent) override;
    void setRetryEnabled(bool enabled) override;

    QWidget* form() const { return form_.get(); }
    QLabel* lblMensaje() const { return lblMensaje_; }
    QProgressBar* prgIntentos() const { return prgIntentos_; }
    QPushButton* CmdReintentar() const { return cmdReintentar_; }
    QPushButton* cmdCancelar() const { return cmdCancelar_; }

private:
    std::unique_ptr<QWidget> form_;
    std::unique_ptr<QObject> closeGuard_;
    QLabel* lblMensaje_ = nullptr;
    QProgressBar* prgIntentos_ = nullptr;
    QPushButton* cmdReintentar_ = nullptr;
    QPushButton* cmdCancelar_ = nullptr;
};

} // namespace ocnp::ui
