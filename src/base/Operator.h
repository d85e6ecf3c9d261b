#pragma once
// Everything the system asks of the person in front of it goes through the current Operator:
// the windowed program shows real dialogs, batch mode answers with documented defaults, tests script it.
#include "base/ProgressDisplay.h"
#include "base/ReconnectView.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ocnp {

// Answer codes of a message box.
enum MsgAnswer : int { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

// Message-box style: buttons + icon (+ default button).
enum MsgStyle : int {
    kOkOnly = 0,
    kOkCancel = 1,
    kAbortRetryIgnore = 2,
    kYesNoCancel = 3,
    kYesNo = 4,
    kRetryCancel = 5,
    kCritical = 16,
    kQuestion = 32,
    kExclamation = 48,
    kInformation = 64,
};
inline int styleButtons(int style) { return style & 7; }
inline int styleIcon(int style) { return style & 0x70; }

// An error as a routine's error handler sees it.
struct ErrorInfo {
    ErrorInfo() = default;
    ErrorInfo(long n, std::string text, std::string from = {}, std::string systemText = {})
        : number(n), description(std::move(text)), source(std::move(from)), detail(std::move(systemText)) {}

    long number = 0;
    std::string description; // what the operator reads (Spanish)
    std::string source;
    std::string detail; // the system's own text of an unexpected failure, for the error log only
};

// A modal dialog whose state the caller fills and reads back; the windowed operator knows how to show
// each kind, tests answer it by name.
class ModalDialog {
public:
    virtual ~ModalDialog() = default;
    virtual const char* dialogName() const = 0;
};

class Operator {
public:
    virtual ~Operator() = default;
    virtual int messageBox(const std::string& text, int style, const std::string& title) = 0;
    // The utility library's error dialog.
    virtual int errorDialog(const ErrorInfo& err, int style, const std::string& title) = 0;
    // nullopt when cancelled.
    virtual std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText) = 0;
    // nullopt when cancelled.
    virtual std::optional<std::string> openFileDialog(const std::string& title, const std::string& filter) = 0;
    // Shows a modal dialog; the dialog's own state tells what the operator did.
    virtual void showModal(ModalDialog& dialog) = 0;
    // Takes the named modal dialog off the screen while it is shown (another question about to take its
    // place); it comes back when the action that asked for this is over, unless that action closed it.
    // Nothing happens when no such dialog is shown.
    virtual void hideDialog(const std::string& name) {}
    // Lets pending window events run (repaints, button presses) during long work.
    virtual void processEvents() {}
    // The reconnection waiting window; without a display, one that shows nothing.
    virtual std::unique_ptr<ReconnectView> createReconnectView() { return std::make_unique<HeadlessReconnectView>(); }
    // The progress display's window; without a display, one that shows nothing.
    virtual std::unique_ptr<ProgressWindow> createProgressWindow() { return std::make_unique<HeadlessProgressWindow>(); }
};

// A message's text as standard error shows it: the suite's texts break lines with CR (vbCr) or CR LF,
// and a lone CR would send the cursor back over the line already written, so each break is a new line.
std::string batchText(const std::string& text);

// No window: every message goes to standard error (title line, then text) and gets the default answer:
// OK for information, No for Yes/No questions, Abort for Abort/Retry/Ignore, Cancel otherwise.
class BatchOperator : public Operator {
public:
    int messageBox(const std::string& text, int style, const std::string& title) override;
    int errorDialog(const ErrorInfo& err, int style, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<std::string> openFileDialog(const std::string& title, const std::string& filter) override;
    void showModal(ModalDialog& dialog) override;
    // The answer batch mode gives to a message box of this style.
    static int defaultAnswer(int style);
};

Operator& currentOperator();
// Installs an operator (not owned); nullptr restores the batch operator.
void setOperator(Operator* op);

} // namespace ocnp
