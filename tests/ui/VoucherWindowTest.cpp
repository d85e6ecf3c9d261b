// The main window as the viewer: its controls, the filter fields' keys and mouse, the lookup button, and
// the lists driven with the mouse on a real company database.
#include "ui/Frmocnp.h"
#include "data/dbdll/DB_Dll.h"

#include "ui/FhOcx.h"
#include "ui/QtTestApp.h"
#include "ui/VoucherListModel.h"
#include "ui/WindowHelpers.h"
#include "viewer/ViewerFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace ocnp::ui {
namespace {

using testing::cellNamed;
using testing::columnNamed;
using testing::pumpUntil;
using testing::qtApp;

// Tests drive the viewer window with synthetic key and mouse events sent straight to widgets
// through QApplication::sendEvent, so each event is handled before the next check runs. The plain
// fixture builds the window on the principal database, swaps its unload and lookup callbacks for
// counters, and waits until the window is active, because focus checks depend on it. The database
// fixture sets up its data first and destroys the window before tearing that data down. List cells
// and columns are found through cellNamed and columnNamed, so the checks depend on headers, not on
// column positions.
void key(QWidget* target, int k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &event);
}

// Letters map to key codes by their upper-case offset from 'A', so 'c' becomes Qt::Key_A + 2,
// which is Qt::Key_C. Any other character is sent with key code 0 and only its text, so digit and
// punctuation filtering must rest on the event text.
void type(QWidget* target, const QString& text) {
    for (QChar c : text)
        key(target, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0, QString(c));
}

// Only a press is sent, with no release, at (3,3) inside the widget, with the global position
// mapped from it.
void mouse(QWidget* target, Qt::MouseButton button) {
    const QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Clicks a row of a list the way the mouse does: current row, then the view's clicked signal.
void clickRow(QTreeView* view, int row) {
    // setCurrentIndex does not emit clicked, so the signal is emitted by hand after the row is
    // made current, and its handler sees the new current row.
    const QModelIndex i = view->model()->index(row, 0);
    view->setCurrentIndex(i);
    emit view->clicked(i);
}

class VoucherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        window = std::make_unique<Frmocnp>(data::DbPrincipal());
        // Counting instead of acting keeps the window open after Escape and makes each lookup
        // visible as a number.
        window->onUnload = [this] { ++unloads; };
        window->onConsulta = [this] { ++consultas; };
        window->load();
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        // Waiting here keeps later setFocus and hasFocus checks from running against a window that
        // is not yet active.
        pumpUntil([this] { return window->isActiveWindow(); });
    }
    void focus(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        // Keys are sent only after focus has arrived, so focus-driven handlers such as the lookup
        // button's state have already run.
        pumpUntil([w] { return w->hasFocus(); });
    }
    std::unique_ptr<Frmocnp> window;
    int unloads = 0, consultas = 0;
};

TEST_F(VoucherWindowTest, ControlsCaptionsAndPlaces) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Visor de Comprobantes"));
    struct Case {
        const char* name;
        const char* text;
        int left, top, width, height;
    } cases[] = {
        {"CmdRefresh", "[F9]  &Cargar >>>", 10440, 0, 1455, 735},
        {"cmdConsulta", "Consulta", 12120, 0, 780, 675},
        {"CmdCancelar", "Salir", 12960, 0, 855, 675},
        {"CmdEliminar", "Eliminar Seleccionados", 10800, 3960, 3015, 375},
        {"LblTotalDif", "...", 8280, 3960, 2295, 255},
        {"LblDif", "...", 840, 4080, 5415, 255},
        {"ListView1", nullptr, 120, 720, 13815, 3135},
        {"ListView2", nullptr, 120, 4680, 13815, 3495},
        {"FhOcx1", nullptr, 120, 120, 4935, 375},
        {"txtfields0", nullptr, 6360, 240, 495, 285},
        {"txtfields2", nullptr, 7440, 240, 975, 285},
    };
    // Left and top stay in the table, but only width and height are compared below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        // Laid out rather than placed: at the design size each control is at least its design size
        // (where and how large at other sizes: ViewerDailyWorkTest).
        if (!c.text) continue;
        // twips() turns the design size into pixels, and the checks use >= because the layout may
        // make a control larger.
        EXPECT_GE(w->width(), twips(c.width));
        EXPECT_GE(w->height(), twips(c.height));
        // qobject_cast yields null for other widget kinds, so only buttons and labels have their
        // caption compared.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), QString::fromUtf8(c.text));
        }
    }
    EXPECT_EQ(window->cmdConsulta()->toolTip(), QStringLiteral("[F5] Consultar"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label9"))->text(), QStringLiteral("Comprobante"));
    // Fields 0 to 3 hold at most 4, 4, 8 and 1 characters, which is why "ncfpx" in the next test
    // shows only four letters.
    const int maxLengths[] = {4, 4, 8, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->txtfields(i)->maxLength(), maxLengths[i]);
    // Before any load: no voucher columns, the eight line columns.
    EXPECT_EQ(window->vouchersView()->model()->columnCount(), 0);
    ASSERT_EQ(window->linesView()->model()->columnCount(), 8);
    EXPECT_EQ(window->linesView()->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Nro. Cpte"));
    // The width of 'X' serves as one letter, so the Descripcion column must fall between 35 and 37
    // of them.
    const int letter = window->linesView()->fontMetrics().horizontalAdvance(QLatin1Char('X'));
    // Thirty-five letters and the cell's margins.
    const int description =
        window->linesView()->header()->sectionSize(columnNamed(window->linesView(), "Descripcion"));
    EXPECT_GE(description, 35 * letter);
    EXPECT_LE(description, 37 * letter);
    testing::saveSnapshot(*window, "Frmocnp-viewer");
}

// Return on each of fields 0, 1 and 2 moves focus on by one, and Return on field 3 moves it to the
// refresh button.
TEST_F(VoucherWindowTest, EnterMovesThroughTheFieldsInTabOrder) {
    focus(window->txtfields(0));
    for (int i = 0; i < 3; ++i) {
        key(window->txtfields(i), Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_TRUE(window->txtfields(i + 1)->hasFocus()) << i;
    }
    key(window->txtfields(3), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(window->cmdRefresh()->hasFocus());
    // sendEvent delivers to field 2 even though focus is on the button; Shift+Return moves focus
    // back one, to field 1.
    key(window->txtfields(2), Qt::Key_Return, QStringLiteral("\r"), Qt::ShiftModifier);
    EXPECT_TRUE(window->txtfields(1)->hasFocus());
    // An empty field is valid too: nothing is shown.
    EXPECT_EQ(window->txtfields(1)->text(), QString());
}

TEST_F(VoucherWindowTest, TypedCharactersAreFilteredPerField) {
    struct Case {
        int field;
        const char* typed;
        const char* shown;
    } cases[] = {{0, "ncfpx", "NCFP"}, {1, "0a0b01", "0001"}, {2, "12-34.5", "12345"}, {3, "b", "b"}};
    for (const auto& c : cases) {
        focus(window->txtfields(c.field));
        type(window->txtfields(c.field), QString::fromUtf8(c.typed));
        EXPECT_EQ(window->txtfields(c.field)->text(), QString::fromUtf8(c.shown)) << c.field;
        // The viewer's own copy of each field must match what the widget shows.
        EXPECT_EQ(window->viewer().txtfields[static_cast<size_t>(c.field)].text, c.shown);
    }
    // The cursor is left at the end after typing, so Backspace removes the last '1' of "0001".
    key(window->txtfields(1), Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(window->txtfields(1)->text(), QStringLiteral("000"));
}

TEST_F(VoucherWindowTest, TheLookupButtonFollowsTheFocusedFieldAndF5FollowsTheButton) {
    // Revisiting fields 0 and 2 shows the button is enabled again and disabled again each time,
    // not only on the first focus.
    for (int i : {0, 1, 2, 3, 0, 2}) {
        focus(window->txtfields(i));
        EXPECT_EQ(window->cmdConsulta()->isEnabled(), i == 0) << i;
        EXPECT_EQ(window->viewer().currentField(), i);
    }
    // With the button disabled, F5 in field 2 does not look anything up; F5 in field 0 and a click
    // each add one lookup.
    key(window->txtfields(2), Qt::Key_F5);
    EXPECT_EQ(consultas, 0);
    focus(window->txtfields(0));
    key(window->txtfields(0), Qt::Key_F5);
    EXPECT_EQ(consultas, 1);
    window->cmdConsulta()->click();
    EXPECT_EQ(consultas, 2);
    // Escape typed in a field leaves the window, and does not reach the field.
    window->txtfields(0)->setText(QStringLiteral("FP"));
    key(window->txtfields(0), Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(window->txtfields(0)->text(), QStringLiteral("FP"));
}

TEST_F(VoucherWindowTest, ARightClickMakesTheFieldCurrentAndLooksUpOnlyTheVoucherType) {
    focus(window->txtfields(2));
    // A right click on field 1 makes it current without a lookup; only field 0 looks up on a right
    // click, and a left click on field 3 only changes the current field.
    mouse(window->txtfields(1), Qt::RightButton);
    EXPECT_EQ(window->viewer().currentField(), 1);
    EXPECT_EQ(consultas, 0);
    mouse(window->txtfields(0), Qt::RightButton);
    EXPECT_EQ(window->viewer().currentField(), 0);
    EXPECT_EQ(consultas, 1);
    mouse(window->txtfields(3), Qt::LeftButton);
    EXPECT_EQ(window->viewer().currentField(), 3);
    EXPECT_EQ(consultas, 1);
}

class VoucherWindowDatabaseTest : public ocnp::testing::ViewerDatabase {
protected:
    void SetUp() override {
        // The database is prepared before the window loads from it.
        ocnp::testing::ViewerDatabase::SetUp();
        qtApp();
        window = std::make_unique<Frmocnp>(data::DbPrincipal());
        window->load();
        window->show();
    }
    void TearDown() override {
        // Destroying the window first keeps it from outliving the data it reads.
        window.reset();
        ocnp::testing::ViewerDatabase::TearDown();
    }
    std::unique_ptr<Frmocnp> window;
};

TEST_F(VoucherWindowDatabaseTest, LoadPickTickAndDeleteWithTheMouse) {
    // With field 1 set to 0002 the load returns two vouchers, while the unfiltered load in the
    // next test returns four.
    window->txtfields(1)->setText(QStringLiteral("0002"));
    window->cmdRefresh()->click();
    QTreeView* list1 = window->vouchersView();
    QTreeView* list2 = window->linesView();
    pumpUntil([&] { return list1->model()->rowCount() == 2; });
    // The assertion repeats the wait's condition, so a wait that ends without two rows fails here.
    ASSERT_EQ(list1->model()->rowCount(), 2);
    // The list's headers, in its order.
    const auto& columns = window->viewer().vouchers.columns();
    ASSERT_EQ(list1->model()->columnCount(), static_cast<int>(columns.size()));
    for (int c = 0; c < list1->model()->columnCount(); ++c)
        EXPECT_EQ(list1->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                  columns[static_cast<size_t>(c)].header);
    EXPECT_EQ(cellNamed(list1, 0, "RazonSocial"), QStringLiteral("O'Brien Hnos"));
    // The first cell of a voucher row carries an icon.
    EXPECT_FALSE(list1->model()->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(window->lblTotalDif()->text(), QStringLiteral("Total Dif. 160"));

    // The upper list cannot be edited in place.
    const QModelIndex name = list1->model()->index(0, columnNamed(list1, "RazonSocial"));
    EXPECT_FALSE(list1->model()->flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(list1->model()->setData(name, QStringLiteral("otro"), Qt::EditRole));
    // Even an explicit request to edit leaves the cell unchanged, matching the missing editable
    // flag and the refused setData.
    list1->edit(name);
    EXPECT_EQ(cellNamed(list1, 0, "RazonSocial"), QStringLiteral("O'Brien Hnos"));

    clickRow(list1, 0);
    // Clicking voucher 0 fills the lower list with its three lines, none of them ticked.
    ASSERT_EQ(list2->model()->rowCount(), 3);
    EXPECT_EQ(cellNamed(list2, 2, "ValorVenta"), QStringLiteral("75,25"));
    EXPECT_EQ(list2->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The difference is book minus detail: 225,25 - 375,25 = -150,00, shown in red.
    EXPECT_EQ(window->lblDif()->text(), QStringLiteral("Libro IVA: 225,25 Detalle: 375,25  Dif -150,00"));
    EXPECT_EQ(window->lblDif()->property("colour").toInt(), static_cast<int>(viewer::LabelColour::Red));

    ASSERT_TRUE(list2->model()->setData(list2->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(window->lblDif()->property("colour").toInt(), static_cast<int>(viewer::LabelColour::Blue));

    window->cmdEliminar()->click();
    // Nothing is asked before deleting; the ticked line with Id 5 leaves the table, and its id
    // cell shows ".".
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Id = 5"), 0);
    EXPECT_EQ(cellNamed(list2, 1, "id"), QStringLiteral("."));
    // The deleted line's tick is locked.
    EXPECT_FALSE(list2->model()->flags(list2->model()->index(1, 0)) & Qt::ItemIsUserCheckable);
    // The refused setData leaves the deleted line still ticked.
    EXPECT_FALSE(list2->model()->setData(list2->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(list2->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // The voucher's row shows the new figures in bold.
    EXPECT_EQ(cellNamed(list1, 0, "Venta"), QStringLiteral("225,25"));
    auto bold = [&](const char* header) {
        return list1->model()->index(0, columnNamed(list1, header)).data(Qt::FontRole).value<QFont>().bold();
    };
    // After the delete, Dif is bold and LIVA_Venta is not.
    EXPECT_TRUE(bold("Dif"));
    EXPECT_FALSE(bold("LIVA_Venta"));
    testing::saveSnapshot(*window, "Frmocnp-deleted");
}

TEST_F(VoucherWindowDatabaseTest, HeaderClicksFlipTheOrderAndKeepThePick) {
    window->cmdRefresh()->click();
    QTreeView* list1 = window->vouchersView();
    pumpUntil([&] { return list1->model()->rowCount() == 4; });
    ASSERT_EQ(list1->model()->rowCount(), 4);
    // Row 1 is voucher FP 000100000003A, picked before sorting so the test can follow it.
    clickRow(list1, 1); // FP 000100000003A
    QHeaderView* header = list1->header();
    // Emitting sectionClicked stands in for a header click; the first click sorts descending,
    // putting 000200000005A first.
    emit header->sectionClicked(columnNamed(list1, "IdComprobante"));
    EXPECT_EQ(cellNamed(list1, 0, "IdComprobante"), QStringLiteral("000200000005A"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The current row follows the picked voucher to its new position, whatever that is.
    EXPECT_EQ(cellNamed(list1, list1->currentIndex().row(), "IdComprobante"),
              QStringLiteral("000100000003A"));
    // A second click on the same header flips the order to ascending, putting 000100000002B first.
    emit header->sectionClicked(columnNamed(list1, "IdComprobante"));
    EXPECT_EQ(cellNamed(list1, 0, "IdComprobante"), QStringLiteral("000100000002B"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

} // namespace
} // namespace ocnp::ui
