#pragma once
// The progress display "Dll_Display": a small window with a title, three lines, an animation and an
// optional cancel button. Long loops call CartelMostrar as often as they like; the window is repainted
// and pending events run at most every 50 ms, so that the display never slows the work it shows.
#include "base/StatementPoll.h"
#include "base/Variant.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ocnp {

// The window itself ("Lbf_CtrlDisplay"), as the display drives it.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setCancelVisible(bool visible) = 0;
    virtual void show() = 0; // modeless
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual void setLine(int index, const std::string& text) = 0; // 0..2
    virtual void repaint() = 0;
    // The cancel button's caption doubles as the cancel flag: "&Cancelar" while running, "Abortado" once pressed.
    virtual std::string cancelCaption() const = 0;
    virtual void close() = 0;
};

// No display: keeps what it is told, so that batch mode and tests can read it.
class HeadlessProgressWindow : public ProgressWindow {
public:
    void setCaption(const std::string& c) override { caption = c; }
    void setCancelVisible(bool v) override { cancelVisible = v; }
    void show() override { shown = true; }
    void startAnimation() override { animating = true; }
    void stopAnimation() override { animating = false; }
    void setLine(int index, const std::string& text) override {
        if (index >= 0 && index < 3) lines[index] = text;
    }
    void repaint() override { ++repaints; }
    std::string cancelCaption() const override { return cancelButton; }
    void close() override { shown = false; }
    void pressCancel() { cancelButton = "Abortado"; }

    std::string caption = "Procesando Datos";
    std::string lines[3];
    std::string cancelButton = "&Cancelar";
    bool cancelVisible = true, shown = false, animating = false;
    int repaints = 0;
};

class Dll_Display {
public:
    static constexpr int kRefreshMs = 50;

    Dll_Display() = default;
    ~Dll_Display();
    Dll_Display(const Dll_Display&) = delete;
    Dll_Display& operator=(const Dll_Display&) = delete;

    void CartelInicio(const std::string& Titulo, bool PermiteCancelar);
    // Sets the lines given (a null value gives an empty line; lines not given keep their text) and
    // reports whether the operator pressed cancel.
    void CartelMostrar(bool& Cancelado, const std::optional<Variant>& L1 = std::nullopt,
                       const std::optional<Variant>& l2 = std::nullopt, const std::optional<Variant>& l3 = std::nullopt);
    void CartelCerrar();

    // A statement under way since `sinceMs` (the clock's monotonic time) is taking long: once it has
    // for kWaitWordsAfterMs, lines 2 and 3 say what it waits for and for how long, until the work's
    // next CartelMostrar gives them back their own text. Repaints and reports cancel as CartelMostrar.
    void statementWaiting(bool& Cancelado, long long sinceMs);
    static constexpr int kWaitWordsAfterMs = 400;
    // Repaints now, whenever the last repaint was: before a call that cannot be polled (a connection
    // being opened), so that what the lines say is on screen while it blocks.
    void paintNow();

    // The window, when there is one (tests).
    ProgressWindow* window() const { return window_.get(); }

private:
    // The current window, created when there is none. Callers that let events run hold the returned
    // reference: a CartelCerrar run by those events drops the display's own, not theirs.
    std::shared_ptr<ProgressWindow> ensureWindow();
    // Repaints and lets events run at most every kRefreshMs; the cancel flag as the window has it.
    void refresh(ProgressWindow& w, bool& Cancelado);
    std::shared_ptr<ProgressWindow> window_;
    long long lastRefreshMs_ = -1;
    bool cancelVisible_ = false;
    // The work's own lines, given back once a wait that wrote over them is over.
    std::string workLines_[3];
    bool waitShown_ = false;
    // When the statement the display's own poll watches began to take long; -1: none is.
    long long waitSinceMs_ = -1;
};

// The operator's words for a statement held up `waitedMs` by `what`: the reason (line 2) and the
// time waited (line 3), which names Cancelar when the display offers it.
std::pair<std::string, std::string> statementWaitLines(StatementWait what, long long waitedMs, bool cancellable);

// The process-wide display, created on first use.
Dll_Display& progressDisplay();

// Work whose statements may keep the operator waiting although it shows no progress of its own (the
// lines of a voucher, a deletion). While one of its statements takes long (a wait for another
// program's lock, a long computation), events run every 50 ms so that the windows keep painting; once
// the work has taken kOpenAfterMs, the display opens with the title given and its Cancelar, which
// abandons the statement under way. Quick work never shows a window. The display closes when the watch
// ends, if the watch opened it.
class StatementWatch {
public:
    static constexpr int kOpenAfterMs = 400;

    // what: the work, in the display's first line (empty: none).
    StatementWatch(Dll_Display& display, std::string title, std::string what = {});
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // The operator cancelled: the statement under way was abandoned, later ones are abandoned at once.
    bool cancelled() const { return cancelled_; }
    bool displayOpened() const { return opened_; }

    // Cancels the innermost watch under way, as its Cancelar would (a window asked to close before
    // the display has opened); false when no watch runs.
    static bool cancelCurrent();

private:
    bool poll();

    Dll_Display& display_;
    std::string title_;
    std::string what_;
    long long startMs_ = 0;
    long long lastEventsMs_ = 0;
    bool opened_ = false;
    bool cancelled_ = false;
    StatementPoll previous_;
    StatementWatch* outer_ = nullptr;
};

} // namespace ocnp
