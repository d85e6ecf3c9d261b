#include "ui/Lbf_CtrlDisplay.h"

#include "ui/WindowHelpers.h"

#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace ocnp::ui {

namespace {

// Design sizes of the window, in twips.
constexpr int kClientWidth = 7845, kClientHeight = 2790;
constexpr int kLineLeft = 0, kLineWidth = 7815, kLineHeight = 290;
constexpr int kLineTops[3] = {120, 480, 840};
constexpr int kImageLeft = 3480, kImageTop = 1320, kImageWidth = 1095, kImageHeight = 975;
constexpr int kCancelLeft = 3120, kCancelTop = 2400, kCancelWidth = 1695, kCancelHeight = 375;
constexpr double kOpacity = 200.0 / 255.0;

const char* const kRunningCaption = "&Cancelar";
const char* const kAbortedCaption = "Abortado";

// Picture `number` (1..12) of the animation: twelve spokes, the bright one moving one step a picture,
// with a fading tail behind it.
QPixmap spinnerPicture(int number, QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double outer = std::min(size.width(), size.height()) / 2.0 - 4;
    const double inner = outer * 0.45;
    const double thick = std::max(3.0, outer * 0.16);
    for (int spoke = 0; spoke < Lbf_CtrlDisplay::kFrames; ++spoke) {
        // Distance behind the bright spoke, 0 = the bright one.
        const int behind = (number - 1 - spoke + Lbf_CtrlDisplay::kFrames) % Lbf_CtrlDisplay::kFrames;
        const int alpha = std::max(40, 255 - behind * 30);
        QColor colour(32, 84, 160, alpha);
        QPen pen(colour, thick, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double angle = spoke * 2 * std::numbers::pi / Lbf_CtrlDisplay::kFrames - std::numbers::pi / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(centre + dir * inner, centre + dir * outer);
    }
    return pm;
}

// The window itself. Closing it from its title bar (or with the window manager's close key) is the
// operator's Cancelar: the work hears it at its next update and closes the window itself. Work that
// cannot be cancelled keeps its window until it ends, so that no job ever runs on unseen. For the same
// reason it never stays minimized (window managers offer the button whatever the window asks).
class DisplayForm : public QFrame {
public:
    explicit DisplayForm(QPushButton*& cancel) : cancel_(cancel) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (cancel_ && !cancel_->isHidden()) cancel_->click();
    }
    void changeEvent(QEvent* event) override {
        QFrame::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
        // Once the window system has finished minimizing it: back as it was, in front.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible()) return; // closed meanwhile
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            raise();
        });
    }

private:
    QPushButton*& cancel_;
};

} // namespace

Lbf_CtrlDisplay::Lbf_CtrlDisplay() : form_(std::make_unique<DisplayForm>(cancel_)) {
    auto& w = static_cast<QFrame&>(*form_);
    // Without a frame of its own the white window would have no edge against a white desktop.
    w.setFrameShape(QFrame::Box);
    w.setLineWidth(1);
    w.setObjectName(QStringLiteral("Lbf_CtrlDisplay"));
    w.setWindowTitle(QStringLiteral("Procesando Datos"));
    // A title bar of its own, so that its title ("Cargando", ...) shows; no close button: the work
    // ends through Cancelar.
    // It shows what the program is doing and leaves the keyboard where the operator was working: keys
    // pressed meanwhile (arrows in a list) go on reaching that window. Cancelar takes the mouse; from
    // the keyboard, Escape in the main window cancels the work under way.
    w.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::WindowDoesNotAcceptFocus);
    w.setAttribute(Qt::WA_ShowWithoutActivating);
    w.setFixedSize(twips(kClientWidth), twips(kClientHeight));
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(160, 160, 160));
    w.setPalette(pal);
    w.setAutoFillBackground(true);

    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setBold(true);
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(&w);
        label->setObjectName(QStringLiteral("LblCtrol(%1)").arg(i));
        label->setGeometry(twips(kLineLeft), twips(kLineTops[i]), twips(kLineWidth), twips(kLineHeight));
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setFont(bold);
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, Qt::black); // the frame's grey is for the edge only
        label->setPalette(text);
        lines_[i] = label;
    }

    const QSize imageSize(twips(kImageWidth), twips(kImageHeight));
    for (int n = 1; n <= kFrames; ++n)
        pictures_.push_back(spinnerPicture(n, imageSize));
    image_ = new QLabel(&w);
    image_->setObjectName(QStringLiteral("Image1"));
    image_->setGeometry(QRect(QPoint(twips(kImageLeft), twips(kImageTop)), imageSize));
    image_->setPixmap(pictures_.front());

    cancel_ = new QPushButton(QString::fromUtf8(kRunningCaption), &w);
    cancel_->setObjectName(QStringLiteral("CmdDisplayCancelar"));
    cancel_->setGeometry(twips(kCancelLeft), twips(kCancelTop), twips(kCancelWidth), twips(kCancelHeight));
    QObject::connect(cancel_, &QPushButton::clicked, &w,
                     [this] { cancel_->setText(QString::fromUtf8(kAbortedCaption)); });

    timer_ = new QTimer(&w);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kFrameIntervalMs);
    QObject::connect(timer_, &QTimer::timeout, &w, [this] { nextFrame(); });

    w.setWindowOpacity(kOpacity);
    centreOnScreen(w);
}

Lbf_CtrlDisplay::~Lbf_CtrlDisplay() = default;

void Lbf_CtrlDisplay::setCaption(const std::string& caption) {
    form_->setWindowTitle(displayText(caption));
}

void Lbf_CtrlDisplay::setCancelVisible(bool visible) {
    cancel_->setVisible(visible);
}

void Lbf_CtrlDisplay::show() {
    centreOnScreen(*form_);
    form_->show();
    form_->raise();
}

void Lbf_CtrlDisplay::startAnimation() {
    timer_->start();
}

void Lbf_CtrlDisplay::stopAnimation() {
    timer_->stop();
}

void Lbf_CtrlDisplay::setLine(int index, const std::string& text) {
    if (index < 0 || index > 2) return;
    lines_[index]->setText(displayText(text));
}

void Lbf_CtrlDisplay::repaint() {
    if (form_->isVisible()) form_->repaint();
}

std::string Lbf_CtrlDisplay::cancelCaption() const {
    return toUtf8(cancel_->text());
}

void Lbf_CtrlDisplay::close() {
    timer_->stop();
    form_->hide();
}

QLabel* Lbf_CtrlDisplay::line(int index) const {
    return (index >= 0 && index < 3) ? lines_[index] : nullptr;
}

void Lbf_CtrlDisplay::nextFrame() {
    ++frame_;
    image_->setPixmap(pictures_.at(frame_ - 1));
    if (frame_ == kFrames) frame_ = 0;
}

} // namespace ocnp::ui
