// The lookup dialog on the offscreen platform: the search box narrows the rows, Enter or a double click
// picks, Esc picks nothing; the windowed operator shows it for a "Consulta".
#include "ui/LookupDialog.h"

#include "data/dbdll/DB_Dll.h"
#include "lookup/LookupRequest.h"
#include "ui/QtOperator.h"
#include "ui/OperatorInput.h"
#include "ui/QtTestApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

namespace ocnp::ui {
namespace {

using lookup::LookupRequest;
using testing::onNextModal;
using testing::qtApp;

LookupRequest voucherTypes() {
    LookupRequest r;
    r.statement = "select Descripcion,Codigo from VT_TA_Cpte ";
    r.keyColumn = "Codigo";
    r.extraColumns = {"Descripcion"};
    r.columns = {"Descripcion", "Codigo"};
    r.rows = {{"Factura Proforma", "FP"},
              {"Nota de Credito Proforma", "NCFP"},
              {"Factura de Compra", "FC"},
              {"Orden de Compra", "OC"},
              {"Pub O'Brien", "OB"}};
    return r;
}

void press(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
}

class LookupDialogTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }
};

TEST_F(LookupDialogTest, SearchNarrowsTheRowsIgnoringCase) {
    LookupRequest r = voucherTypes();
    LookupRowsModel model(r);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Codigo");
    struct Case {
        const char* search;
        std::vector<int> rows;
    } cases[] = {{"proforma", {0, 1}}, {"  COMPRA ", {2, 3}}, {"ncfp", {1}},
                 {"o'brien", {4}},     {"zzz", {}},           {"", {0, 1, 2, 3, 4}}};
    for (const auto& c : cases) {
        model.setSearch(QString::fromUtf8(c.search));
        std::vector<int> got;
        for (int i = 0; i < model.rowCount(); ++i)
            got.push_back(model.requestRow(i));
        EXPECT_EQ(got, c.rows) << c.search;
    }
    model.setSearch("compra");
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "Orden de Compra");
}

TEST_F(LookupDialogTest, TypingThenEnterPicksTheFirstMatchingRow) {
    LookupRequest r = voucherTypes();
    onNextModal([](QWidget* w) {
        auto* dialog = qobject_cast<LookupDialog*>(w);
        if (!dialog) return false;
        dialog->searchBox()->setText("orden");
        press(dialog->searchBox(), Qt::Key_Return);
        return true;
    });
    showLookupDialog(r);
    EXPECT_EQ(r.pickedKey(), "OC");
    EXPECT_EQ(r.pickedExtras(), std::vector<std::string>{"Orden de Compra"});
}

TEST_F(LookupDialogTest, DownArrowThenDoubleClickPicks) {
    LookupRequest r = voucherTypes();
    onNextModal([](QWidget* w) {
        auto* dialog = qobject_cast<LookupDialog*>(w);
        if (!dialog) return false;
        dialog->searchBox()->setText("proforma");
        press(dialog->searchBox(), Qt::Key_Down);
        emit dialog->table()->doubleClicked(dialog->table()->currentIndex());
        return true;
    });
    showLookupDialog(r);
    EXPECT_EQ(r.pickedKey(), "NCFP");
}

TEST_F(LookupDialogTest, EscPicksNothing) {
    LookupRequest r = voucherTypes();
    r.picked = 2;
    onNextModal([](QWidget* w) {
        if (!qobject_cast<LookupDialog*>(w)) return false;
        press(w, Qt::Key_Escape);
        return true;
    });
    showLookupDialog(r);
    EXPECT_FALSE(r.hasPick());
    EXPECT_EQ(r.pickedKey(), "");
    EXPECT_TRUE(r.pickedExtras().empty());
}

TEST_F(LookupDialogTest, EnterWithNoMatchingRowKeepsTheDialogOpen) {
    LookupRequest r = voucherTypes();
    onNextModal([](QWidget* w) {
        auto* dialog = qobject_cast<LookupDialog*>(w);
        if (!dialog) return false;
        dialog->searchBox()->setText("zzz");
        press(dialog->searchBox(), Qt::Key_Return);
        const bool stillOpen = dialog->isVisible();
        EXPECT_TRUE(stillOpen);
        dialog->searchBox()->setText("fc");
        press(dialog->table(), Qt::Key_Enter);
        return true;
    });
    showLookupDialog(r);
    EXPECT_EQ(r.pickedKey(), "FC");
}

// The row Enter will pick stands out as the style's selection does, though the focus is in the search box.
TEST_F(LookupDialogTest, TheRowEnterPicksIsDrawnAsTheSelection) {
    LookupRequest r = voucherTypes();
    LookupDialog dlg(r);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    testing::typeText(QStringLiteral("compra"));
    ASSERT_EQ(QApplication::focusWidget(), dlg.searchBox());
    ASSERT_EQ(dlg.table()->currentIndex().row(), 0);
    testing::saveSnapshot(dlg, "frmConsulta");
    const QColor selection = QApplication::palette(dlg.table()).color(QPalette::Active, QPalette::Highlight);
    const QRect cell = dlg.table()->visualRect(dlg.rowsModel()->index(0, 1));
    const QColor drawn = testing::drawnAt(*dlg.table()->viewport(), QPoint(cell.right() - 3, cell.center().y()));
    EXPECT_TRUE(testing::nearColour(drawn, selection))
        << "drawn " << drawn.name().toStdString() << ", the selection " << selection.name().toStdString();
    const QRect other = dlg.table()->visualRect(dlg.rowsModel()->index(1, 1));
    EXPECT_FALSE(testing::nearColour(testing::drawnAt(*dlg.table()->viewport(),
                                                      QPoint(other.right() - 3, other.center().y())),
                                     selection))
        << "only the chosen row";
}

TEST_F(LookupDialogTest, TheWindowedOperatorShowsAConsulta) {
    QtOperator op(data::DbPrincipal());
    LookupRequest r = voucherTypes();
    onNextModal([](QWidget* w) {
        auto* dialog = qobject_cast<LookupDialog*>(w);
        if (!dialog) return false;
        dialog->searchBox()->setText("brien");
        press(dialog->searchBox(), Qt::Key_Return);
        return true;
    });
    op.showModal(r);
    EXPECT_EQ(r.pickedKey(), "OB");
}

} // namespace
} // namespace ocnp::ui
