/*
 * Builds a dialog with an icon, a word-wrapped plain-text message and an "Aceptar" button that
 * accepts it. On its first show it takes Titulo and mensaje, sizes itself and centres on screen.
 * Once shown, it queues a timed wait that keeps events flowing and hides the window after Espera
 * seconds. loaded_ limits the load to one run, and waiting_ keeps a second wait from starting.
 */
#include "ui/FrmMsgBox.h"

#include "base/Clock.h"
#include "ui/WindowHelpers.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace ocnp::ui {

FrmMsgBox::FrmMsgBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMsgBox"));
    setWindowTitle(QStringLiteral("Aviso al operador"));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1(0)"));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    image->setAlignment(Qt::AlignTop);

    lblMensaje_ = new QLabel(QStringLiteral("Atencion!"), this);
    lblMensaje_->setObjectName(QStringLiteral("LblMensaje"));
    lblMensaje_->setTextFormat(Qt::PlainText);
    lblMensaje_->setWordWrap(true);
    lblMensaje_->setMinimumWidth(twips(4800));
    lblMensaje_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* line1 = new QFrame(this);
    line1->setObjectName(QStringLiteral("Line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);

    cmdAceptar_ = new QPushButton(QStringLiteral("&Aceptar"), this);
    cmdAceptar_->setObjectName(QStringLiteral("CmdAceptar"));
    cmdAceptar_->setDefault(true);
    // "Aceptar" unloads the window; a wait still running then ends without hiding anything.
    connect(cmdAceptar_, &QPushButton::clicked, this, [this] { accept(); });

    auto* top = new QHBoxLayout;
    top->addWidget(image);
    top->addSpacing(8);
    top->addWidget(lblMensaje_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdAceptar_);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top, 1);
    page->addWidget(line1);
    page->addLayout(bottom);
}

void FrmMsgBox::ActualizarLeyenda() {
    setWindowTitle(QString::fromStdString(Titulo));
    lblMensaje_->setText(displayText(mensaje));
    // repaint paints the new text at once, so a caller busy in its own loop still shows it.
    lblMensaje_->repaint();
}

void FrmMsgBox::Form_Load() {
    setWindowTitle(QString::fromStdString(Titulo));
    lblMensaje_->setText(displayText(mensaje));
    // The size is fitted to the text before centring, so the centre is computed from the final
    // size.
    adjustSize();
    centreOnScreen(*this);
}

void FrmMsgBox::showEvent(QShowEvent* event) {
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
    QDialog::showEvent(event);
    // The zero timer starts the wait after the show has finished. Spontaneous shows, such as a
    // restore by the window system, start none.
    if (!event->spontaneous()) QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void FrmMsgBox::Form_Activate() {
    // For example, Espera 5 sets end to now plus 5000 ms.
    if (Espera <= 0 || waiting_ || !isVisible()) return;
    waiting_ = true;
    // Measured on the monotonic clock: a wait that crosses midnight ends on time too.
    Clock& c = clock();
    const int64_t end = c.monotonicMs() + int64_t(Espera) * 1000;
    // self turns null if the dialog is deleted while processEvents runs, so it is checked before
    // any member is touched.
    QPointer<FrmMsgBox> self(this);
    while (c.monotonicMs() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Closed, accepted or destroyed meanwhile: the wait ends and hides nothing.
        if (!self) return;
        if (!isVisible()) {
            waiting_ = false;
            return;
        }
        c.sleepMs(10);
    }
    waiting_ = false;
    hide();
}

} // namespace ocnp::ui
