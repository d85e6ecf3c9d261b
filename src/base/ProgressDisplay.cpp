#include "base/ProgressDisplay.h"

#include "base/Clock.h"
#include "base/Operator.h"
#include "base/StatementPoll.h"
#include "base/Steps.h"

#include <utility>

namespace ocnp {

std::shared_ptr<ProgressWindow> Dll_Display::ensureWindow() {
    if (!window_) {
        window_ = currentOperator().createProgressWindow();
        lastRefreshMs_ = -1;
    }
    return window_;
}

void Dll_Display::CartelInicio(const std::string& Titulo, bool PermiteCancelar) {
    // Each step is tried on its own: a display that cannot show itself never stops the work.
    skipOnError([&] {
        ProgressWindow& w = *ensureWindow();
        skipOnError([&] { w.startAnimation(); });
        skipOnError([&] { w.setCaption(Titulo); });
        skipOnError([&] { w.setCancelVisible(PermiteCancelar); });
        skipOnError([&] { w.show(); });
        // A statement that takes long keeps this window (and the others) painting, and its cancel
        // button abandons the statement.
        setStatementPoll([this] {
            if (!window_) return false;
            bool cancelled = false;
            CartelMostrar(cancelled);
            return cancelled;
        });
    });
}

void Dll_Display::CartelMostrar(bool& Cancelado, const std::optional<Variant>& L1,
                                const std::optional<Variant>& l2, const std::optional<Variant>& l3) {
    const std::shared_ptr<ProgressWindow> held = ensureWindow();
    ProgressWindow& w = *held;
    const std::optional<Variant>* lines[3] = {&L1, &l2, &l3};
    for (int i = 0; i < 3; ++i)
        if (*lines[i]) w.setLine(i, (*lines[i])->toString());
    long long now = clock().monotonicMs();
    bool refresh = lastRefreshMs_ < 0 || now - lastRefreshMs_ >= kRefreshMs;
    if (refresh) w.repaint();
    Cancelado = w.cancelCaption() == "Abortado";
    if (refresh) {
        lastRefreshMs_ = now;
        currentOperator().processEvents();
        Cancelado = w.cancelCaption() == "Abortado";
    }
}

void Dll_Display::CartelCerrar() {
    if (!window_) return;
    setStatementPoll({});
    skipOnError([&] { window_->stopAnimation(); });
    skipOnError([&] { window_->close(); });
    window_.reset();
}

Dll_Display::~Dll_Display() {
    if (window_) setStatementPoll({}); // the poll refers to this display
}

Dll_Display& progressDisplay() {
    static Dll_Display d;
    return d;
}

namespace {
StatementWatch* currentWatch = nullptr;
}

StatementWatch::StatementWatch(Dll_Display& display, std::string title)
    : display_(display), title_(std::move(title)), outer_(currentWatch) {
    startMs_ = lastEventsMs_ = clock().monotonicMs();
    currentWatch = this;
    previous_ = setStatementPoll([this] { return poll(); });
}

StatementWatch::~StatementWatch() {
    if (opened_) display_.CartelCerrar();
    setStatementPoll(std::move(previous_));
    currentWatch = outer_;
}

bool StatementWatch::cancelCurrent() {
    if (!currentWatch) return false;
    currentWatch->cancelled_ = true;
    return true;
}

bool StatementWatch::poll() {
    if (cancelled_) return true;
    const long long now = clock().monotonicMs();
    if (!opened_ && now - startMs_ >= kOpenAfterMs) {
        opened_ = true;
        display_.CartelInicio(title_, true);
        setStatementPoll([this] { return poll(); }); // the display installed its own
    }
    if (opened_) {
        bool cancelled = false;
        display_.CartelMostrar(cancelled);
        if (cancelled) cancelled_ = true;
    } else if (now - lastEventsMs_ >= Dll_Display::kRefreshMs) {
        lastEventsMs_ = now;
        currentOperator().processEvents();
    }
    return cancelled_;
}

} // namespace ocnp
