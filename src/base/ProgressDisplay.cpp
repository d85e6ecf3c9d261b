/*
 * Drives the progress window. CartelInicio creates and shows it and installs a statement poll,
 * CartelMostrar and statementWaiting write its lines and read cancel through refresh, and
 * CartelCerrar closes it and drops the poll. A StatementWatch puts its own poll over whatever poll
 * was there, opens the display only after kOpenAfterMs, and gives back the previous poll when it
 * ends. Watches nest through their outer pointers, and cancelCurrent reaches the innermost one.
 */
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
        // A new window is repainted at its first refresh instead of waiting out the previous
        // window's interval.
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
        cancelVisible_ = PermiteCancelar;
        skipOnError([&] { w.show(); });
        // A statement that takes long keeps this window (and the others) painting, and its cancel
        // button abandons the statement.
        setStatementPoll([this] {
            if (!window_) return false;
            // The wait is timed from the first poll after the latest CartelMostrar, which sets
            // waitSinceMs_ back to -1.
            if (waitSinceMs_ < 0) waitSinceMs_ = clock().monotonicMs();
            bool cancelled = false;
            statementWaiting(cancelled, waitSinceMs_);
            return cancelled;
        });
    });
}

void Dll_Display::CartelMostrar(bool& Cancelado, const std::optional<Variant>& L1,
                                const std::optional<Variant>& l2, const std::optional<Variant>& l3) {
    const std::shared_ptr<ProgressWindow> held = ensureWindow();
    ProgressWindow& w = *held;
    const std::optional<Variant>* lines[3] = {&L1, &l2, &l3};
    for (int i = 0; i < 3; ++i) {
        // Given lines are saved in workLines_ so that they can come back after a wait. A line not
        // given is rewritten only when wait text covers it.
        if (*lines[i]) {
            workLines_[i] = (*lines[i])->toString();
            w.setLine(i, workLines_[i]);
        } else if (waitShown_) {
            w.setLine(i, workLines_[i]); // the wait is over: the work's own text again
        }
    }
    waitShown_ = false;
    waitSinceMs_ = -1;
    refresh(w, Cancelado);
}

void Dll_Display::statementWaiting(bool& Cancelado, long long sinceMs) {
    const std::shared_ptr<ProgressWindow> held = ensureWindow();
    const long long waited = clock().monotonicMs() - sinceMs;
    if (waited >= kWaitWordsAfterMs) {
        const auto [reason, time] = statementWaitLines(currentStatementWait(), waited, cancelVisible_);
        held->setLine(1, reason);
        held->setLine(2, time);
        waitShown_ = true;
    }
    refresh(*held, Cancelado);
}

void Dll_Display::paintNow() {
    if (!window_) return;
    lastRefreshMs_ = -1;
    bool ignored = false;
    refresh(*ensureWindow(), ignored);
}

void Dll_Display::refresh(ProgressWindow& w, bool& Cancelado) {
    long long now = clock().monotonicMs();
    // Between refreshes, repaint and processEvents are skipped; only the caption is read.
    bool refresh = lastRefreshMs_ < 0 || now - lastRefreshMs_ >= kRefreshMs;
    if (refresh) w.repaint();
    Cancelado = w.cancelCaption() == "Abortado";
    if (refresh) {
        lastRefreshMs_ = now;
        currentOperator().processEvents();
        // Read again because a cancel press handled by processEvents changes the caption.
        Cancelado = w.cancelCaption() == "Abortado";
    }
}

void Dll_Display::CartelCerrar() {
    if (!window_) return;
    // The poll goes first, since it captures this display.
    setStatementPoll({});
    skipOnError([&] { window_->stopAnimation(); });
    skipOnError([&] { window_->close(); });
    window_.reset();
    for (std::string& line : workLines_)
        line.clear();
    waitShown_ = false;
    waitSinceMs_ = -1;
    cancelVisible_ = false;
}

std::pair<std::string, std::string> statementWaitLines(StatementWait what, long long waitedMs, bool cancellable) {
    std::string reason;
    switch (what) {
    case StatementWait::Lock:
        reason = "Otro programa tiene bloqueados estos datos";
        break;
    case StatementWait::Server:
        reason = "El servidor no responde todavía (ocupado o con datos bloqueados)";
        break;
    default:
        reason = "La base de datos sigue trabajando";
        break;
    }
    // The seconds are truncated: 1999 ms shows as 1 s.
    std::string time = "Esperando hace " + std::to_string(waitedMs / 1000) + " s";
    if (cancellable) time += " - Cancelar deja de esperar";
    return {reason, time};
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

StatementWatch::StatementWatch(Dll_Display& display, std::string title, std::string what)
    : display_(display), title_(std::move(title)), what_(std::move(what)), outer_(currentWatch) {
    startMs_ = lastEventsMs_ = clock().monotonicMs();
    currentWatch = this;
    // The poll in place is kept so that the destructor can restore it, after any CartelCerrar,
    // which clears the poll.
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
        // CartelInicio replaced the poll with the display's own. Reinstalling this watch's poll
        // keeps its timing and cancel flag in charge.
        setStatementPoll([this] { return poll(); }); // the display installed its own
        bool ignored = false;
        if (!what_.empty()) display_.CartelMostrar(ignored, Variant(what_));
    }
    if (opened_) {
        bool cancelled = false;
        // Timed from the watch's start, so the wait words appear as soon as the display opens,
        // since both delays are 400 ms.
        display_.statementWaiting(cancelled, startMs_);
        if (cancelled) cancelled_ = true;
    } else if (now - lastEventsMs_ >= Dll_Display::kRefreshMs) {
        lastEventsMs_ = now;
        currentOperator().processEvents();
    }
    return cancelled_;
}

} // namespace ocnp
