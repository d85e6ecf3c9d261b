#include "base/Operator.h"

#include <iostream>

namespace ocnp {

int BatchOperator::defaultAnswer(int style) {
    switch (styleButtons(style)) {
    case kOkOnly: return kOk;
    case kAbortRetryIgnore: return kAbort;
    case kYesNo: return kNo;
    default: return kCancel;
    }
}

int BatchOperator::messageBox(const std::string& text, int style, const std::string& title) {
    std::cerr << title << "\n" << text << "\n" << std::flush;
    return defaultAnswer(style);
}

int BatchOperator::errorDialog(const ErrorInfo& err, int style, const std::string& title) {
    std::cerr << title << "\n"
              << "Error " << err.number << ": " << err.description << "\n"
              << std::flush;
    return defaultAnswer(style);
}

std::optional<std::string> BatchOperator::inputBox(const std::string& prompt, const std::string& title,
                                                   const std::string&) {
    std::cerr << title << "\n" << prompt << "\n" << std::flush;
    return std::nullopt;
}

std::optional<std::string> BatchOperator::openFileDialog(const std::string& title, const std::string&) {
    std::cerr << title << "\n" << std::flush;
    return std::nullopt;
}

void BatchOperator::showModal(ModalDialog& dialog) {
    std::cerr << dialog.dialogName() << "\n" << std::flush;
}

namespace {
BatchOperator& batchOperator() {
    static BatchOperator op;
    return op;
}
Operator* g_operator = nullptr;
} // namespace

Operator& currentOperator() { return g_operator ? *g_operator : batchOperator(); }
void setOperator(Operator* op) { g_operator = op; }

} // namespace ocnp
