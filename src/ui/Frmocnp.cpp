#include "ui/Frmocnp.h"

#include "ui/AppIcon.h"
#include "ui/WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QStatusBar>
#include <QToolBar>

namespace ocnp::ui {

Frmocnp::Frmocnp(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Frmocnp"));
    setWindowTitle(QStringLiteral("Visor de Comprobantes"));
    setWindowIcon(applicationIcon());
    resize(1000, 640);

    auto* toolbar = addToolBar(QStringLiteral("Comprobantes"));
    toolbar->setObjectName(QStringLiteral("tbComprobantes"));
    toolbar->setMovable(false);
    cmdConsulta_ = toolbar->addAction(QStringLiteral("Consulta"));
    cmdConsulta_->setObjectName(QStringLiteral("cmdConsulta"));
    cmdConsulta_->setEnabled(false);
    cmdSalir_ = toolbar->addAction(QStringLiteral("Salir"));
    cmdSalir_->setObjectName(QStringLiteral("cmdSalir"));
    connect(cmdConsulta_, &QAction::triggered, this, [this] {
        if (onConsulta) onConsulta();
    });
    connect(cmdSalir_, &QAction::triggered, this, [this] { close(); });

    // The voucher viewer takes this place.
    auto* viewer = new QWidget(this);
    viewer->setObjectName(QStringLiteral("viewerArea"));
    setCentralWidget(viewer);

    qApp->installEventFilter(this);
}

void Frmocnp::load() {
    AsignaIconoVentana(*this);
    setWindowTitle(QStringLiteral("Visor de Comprobantes"));
}

void Frmocnp::setExportError(const std::string& description) {
    statusBar()->showMessage(displayText(description));
}

Frmocnp::~Frmocnp() {
    if (qApp) qApp->removeEventFilter(this);
}

bool Frmocnp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    if (key->key() == Qt::Key_Escape) {
        cmdSalir_->trigger();
        return true;
    }
    if (key->key() == Qt::Key_F5 && cmdConsulta_->isEnabled()) {
        cmdConsulta_->trigger();
        return true;
    }
    return false;
}

void Frmocnp::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        if (onUnload) onUnload();
    }
    event->accept();
}

} // namespace ocnp::ui
