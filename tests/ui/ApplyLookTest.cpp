/*
 * Checks that AplicarEstilo colours a window's widgets from access::paletteFor, and that with its
 * flag set it makes buttons flat and gives boxes a single-pixel border. The first test styles the
 * access dialog with each of six style numbers, comparing the colours of each control, and saves a
 * screenshot per style when OCNP_UI_SNAPSHOT_DIR is set. The second writes a settings file with
 * font, size and style, passes -1 so the style comes from there, and checks which widgets take the
 * font. It then checks that another USER does not get that saved choice.
 */
#include "ui/ApplyLook.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "data/dbdll/DB_Dll.h"
#include "support/Scripted.h"
#include "ui/FrmAcceso.h"
#include "ui/QtTestApp.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

namespace ocnp::ui {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;
using testing::qtApp;

// Turns an access::Rgb into a QColor so it can be compared with palette colours.
QColor qc(const access::Rgb& c) {
    return QColor(c.r, c.g, c.b);
}

class LookAndFeelTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        data::resetDataAccess();
        AppPaths::set(dir.str(), "ocnp");
        // The database name and USER "ventas" go with the settings sections named VENTAS_EMPRESA
        // below.
        data::DbPrincipal().settings().gDBName = "EMPRESA";
    }
    void TearDown() override { data::resetDataAccess(); }
    TempDir dir;
    ScopedEnv user{"USER", std::string("ventas")};
};

// The Part's six palettes on the access dialog's controls, one screenshot each.
TEST_F(LookAndFeelTest, EveryStyleColoursTheAccessDialog) {
    const QString shots = qEnvironmentVariable("OCNP_UI_SNAPSHOT_DIR");
    // The six style numbers the comment above names, each checked on a new dialog.
    for (int style : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE(style);
        AccessDialogModel model;
        model.TxtServidor = "(embedded)";
        model.TxtDbName = "EMPRESA";
        FrmAcceso dlg(model, data::DbPrincipal());
        AplicarEstilo(data::DbPrincipal(), dlg, true, style);
        const access::StylePalette p = access::paletteFor(style);
        EXPECT_EQ(dlg.palette().color(QPalette::Window), qc(p.window));
        auto* title = dlg.findChild<QLabel*>("Label5");
        EXPECT_EQ(title->palette().color(QPalette::WindowText), qc(p.text));
        // The title takes the text colour but fills no background of its own, so the window colour
        // shows through.
        EXPECT_FALSE(title->autoFillBackground());
        auto* frame = dlg.findChild<QGroupBox*>("framAcceso");
        EXPECT_EQ(frame->palette().color(QPalette::Window), qc(p.window));
        EXPECT_EQ(frame->palette().color(QPalette::WindowText), qc(p.frameCaption));
        for (QLineEdit* box : {dlg.TxtServidor(), dlg.TxtDbName(), dlg.TxtPuerto()}) {
            EXPECT_EQ(box->palette().color(QPalette::Base), qc(p.input)) << box->objectName().toStdString();
            EXPECT_EQ(box->palette().color(QPalette::Text), qc(p.text)) << box->objectName().toStdString();
            // With the flag set, boxes get a stylesheet border of "1px solid".
            EXPECT_TRUE(box->styleSheet().contains(QStringLiteral("1px solid"))) << "flat, single border";
        }
        EXPECT_EQ(dlg.lstBases()->palette().color(QPalette::Base), qc(p.input));
        EXPECT_EQ(dlg.lstBases()->palette().color(QPalette::Text), qc(p.text));
        for (QPushButton* b : {dlg.bcAceptar(), dlg.bcCancelar(), dlg.CmdRegistrar()}) {
            EXPECT_EQ(b->palette().color(QPalette::ButtonText), qc(p.buttonText))
                << b->objectName().toStdString();
            EXPECT_EQ(b->palette().color(QPalette::Button), qc(p.button)) << b->objectName().toStdString();
            EXPECT_TRUE(b->isFlat());
        }
        // Screenshots are taken only when the variable names a folder; they need the dialog shown
        // and its events processed first.
        if (!shots.isEmpty()) {
            dlg.show();
            QApplication::processEvents();
            dlg.grab().save(QDir(shots).filePath(QStringLiteral("frmAcceso-style%1.png").arg(style)));
        }
    }
}

TEST_F(LookAndFeelTest, FontsExceptSymbolsAndTitlesAndThePlainLook) {
#ifdef _WIN32
    GTEST_SKIP() << "the settings name the Linux desktop's font (DejaVu Sans), which Windows lacks and replaces, "
                    "and the windowsvista style keeps its own colours for labels and buttons (seen under Wine)";
#endif
    QWidget w;
    auto* layout = new QVBoxLayout(&w);
    auto* plain = new QLabel("texto", &w);
    auto* symbol = new QLabel("r", &w);
    symbol->setFont(QFont(QStringLiteral("Marlett"), 10));
    auto* big = new QLabel("titulo", &w);
    QFont bigFont(QStringLiteral("Tahoma"));
    bigFont.setPointSize(14);
    big->setFont(bigFont);
    auto* box = new QLineEdit(&w);
    auto* button = new QPushButton("Aceptar", &w);
    auto* check = new QCheckBox("uno", &w);
    auto* grid = new QTableWidget(2, 2, &w);
    for (QWidget* c : std::initializer_list<QWidget*>{plain, symbol, big, box, button, check, grid})
        layout->addWidget(c);
    // Saved choices for this user and database: font DejaVu Sans at size 11, and style 2.
    std::ofstream(dir.file("zo000zi.ini")) << "[VENTAS_EMPRESAFont]\r\nFont=DejaVu Sans\r\n"
                                           << "[VENTAS_EMPRESAFontSize]\r\nFontSize=11\r\n"
                                           << "[VENTAS_EMPRESAStyles]\r\nStyles=2\r\n";
    // With the flag clear and style -1, the style comes from the settings, so palette 2 is
    // expected.
    AplicarEstilo(data::DbPrincipal(), w, false, -1);
    const access::StylePalette p = access::paletteFor(2);
    EXPECT_EQ(plain->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(plain->font().pointSizeF(), 11);
    // The Marlett label and the 14-point Tahoma label keep their own fonts, while the plain label
    // and the grid take the saved font.
    EXPECT_EQ(symbol->font().family(), QStringLiteral("Marlett"));
    EXPECT_EQ(symbol->font().pointSize(), 10);
    EXPECT_EQ(big->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(big->font().pointSize(), 14);
    // Every label takes the text colour, including those that keep their font.
    for (QLabel* l : {plain, symbol, big})
        EXPECT_EQ(l->palette().color(QPalette::WindowText), qc(p.text));
    // Not flat: the button keeps its standard look and only takes the text colour; boxes keep their border.
    EXPECT_FALSE(button->isFlat());
    EXPECT_TRUE(button->styleSheet().isEmpty());
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), qc(p.buttonText));
    EXPECT_TRUE(box->styleSheet().isEmpty());
    EXPECT_EQ(box->palette().color(QPalette::Base), qc(p.input));
    EXPECT_EQ(check->palette().color(QPalette::Window), qc(p.window));
    EXPECT_EQ(grid->palette().color(QPalette::Base), qc(p.input));
    // The grid's header uses the palette's header colour, not its input colour.
    EXPECT_EQ(grid->horizontalHeader()->palette().color(QPalette::Button), qc(p.header));
    EXPECT_EQ(grid->font().family(), QStringLiteral("DejaVu Sans"));

    // Another operator on the same workstation and database keeps his own choice.
    ScopedEnv other{"USER", std::string("jefe")};
    AplicarEstilo(data::DbPrincipal(), w, false, -1);
    EXPECT_EQ(w.palette().color(QPalette::Window), qc(access::paletteFor(4).window));
    AplicarEstilo(data::DbPrincipal(), w, false, 3);
    EXPECT_EQ(w.palette().color(QPalette::Window), qc(access::paletteFor(3).window));
}

} // namespace
} // namespace ocnp::ui
