/*
 * Implements the batch operator, which writes each question to standard error and answers it at
 * once. It also holds the process-wide choice of operator: whatever setOperator installed, or else
 * one batch operator created on first use. Titles and texts pass through batchText.
 */
#include "base/Operator.h"

#include <iostream>

namespace ocnp {

std::string batchText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        // A CR becomes a newline and an LF right after it is skipped, so "a\r\nb" and "a\rb" both
        // give "a\nb". A lone LF is kept as it is.
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

int BatchOperator::defaultAnswer(int style) {
    // Only the button bits count. For example, kYesNo | kQuestion is 36, and 36 & 7 = 4, which
    // answers kNo. kOkCancel, kYesNoCancel and kRetryCancel fall to kCancel.
    switch (styleButtons(style)) {
    case kOkOnly: return kOk;
    case kAbortRetryIgnore: return kAbort;
    case kYesNo: return kNo;
    default: return kCancel;
    }
}

int BatchOperator::messageBox(const std::string& text, int style, const std::string& title) {
    std::cerr << batchText(title) << "\n" << batchText(text) << "\n" << std::flush;
    return defaultAnswer(style);
}

int BatchOperator::errorDialog(const ErrorInfo& err, int style, const std::string& title) {
    std::cerr << batchText(title) << "\n"
              << "Error " << err.number << ": " << batchText(err.description) << "\n"
              << std::flush;
    return defaultAnswer(style);
}

std::optional<std::string> BatchOperator::inputBox(const std::string& prompt, const std::string& title,
                                                   const std::string&) {
    std::cerr << batchText(title) << "\n" << batchText(prompt) << "\n" << std::flush;
    // No answer is read, so the caller sees the same result as a cancelled input box.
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
