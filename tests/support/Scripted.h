#pragma once
// Test doubles for the seams: an operator whose answers are scripted and whose questions are recorded,
// a process whose end is observed, a temporary folder, an environment variable set for one test.
#include "base/Operator.h"
#include "base/Process.h"
#include "support/Env.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ocnp::testing {

struct AskedMessage {
    std::string kind; // "message", "error", "input", "file", "modal"
    std::string text;
    int style = 0;
    std::string title;
};

// Answers come from a queue; an empty queue gives the batch default. Every question is recorded.
class ScriptedOperator : public Operator {
public:
    ScriptedOperator() { setOperator(this); }
    ~ScriptedOperator() override { setOperator(nullptr); }

    std::deque<int> answers;                       // message boxes and error dialogs
    std::deque<std::optional<std::string>> inputs; // input boxes and file dialogs
    // Modal dialogs by name; the handler fills the dialog's state as the operator would.
    std::map<std::string, std::function<void(ModalDialog&)>> dialogs;
    std::vector<AskedMessage> asked;
    int eventsProcessed = 0;

    int messageBox(const std::string& text, int style, const std::string& title) override {
        asked.push_back({"message", text, style, title});
        return next(style);
    }
    int errorDialog(const ErrorInfo& err, int style, const std::string& title) override {
        asked.push_back({"error", err.description, style, title});
        lastError = err;
        return next(style);
    }
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string&) override {
        asked.push_back({"input", prompt, 0, title});
        return nextInput();
    }
    std::optional<std::string> openFileDialog(const std::string& title, const std::string& filter) override {
        asked.push_back({"file", filter, 0, title});
        return nextInput();
    }
    void showModal(ModalDialog& dialog) override {
        asked.push_back({"modal", dialog.dialogName(), 0, dialog.dialogName()});
        auto it = dialogs.find(dialog.dialogName());
        if (it != dialogs.end()) it->second(dialog);
    }
    void processEvents() override { ++eventsProcessed; }

    ErrorInfo lastError;

private:
    int next(int style) {
        if (answers.empty()) return BatchOperator::defaultAnswer(style);
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> nextInput() {
        if (inputs.empty()) return std::nullopt;
        auto v = inputs.front();
        inputs.pop_front();
        return v;
    }
};

// Records the request to end the process; endProcess() then throws ProcessEnded to unwind the test.
class RecordingProcess : public Process {
public:
    RecordingProcess() { setProcess(this); }
    ~RecordingProcess() override { setProcess(nullptr); }
    void end(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

// Sets an environment variable for the life of the object, restoring the old value afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name.c_str())) old_ = old;
        if (value) setEnv(name, *value);
        else unsetEnv(name);
    }
    ~ScopedEnv() {
        if (old_) setEnv(name_, *old_);
        else unsetEnv(name_);
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace ocnp::testing
