/*
 * Builds the reconnection window in code: a centred message, a progress bar from 0 to 100 and two
 * buttons that only set the public Reintentar and Cancelar flags for the waiting loop to read. The
 * buttons never clear those flags. The window stays on top and has no close button in its frame,
 * and an event filter swallows close requests as well.
 */
#include "ui/frmReconectar.h"

#include "ui/WindowHelpers.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace ocnp::ui {

namespace {

const char* const kCaption = "Intentando reconectar con el servidor";

// The operator leaves the wait through its two buttons only: closing the window from its frame would
// leave the loop waiting on a window nobody sees.
class IgnoreClose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            // Ignored and consumed, so the window neither closes nor passes the event on.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

frmReconectar::frmReconectar() : form_(std::make_unique<QWidget>()) {
    QWidget& w = *form_;
    w.setObjectName(QStringLiteral("frmReconectar"));
    w.setWindowTitle(QString::fromUtf8(kCaption));
    // CustomizeWindowHint with only the title hint leaves the frame without close, minimise or
    // maximise buttons.
    w.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);

    lblMensaje_ = new QLabel(QString::fromUtf8(kCaption), &w);
    lblMensaje_->setObjectName(QStringLiteral("lblMensaje"));
    lblMensaje_->setTextFormat(Qt::PlainText);
    lblMensaje_->setAlignment(Qt::AlignCenter);
    lblMensaje_->setWordWrap(true);
    lblMensaje_->setMinimumHeight(48);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(10);
    lblMensaje_->setFont(font);

    prgIntentos_ = new QProgressBar(&w);
    prgIntentos_->setObjectName(QStringLiteral("prgIntentos"));
    prgIntentos_->setRange(0, 100);
    prgIntentos_->setValue(0);
    prgIntentos_->setTextVisible(false);

    cmdReintentar_ = new QPushButton(QStringLiteral("Reintentar"), &w);
    cmdReintentar_->setObjectName(QStringLiteral("CmdReintentar"));
    cmdCancelar_ = new QPushButton(QStringLiteral("Cerrar Sistema"), &w);
    cmdCancelar_->setObjectName(QStringLiteral("cmdCancelar"));
    QObject::connect(cmdReintentar_, &QPushButton::clicked, &w, [this] { Reintentar = true; });
    QObject::connect(cmdCancelar_, &QPushButton::clicked, &w, [this] { Cancelar = true; });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdReintentar_);
    buttons->addWidget(cmdCancelar_);
    auto* layout = new QVBoxLayout(&w);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(lblMensaje_);
    layout->addWidget(prgIntentos_);
    layout->addLayout(buttons);
    // The width is fixed at 420 pixels; the height is what the layout needs, at least 160.
    w.setFixedSize(420, std::max(160, w.sizeHint().height()));

    // The filter has no parent, so closeGuard_ owns it rather than the form.
    closeGuard_ = std::make_unique<IgnoreClose>();
    w.installEventFilter(closeGuard_.get());

    // On load: centred, nothing pressed, no progress.
    Cancelar = false;
    prgIntentos_->setValue(0);
    centreOnScreen(w);
}

frmReconectar::~frmReconectar() {
    // The filter goes first so that the form's own destruction never sees a dangling filter.
    form_->removeEventFilter(closeGuard_.get());
}

void frmReconectar::show() {
    // Only the first show re-centres; later calls leave a window the operator moved where it is.
    const bool first = !form_->isVisible();
    form_->show();
    if (first) centreOnScreen(*form_); // again, now that the window's frame is known
    form_->raise();
    // repaint draws at once, so the window shows its content even before the waiting loop next
    // lets events through.
    form_->repaint();
}

void frmReconectar::setMessage(const std::string& text) {
    lblMensaje_->setText(displayText(text));
}

void frmReconectar::setProgress(int percent) {
    // Out-of-range values are clamped, so -5 shows 0 and 130 shows 100.
    prgIntentos_->setValue(std::clamp(percent, 0, 100));
}

void frmReconectar::setRetryEnabled(bool enabled) {
    cmdReintentar_->setEnabled(enabled);
}

} // namespace ocnp::ui
