/*
 * Carries out the operator's side of the program on Qt: message boxes, error boxes, text and file
 * prompts, the progress and reconnect windows, and named modal dialogs. messageBoxLayout splits a
 * message style integer into buttons, icon, default button and escape button. SuiteMessageBox
 * shows these with Spanish captions, and answerFor turns the clicked button back into an answer
 * code. showModal looks up each modal dialog by name in dialogs_, which the constructor fills
 * through registerDialog. runModal keeps the windows it shows on the shown_ stack, so hideDialog
 * can hide one and runModal shows it again.
 */
#include "ui/QtOperator.h"

#include "base/AccessDialogModel.h"
#include "base/Steps.h"
#include "lookup/LookupRequest.h"
#include "ui/FrmAcceso.h"
#include "ui/Lbf_CtrlDisplay.h"
#include "ui/LookupDialog.h"
#include "ui/WindowHelpers.h"
#include "ui/frmReconectar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>

#include <stdexcept>

namespace ocnp::ui {

namespace {

// Bits 8 and 9 of the style give the default button's position: 0x100 is the second button, 0x200
// the third.
constexpr int kDefaultButtonMask = 0x300;

// Any other standard button gets an empty caption.
QString spanishButtonText(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return QStringLiteral("Aceptar");
    case QMessageBox::Cancel:
        return QStringLiteral("Cancelar");
    case QMessageBox::Abort:
        return QStringLiteral("&Anular");
    case QMessageBox::Retry:
        return QStringLiteral("&Reintentar");
    case QMessageBox::Ignore:
        return QStringLiteral("&Omitir");
    case QMessageBox::Yes:
        return QString::fromUtf8("&Sí");
    case QMessageBox::No:
        return QStringLiteral("&No");
    default:
        return QString();
    }
}

// A message box where Esc and the close button do only what they do in the suite's boxes.
class SuiteMessageBox : public QMessageBox {
public:
    SuiteMessageBox(const MessageBoxLayout& layout, const QString& title, const QString& text) {
        setWindowTitle(title.isEmpty() ? applicationTitle() : title);
        setTextFormat(Qt::PlainText);
        setText(text);
        setIcon(layout.icon);
        for (QMessageBox::StandardButton b : layout.buttons)
            addButton(b)->setText(spanishButtonText(b));
        setDefaultButton(layout.buttons.at(layout.defaultIndex));
        // Styles with no escape button (Abort/Retry/Ignore, Yes/No) also lose the close button, so
        // the operator must click one of the buttons.
        escapeAllowed_ = layout.escape != QMessageBox::NoButton;
        if (escapeAllowed_)
            setEscapeButton(layout.escape);
        else
            setWindowFlag(Qt::WindowCloseButtonHint, false);
        keepAboveProgressDisplay(*this);
        fitTitle();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Without an escape button, Esc is swallowed instead of closing the box.
        if (!escapeAllowed_ && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // Closing by other means (the window manager's close key) is refused too.
        if (!escapeAllowed_) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    // A short text under a long title ("PROCESO FINALIZADO" over two folder names) would leave the title
    // cut short by the window frame: the box is made wide enough for its title, as the suite's boxes are,
    // with room for the frame's icon and buttons.
    void fitTitle() {
        QFont titleFont = font();
        titleFont.setBold(true);
        const int wanted = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleFrameRoom;
        // The spacer fills a new bottom row across every column, so the box is at least as wide as
        // its title; a layout that is not a grid leaves the width as it is.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                          0, 1, grid->columnCount());
    }
    static constexpr int kTitleFrameRoom = 140; // the frame's icon and its three buttons

    bool escapeAllowed_ = false;
};

int runMessageBox(int style, const QString& title, const QString& text, QMessageBox::Icon iconWhenNone) {
    MessageBoxLayout layout = messageBoxLayout(style);
    if (layout.icon == QMessageBox::NoIcon) layout.icon = iconWhenNone;
    SuiteMessageBox box(layout, title, text);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // A box that ends with no button clicked answers with the style's default answer.
    if (!clicked) return BatchOperator::defaultAnswer(style);
    int answer = answerFor(box.standardButton(clicked));
    // A button with no answer code (0) falls back the same way.
    return answer ? answer : BatchOperator::defaultAnswer(style);
}

// Splits on semicolons and whitespace and adds each pattern's lower and upper case forms once
// each: "*.Txt;*.csv" becomes "*.Txt *.txt *.TXT *.csv *.CSV".
QString patternsWithBothCases(const QString& patterns) {
    QStringList out;
    for (const QString& p :
         patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
        for (const QString& variant : {p, p.toLower(), p.toUpper()})
            if (!out.contains(variant)) out << variant;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

MessageBoxLayout messageBoxLayout(int style) {
    using SB = QMessageBox::StandardButton;
    MessageBoxLayout layout;
    switch (styleButtons(style)) {
    case kOkCancel:
        layout.buttons = {SB::Ok, SB::Cancel};
        layout.escape = SB::Cancel;
        break;
    case kAbortRetryIgnore:
        layout.buttons = {SB::Abort, SB::Retry, SB::Ignore};
        break;
    case kYesNoCancel:
        layout.buttons = {SB::Yes, SB::No, SB::Cancel};
        layout.escape = SB::Cancel;
        break;
    case kYesNo:
        layout.buttons = {SB::Yes, SB::No};
        break;
    case kRetryCancel:
        layout.buttons = {SB::Retry, SB::Cancel};
        layout.escape = SB::Cancel;
        break;
    default:
        layout.buttons = {SB::Ok};
        layout.escape = SB::Ok;
        break; // 0, and the unknown 6 and 7
    }
    // An unknown icon value leaves NoIcon, which runMessageBox replaces with the icon its caller
    // passes.
    switch (styleIcon(style)) {
    case kCritical:
        layout.icon = QMessageBox::Critical;
        break;
    case kQuestion:
        layout.icon = QMessageBox::Question;
        break;
    case kExclamation:
        layout.icon = QMessageBox::Warning;
        break;
    case kInformation:
        layout.icon = QMessageBox::Information;
        break;
    default:
        layout.icon = QMessageBox::NoIcon;
        break;
    }
    const int wanted = (style & kDefaultButtonMask) >> 8;
    // A position past the buttons falls back to the first: 0x200 with Ok/Cancel asks for index 2,
    // which is out of range, so the result is 0.
    layout.defaultIndex = wanted < static_cast<int>(layout.buttons.size()) ? wanted : 0;
    return layout;
}

int answerFor(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return kOk;
    case QMessageBox::Cancel:
        return kCancel;
    case QMessageBox::Abort:
        return kAbort;
    case QMessageBox::Retry:
        return kRetry;
    case QMessageBox::Ignore:
        return kIgnore;
    case QMessageBox::Yes:
        return kYes;
    case QMessageBox::No:
        return kNo;
    default:
        return 0;
    }
}

// The filter alternates description|patterns; a last part without patterns after it is dropped.
// "Texto|*.txt" gives "Texto (*.txt *.TXT)", empty patterns become "*", and an empty description
// shows the patterns alone.
QStringList fileDialogFilters(const std::string& filter) {
    QStringList out;
    const QStringList parts =
        QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = patternsWithBothCases(parts[i + 1]);
        if (patterns.isEmpty()) patterns = QStringLiteral("*");
        out << (description.isEmpty() ? patterns
                                      : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out;
}

QtOperator::QtOperator() {
    // The access dialog goes through runModal, which makes it reachable by name from hideDialog; a
    // model of another type throws std::bad_cast.
    registerDialog(AccessDialogModel::kName, [this](ModalDialog& dialog) {
        auto& model = dynamic_cast<AccessDialogModel&>(dialog);
        FrmAcceso window(model);
        keepAboveProgressDisplay(window);
        runModal(AccessDialogModel::kName, window);
    });
    // The lookup dialog runs its own exec without runModal, so it never appears in shown_ and
    // hideDialog cannot hide it.
    registerDialog(lookup::LookupRequest::kName, [](ModalDialog& dialog) {
        showLookupDialog(dynamic_cast<lookup::LookupRequest&>(dialog));
    });
}

int QtOperator::messageBox(const std::string& text, int style, const std::string& title) {
    return runMessageBox(style, displayText(title), displayText(text), QMessageBox::NoIcon);
}

int QtOperator::errorDialog(const ErrorInfo& err, int style, const std::string& title) {
    QString text = displayText(err.description);
    // The error's number and, when given, its source follow the description after a blank line.
    text += QStringLiteral("\n\n") + QString::fromUtf8("Número de error: ") + QString::number(err.number);
    if (!err.source.empty()) text += QStringLiteral("\nOrigen: ") + displayText(err.source);
    // A style with no icon of its own shows the critical icon.
    return runMessageBox(style, displayText(title), text, QMessageBox::Critical);
}

std::optional<std::string> QtOperator::inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText) {
    QInputDialog dialog;
    // An empty title falls back to the application's title.
    dialog.setWindowTitle(title.empty() ? applicationTitle() : displayText(title));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(displayText(prompt));
    // The prompt shows as plain text, so markup-like characters appear as typed.
    if (auto* label = dialog.findChild<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(displayText(defaultText));
    dialog.setOkButtonText(QStringLiteral("Aceptar"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    keepAboveProgressDisplay(dialog);
    // Cancel gives no value, while an accepted empty field gives an empty string, so callers can
    // tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return toUtf8(dialog.textValue());
}

std::optional<std::string> QtOperator::openFileDialog(const std::string& title, const std::string& filter) {
    QFileDialog dialog(nullptr, displayText(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = fileDialogFilters(filter);
    // An empty list keeps the dialog's own default filter.
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Abrir"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    keepAboveProgressDisplay(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return toUtf8(dialog.selectedFiles().first());
}

void QtOperator::showModal(ModalDialog& dialog) {
    auto it = dialogs_.find(dialog.dialogName());
    if (it == dialogs_.end())
        throw std::logic_error(std::string("no window for the dialog ") + dialog.dialogName());
    it->second(dialog);
}

void QtOperator::runModal(const std::string& name, QDialog& window) {
    bool closed = false;
    // Only finished marks the dialog as ended; any other return from exec leads the loop below to
    // show the dialog again.
    const auto connection = QObject::connect(&window, &QDialog::finished, [&closed] { closed = true; });
    // Pushed before exec, so hideDialog can find the dialog while it runs; nested runModal calls
    // stack up here.
    shown_.emplace_back(name, &window);
    // The pop and the disconnect are written twice: in the cleanup function passed along with the
    // loop, and after the call for the normal return.
    cleanUpOnError(
        [&] {
            // A hidden dialog ends its exec() without finishing: it is shown again once the action that
            // hid it has returned to this loop.
            while (!closed)
                window.exec();
        },
        [&] {
            shown_.pop_back();
            QObject::disconnect(connection);
        });
    shown_.pop_back();
    QObject::disconnect(connection);
}

void QtOperator::hideDialog(const std::string& name) {
    // Searches from the newest entry, so the later of two dialogs with the same name is hidden; an
    // unknown name does nothing.
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
        if (it->first == name) {
            if (it->second->isVisible()) it->second->hide();
            return;
        }
    }
}

void QtOperator::processEvents() {
    QCoreApplication::processEvents();
}

std::unique_ptr<ReconnectView> QtOperator::createReconnectView() {
    return std::make_unique<frmReconectar>();
}

std::unique_ptr<ProgressWindow> QtOperator::createProgressWindow() {
    // Each call builds a new progress window with its own timer and pictures.
    return std::make_unique<Lbf_CtrlDisplay>();
}

void QtOperator::registerDialog(const std::string& name, DialogWindow window) {
    // A second registration under the same name replaces the first.
    dialogs_[name] = std::move(window);
}

} // namespace ocnp::ui
