/*
 * Tests QtOperator, which turns the suite's message-box style codes, input prompts, file filters
 * and named dialogs into Qt dialogs. Most tests follow one pattern: onNextModal is armed with a
 * handler, then a blocking QtOperator call is made. The handler inspects the modal widget, records
 * what it shows and answers it, and returns false for a widget it does not recognise. The captured
 * values and the value the call returns are checked after the call comes back. fileDialogFilters
 * is also tested directly as a pure conversion.
 */
#include "ui/QtOperator.h"

#include "ui/QtTestApp.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ocnp::ui {
namespace {

using testing::onNextModal;
using testing::qtApp;

class QtOperatorTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }
    QtOperator op;
};

QMessageBox* asBox(QWidget* w) {
    return qobject_cast<QMessageBox*>(w);
}

// The texts are sorted, so the checks cover which buttons a box has and not the order in which
// they were laid out.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

// Each style code combines a button set with an icon bit. Each case clicks one button and expects
// the matching answer code, so every button of every set is traced once.
TEST_F(QtOperatorTest, EachStyleShowsItsButtonsInSpanishAndAnswersWithTheirCodes) {
    struct Case {
        int style;
        QStringList buttons; // sorted
        QMessageBox::Icon icon;
        QMessageBox::StandardButton click;
        int answer;
    };
    // Built from UTF-8 because of the accented letter.
    const QString yes = QString::fromUtf8("&Sí");
    const Case cases[] = {
        {kOkOnly, {"Aceptar"}, QMessageBox::NoIcon, QMessageBox::Ok, kOk},
        {kOkCancel | kInformation, {"Aceptar", "Cancelar"}, QMessageBox::Information, QMessageBox::Ok, kOk},
        {kOkCancel | kInformation,
         {"Aceptar", "Cancelar"},
         QMessageBox::Information,
         QMessageBox::Cancel,
         kCancel},
        {kAbortRetryIgnore | kCritical,
         {"&Anular", "&Omitir", "&Reintentar"},
         QMessageBox::Critical,
         QMessageBox::Abort,
         kAbort},
        {kAbortRetryIgnore | kCritical,
         {"&Anular", "&Omitir", "&Reintentar"},
         QMessageBox::Critical,
         QMessageBox::Retry,
         kRetry},
        {kAbortRetryIgnore | kCritical,
         {"&Anular", "&Omitir", "&Reintentar"},
         QMessageBox::Critical,
         QMessageBox::Ignore,
         kIgnore},
        {kYesNoCancel | kQuestion, {"&No", yes, "Cancelar"}, QMessageBox::Question, QMessageBox::Yes, kYes},
        {kYesNoCancel | kQuestion, {"&No", yes, "Cancelar"}, QMessageBox::Question, QMessageBox::No, kNo},
        {kYesNoCancel | kQuestion,
         {"&No", yes, "Cancelar"},
         QMessageBox::Question,
         QMessageBox::Cancel,
         kCancel},
        {kYesNo | kCritical, {"&No", yes}, QMessageBox::Critical, QMessageBox::Yes, kYes},
        {kYesNo | kCritical, {"&No", yes}, QMessageBox::Critical, QMessageBox::No, kNo},
        {kRetryCancel | kExclamation,
         {"&Reintentar", "Cancelar"},
         QMessageBox::Warning,
         QMessageBox::Retry,
         kRetry},
        {kRetryCancel | kExclamation,
         {"&Reintentar", "Cancelar"},
         QMessageBox::Warning,
         QMessageBox::Cancel,
         kCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << " click " << c.click);
        QStringList expected = c.buttons;
        expected.sort();
        QStringList seen;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        onNextModal([&](QWidget* w) {
            QMessageBox* box = asBox(w);
            // Declines a box that lacks the button this case clicks, so the handler acts only on
            // the box it expects.
            if (!box || !box->button(c.click)) return false;
            seen = buttonTexts(box);
            icon = box->icon();
            box->button(c.click)->click();
            return true;
        });
        // messageBox blocks until the handler has clicked, then returns the answer code for that
        // button.
        EXPECT_EQ(op.messageBox("Texto", c.style, "Titulo"), c.answer);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(icon, c.icon);
    }
}

// Bit 256 makes the second button the default and bit 512 the third, counting in the suite's
// button order. For example, kYesNoCancel | 512 makes Cancelar the default. When the named button
// does not exist, as with two buttons and bit 512, the first button is the default.
TEST_F(QtOperatorTest, DefaultButtonBitsCountInTheSuitesOrder) {
    struct Case {
        int style;
        QMessageBox::StandardButton expected;
    };
    const Case cases[] = {
        {kYesNoCancel, QMessageBox::Yes},          {kYesNoCancel | 256, QMessageBox::No},
        {kYesNoCancel | 512, QMessageBox::Cancel}, {kAbortRetryIgnore | 256, QMessageBox::Retry},
        {kYesNo | 512, QMessageBox::Yes}, // there is no third button: the first one
        {kOkOnly | 256, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        QMessageBox::StandardButton seen = QMessageBox::NoButton;
        onNextModal([&](QWidget* w) {
            QMessageBox* box = asBox(w);
            if (!box || !box->defaultButton()) return false;
            seen = box->standardButton(box->defaultButton());
            box->defaultButton()->click();
            return true;
        });
        op.messageBox("x", c.style, "t");
        EXPECT_EQ(seen, c.expected);
    }
}

// Esc answers Cancel where there is one and OK on a lone OK; boxes that ask for a real decision
// (Yes/No, Abort/Retry/Ignore) do not go away with Esc.
TEST_F(QtOperatorTest, EscapeAnswersOnlyWhereTheSuiteLetsIt) {
    struct Case {
        int style;
        // Zero means Esc and the window's close leave the box open, so no answer code is expected.
        int escAnswer; // 0: Esc does nothing
    };
    const Case cases[] = {
        {kOkOnly, kOk},          {kOkCancel, kCancel},    {kYesNoCancel, kCancel},
        {kRetryCancel, kCancel}, {kYesNo | kCritical, 0}, {kAbortRetryIgnore, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        bool stillOpenAfterEsc = false;
        onNextModal([&](QWidget* w) {
            QMessageBox* box = asBox(w);
            if (!box) return false;
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
            box->close(); // the window's close button behaves like Esc
            QApplication::processEvents();
            // Still visible with nothing clicked means Esc and close were both ignored. The
            // handler then clicks the first button itself, so messageBox returns and the next case
            // can run.
            stillOpenAfterEsc = box->isVisible() && box->clickedButton() == nullptr;
            if (stillOpenAfterEsc) box->buttons().first()->click();
            return true;
        });
        const int answer = op.messageBox("x", c.style, "t");
        if (c.escAnswer) {
            EXPECT_FALSE(stillOpenAfterEsc);
            EXPECT_EQ(answer, c.escAnswer);
        } else {
            EXPECT_TRUE(stillOpenAfterEsc);
        }
    }
}

// CRLF and a lone CR both become a newline, including a leading one, and the text format is
// PlainText, so "<b>" is shown literally.
TEST_F(QtOperatorTest, TextIsShownAsGivenWithItsLineBreaks) {
    QString text, title;
    Qt::TextFormat format = Qt::AutoText;
    onNextModal([&](QWidget* w) {
        QMessageBox* box = asBox(w);
        if (!box) return false;
        text = box->text();
        title = box->windowTitle();
        format = box->textFormat();
        box->buttons().first()->click();
        return true;
    });
    op.messageBox("\r\n<b>SE PERDIÓ</b> la conexión\r\nlínea 2\rlínea 3", kYesNo | kCritical,
                  "Conexión a la base de datos");
    EXPECT_EQ(text, QString::fromUtf8("\n<b>SE PERDIÓ</b> la conexión\nlínea 2\nlínea 3"));
    EXPECT_EQ(format, Qt::PlainText); // a database value with "<" is not markup
    EXPECT_EQ(title, QString::fromUtf8("Conexión a la base de datos"));
}

// A bold version of the box font is used to measure the title, and the box must be at least 100
// pixels wider than that measure.
TEST_F(QtOperatorTest, ABoxIsWideEnoughForItsTitle) {
    // The closing message: a long title over a few short lines.
    const QString title = QStringLiteral("PROCESO FINALIZADO");
    int width = 0, titleWidth = 0;
    onNextModal([&](QWidget* w) {
        QMessageBox* box = asBox(w);
        if (!box) return false;
        QFont bold = box->font();
        bold.setBold(true);
        titleWidth = QFontMetrics(bold).horizontalAdvance(title);
        width = box->width();
        box->buttons().first()->click();
        return true;
    });
    op.messageBox("REVISE LAS CARPETAS\r\n\r\nC:\\OC_DIDUV\r\nC:\\OC_RERARARA", kInformation, title.toStdString());
    EXPECT_GT(titleWidth, 0);
    EXPECT_GE(width, titleWidth + 100);
}

TEST_F(QtOperatorTest, ErrorDialogShowsTheErrorAndAnswersLikeAMessageBox) {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    onNextModal([&](QWidget* w) {
        QMessageBox* box = asBox(w);
        if (!box || !box->button(QMessageBox::Ignore)) return false;
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->button(QMessageBox::Ignore)->click();
        return true;
    });
    // The three fields are a number, a description and a source name, and the shown text must
    // contain all three.
    ErrorInfo err{3709, "La conexión no se puede usar", "AbrirRecordset"};
    EXPECT_EQ(op.errorDialog(err, kAbortRetryIgnore, "Error en la consulta"), kIgnore);
    EXPECT_TRUE(text.contains(QString::fromUtf8("La conexión no se puede usar")));
    EXPECT_TRUE(text.contains(QStringLiteral("3709")));
    EXPECT_TRUE(text.contains(QStringLiteral("AbrirRecordset")));
    EXPECT_EQ(title, QStringLiteral("Error en la consulta"));
    EXPECT_EQ(icon, QMessageBox::Critical); // an error without an icon of its own still looks like one

    onNextModal([&](QWidget* w) {
        QMessageBox* box = asBox(w);
        if (!box) return false;
        title = box->windowTitle();
        box->buttons().first()->click();
        return true;
    });
    // An empty title must still produce a non-empty window title.
    op.errorDialog(err, kOkOnly, "");
    EXPECT_FALSE(title.isEmpty()); // the application's title stands in
}

// The handler declines a dialog whose text is not the initial value, which checks that the default
// reaches the dialog. The CRLF in the prompt becomes a newline.
TEST_F(QtOperatorTest, InputBoxReturnsTheTypedTextOrNothingWhenCancelled) {
    QString prompt;
    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        if (!dialog) return false;
        prompt = dialog->labelText();
        if (dialog->textValue() != QStringLiteral("valor inicial")) return false;
        dialog->setTextValue(QString::fromUtf8("Año 2024"));
        dialog->accept();
        return true;
    });
    EXPECT_EQ(op.inputBox("Ingrese\r\nel valor", "Titulo", "valor inicial"),
              std::optional<std::string>("Año 2024"));
    EXPECT_EQ(prompt, QStringLiteral("Ingrese\nel valor"));

    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        if (!dialog) return false;
        dialog->reject();
        return true;
    });
    EXPECT_EQ(op.inputBox("Ingrese", "Titulo", "x"), std::nullopt);
}

TEST(FileDialogFilters, SuiteFiltersBecomeFileDialogFilters) {
    struct Case {
        std::string filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"Base de Datos de Microsoft Access |*.MDB", {"Base de Datos de Microsoft Access (*.MDB *.mdb)"}},
        {"Textos|*.txt;*.csv|Todos|*.*", {"Textos (*.txt *.TXT *.csv *.CSV)", "Todos (*.*)"}},
        {"", {}},
        {"Sin patron", {}}, // a description without its pattern is dropped
        {"|*.ini", {"*.ini *.INI"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileDialogFilters(c.filter), c.expected) << c.filter;
}

TEST_F(QtOperatorTest, OpenFileDialogReturnsTheChosenFileOrNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty file is created so that the dialog has a real file to select.
    const QString path = dir.filePath(QStringLiteral("empresa.mdb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList filters;
    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return false;
        filters = dialog->nameFilters();
        dialog->setDirectory(dir.path());
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // what the Abrir button does
        return true;
    });
    // The chosen path must come back unchanged, and the filter must reach the dialog already
    // converted.
    auto chosen = op.openFileDialog("Abrir base", "Base de Datos de Microsoft Access |*.MDB");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QString::fromStdString(*chosen), path);
    EXPECT_EQ(filters, QStringList{"Base de Datos de Microsoft Access (*.MDB *.mdb)"});

    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return false;
        dialog->reject();
        return true;
    });
    EXPECT_EQ(op.openFileDialog("Abrir base", ""), std::nullopt);
}

// showModal looks up a handler by the dialog's dialogName and throws logic_error while no handler
// is registered for it. Once one is registered, that handler receives the dialog.
TEST_F(QtOperatorTest, ModalDialogsAreShownByName) {
    struct Other : ModalDialog {
        const char* dialogName() const override { return "frmOtro"; }
        bool shown = false;
    } other;
    EXPECT_THROW(op.showModal(other), std::logic_error);
    op.registerDialog("frmOtro", [](ModalDialog& d) { static_cast<Other&>(d).shown = true; });
    op.showModal(other);
    EXPECT_TRUE(other.shown);
}

} // namespace
} // namespace ocnp::ui
