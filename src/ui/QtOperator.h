#pragma once
// The operator of the windowed program: real message boxes, the error dialog, input and file dialogs,
// the access dialog, the progress display and the reconnection window, all modal on the one GUI thread.
#include "base/Operator.h"

#include <QDialog>
#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::ui {

// What a message box of a given style shows. Buttons are in the suite's order, which the default-button
// bits (256 second, 512 third) count in.
struct MessageBoxLayout {
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int defaultIndex = 0;
    // The button Esc (and the window's close button) stands for; NoButton when they do nothing, as in
    // the suite's boxes without Cancel or a lone OK.
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
};
MessageBoxLayout messageBoxLayout(int style);
// The answer code (kOk .. kNo) of a button.
int answerFor(QMessageBox::StandardButton button);
// "description|pattern|description|pattern" as file-dialog filters: "description (pattern ...)". A pattern
// list may be separated by ";"; each pattern also matches in the other letter case, since the suite's
// patterns ("*.MDB") were written for a file system that ignores case.
QStringList fileDialogFilters(const std::string& filter);

class QtOperator : public Operator {
public:
    // Shows a modal dialog for its model.
    using DialogWindow = std::function<void(ModalDialog&)>;

    // `mainConnection` is the one the access dialog tries, opens and registers.
    explicit QtOperator(data::DB_Dll& mainConnection);

    int messageBox(const std::string& text, int style, const std::string& title) override;
    int errorDialog(const ErrorInfo& err, int style, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<std::string> openFileDialog(const std::string& title, const std::string& filter) override;
    // Shows the window registered under the dialog's name; a dialog without a window is a programming
    // error (std::logic_error).
    void showModal(ModalDialog& dialog) override;
    // Hides the latest shown window of that dialog; its modal loop shows it again when the action that
    // hid it returns, unless the window was closed meanwhile.
    void hideDialog(const std::string& name) override;
    void processEvents() override;
    std::unique_ptr<ReconnectView> createReconnectView() override;
    std::unique_ptr<ProgressWindow> createProgressWindow() override;

    // Windows of dialogs that live with their own subsystem register here.
    void registerDialog(const std::string& name, DialogWindow window);

private:
    // Runs a dialog window modally until it is closed by its own buttons: a window hidden by
    // hideDialog comes back.
    void runModal(const std::string& name, QDialog& window);

    std::map<std::string, DialogWindow> dialogs_;
    // The dialog windows on screen, latest last.
    std::vector<std::pair<std::string, QDialog*>> shown_;
};

} // namespace ocnp::ui
