// The viewer as it is used all day: the pick follows the highlighted voucher however it moved, a load
// takes what the fields show, lists sort by value, the window lays out at any size, nothing starts
// inside a load, the date selector re-applies a period chosen again, the first focus.
#include "ui/Frmocnp.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/ProgressDisplay.h"
#include "lookup/Catalogue.h"
#include "startup/AccessLog.h"
#include "base/Session.h"
#include "ui/FhOcx.h"
#include "ui/Lbf_CtrlDisplay.h"
#include "ui/QtTestApp.h"
#include "support/RunProgram.h"
#include "base/FilePath.h"
#include "ui/WindowHelpers.h"
#include "viewer/ViewerFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#ifdef _WIN32
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <sqlite3.h>

namespace ocnp::ui {
namespace {

using testing::cellNamed;
using testing::columnNamed;
using testing::pumpUntil;

// Under Wine the dialogs' font is a wide serif, not Segoe UI: the window's minimum width is about 1260
// pixels, so it cannot fit 800x600 there. Wine's ntdll names itself; real Windows has no such export.
bool wineWideFont() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}
constexpr const char* kWineWideFont =
    "under Wine the dialogs' font is a wide serif, not Segoe UI: the window cannot shrink to 800x600 there "
    "(its minimum width is about 1260 pixels); real Windows only";
using testing::qtApp;

void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(target, &release);
}

class ViewerWindow : public ocnp::testing::ViewerDatabase {
protected:
    void SetUp() override {
        ocnp::testing::ViewerDatabase::SetUp();
        qtApp();
        window = std::make_unique<Frmocnp>(data::DbPrincipal());
        window->load();
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        pumpUntil([this] { return window->isActiveWindow(); });
    }
    void TearDown() override {
        window.reset();
        ocnp::testing::ViewerDatabase::TearDown();
    }
    void load(int rows) {
        window->cmdRefresh()->click();
        pumpUntil([&] { return window->vouchersView()->model()->rowCount() == rows; });
        ASSERT_EQ(window->vouchersView()->model()->rowCount(), rows);
    }
    std::unique_ptr<Frmocnp> window;
};

TEST_F(ViewerWindow, ThePickFollowsTheHighlightedVoucherHoweverItMoved) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    QTreeView* list2 = window->linesView();
    list1->setFocus();
    list1->setCurrentIndex(list1->model()->index(0, 0));
    struct Case {
        const char* how;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        int row; // the row highlighted afterwards
    } cases[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, {}, 1},
        {"Down again", Qt::Key_Down, Qt::NoModifier, {}, 2},
        {"Up", Qt::Key_Up, Qt::NoModifier, {}, 1},
        {"End", Qt::Key_End, Qt::NoModifier, {}, 3},
        {"Home", Qt::Key_Home, Qt::NoModifier, {}, 0},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, {}, 3},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, {}, 0},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, {}, 3},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, {}, 0},
        // Type-ahead on the row text, the voucher's date: 05/11/2026 is the third row.
        {"type-ahead", Qt::Key_0, Qt::NoModifier, QStringLiteral("05"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.text.isEmpty())
            key(list1, c.key, c.mods);
        else
            list1->keyboardSearch(c.text);
        ASSERT_EQ(list1->currentIndex().row(), c.row);
        // The viewer's pick, the lines below, the comparison: all the highlighted voucher's.
        ASSERT_TRUE(window->viewer().vouchers.selected());
        EXPECT_EQ(static_cast<int>(*window->viewer().vouchers.selected()), c.row);
        const QString id = cellNamed(list1, c.row, "IdComprobante");
        for (int r = 0; r < list2->model()->rowCount(); ++r)
            EXPECT_EQ(cellNamed(list2, r, "Nro. Cpte"), id);
        const QString book = cellNamed(list1, c.row, "LIVA_Venta").trimmed();
        EXPECT_TRUE(
            window->lblDif()->text().startsWith(QStringLiteral("Libro IVA: ") + book.left(book.indexOf(','))))
            << window->lblDif()->text().toStdString() << " / " << book.toStdString();
    }
    // A tick survives a sort that moves the voucher: its lines are not read again.
    list1->setCurrentIndex(list1->model()->index(2, 0)); // FP 000200000004A, three lines
    ASSERT_EQ(list2->model()->rowCount(), 3);
    ASSERT_TRUE(list2->model()->setData(list2->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    emit list1->header()->sectionClicked(columnNamed(list1, "Dif")); // by Dif, descending
    EXPECT_EQ(cellNamed(list1, list1->currentIndex().row(), "IdComprobante"),
              QStringLiteral("000200000004A"));
    EXPECT_EQ(list2->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Deleting acts on the highlighted voucher's lines.
    key(list1, Qt::Key_Home);
    const QString top = cellNamed(list1, 0, "IdComprobante");
    for (int r = 0; r < list2->model()->rowCount(); ++r)
        EXPECT_EQ(cellNamed(list2, r, "Nro. Cpte"), top);
}

TEST_F(ViewerWindow, ALoadTakesTheTextTheFieldsShowEnterOrNot) {
    // Typed, focus still in the field, no Enter: the load started with Alt+C takes it.
    QLineEdit* desde = window->fhOcx1()->txtFechas(0);
    desde->setFocus();
    pumpUntil([&] { return desde->hasFocus(); });
    for (QChar c : QStringLiteral("05/11/2026"))
        key(desde, c == QLatin1Char('/') ? Qt::Key_Slash : Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier,
            QString(c));
    ASSERT_EQ(desde->text(), QStringLiteral("05/11/2026"));
    key(window->cmdRefresh(), Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
    window->cmdRefresh()->click(); // what the accelerator does
    pumpUntil([&] { return window->vouchersView()->model()->rowCount() == 2; });
    ASSERT_EQ(window->vouchersView()->model()->rowCount(), 2);
    EXPECT_EQ(cellNamed(window->vouchersView(), 0, "IdComprobante"), QStringLiteral("000200000004A"));
    EXPECT_TRUE(desde->hasFocus());

    // The same for a filter field typed into.
    QLineEdit* letra = window->txtfields(1);
    letra->setFocus();
    pumpUntil([&] { return letra->hasFocus(); });
    for (QChar c : QStringLiteral("0002"))
        key(letra, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
    window->fhOcx1()->txtFechas(0)->clear();
    window->cmdRefresh()->click();
    pumpUntil([&] { return window->vouchersView()->model()->rowCount() == 2; });
    EXPECT_EQ(cellNamed(window->vouchersView(), 1, "IdComprobante"), QStringLiteral("000200000005A"));
}

TEST_F(ViewerWindow, NumberColumnsSortByValue) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    emit list1->header()->sectionClicked(columnNamed(list1, "Dif")); // Dif, descending
    QStringList difs;
    for (int r = 0; r < 4; ++r)
        difs << cellNamed(list1, r, "Dif").trimmed();
    EXPECT_EQ(difs, (QStringList{"1000,10", "150,00", "10,00", "-520,25"}));
    emit list1->header()->sectionClicked(columnNamed(list1, "Dif"));
    EXPECT_EQ(cellNamed(list1, 0, "Dif").trimmed(), QStringLiteral("-520,25"));
    EXPECT_EQ(cellNamed(list1, 1, "Dif").trimmed(), QStringLiteral("10,00"));
}

// The controls of the top bar and of the buttons' row: none clipped (smaller than its text needs), none
// over another, all inside the window; the lists take what is left.
void expectLaidOut(Frmocnp& w, const char* where) {
    SCOPED_TRACE(where);
    QWidget* area = w.centralWidget();
    const QRect inside = area->rect();
    std::vector<QWidget*> fixed = {w.fhOcx1(),      w.findChild<QLabel*>(QStringLiteral("Label9")),
                                   w.cmdRefresh(),  w.cmdConsulta(),
                                   w.cmdSalir(),    w.cmdEliminar(),
                                   w.lblTotalDif(), w.lblDif()};
    for (int i = 0; i < 4; ++i)
        fixed.push_back(w.txtfields(i));
    for (QWidget* c : fixed) {
        SCOPED_TRACE(c->objectName().toStdString());
        const QRect g = c->geometry();
        EXPECT_TRUE(inside.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        // Buttons and the heading: their text's room. The date selector: its controls' least room (its
        // fields are checked below, as are the filter fields, by the text they must hold).
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            QString caption = b->text();
            caption.remove(QLatin1Char('&'));
            EXPECT_GE(g.width(), b->fontMetrics().horizontalAdvance(caption) + 8);
            EXPECT_GE(g.height(), b->sizeHint().height());
        } else if (c == w.findChild<QLabel*>(QStringLiteral("Label9"))) {
            EXPECT_GE(g.width(), c->sizeHint().width());
        } else if (c == w.fhOcx1()) {
            EXPECT_GE(g.width(), c->minimumSizeHint().width());
        }
        EXPECT_GE(g.height(), c->minimumSizeHint().height());
        for (QWidget* other : fixed)
            if (other != c) {
                EXPECT_FALSE(g.intersects(other->geometry())) << other->objectName().toStdString();
            }
    }
    for (int i = 0; i < 4; ++i) {
        QLineEdit* e = w.txtfields(i);
        const int room = e->fontMetrics().horizontalAdvance(QString(e->maxLength(), QLatin1Char('0')));
        EXPECT_GE(e->width(), room) << i;
    }
    for (int i = 0; i < 2; ++i) {
        QLineEdit* d = w.fhOcx1()->txtFechas(i);
        EXPECT_GE(d->width(), d->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")));
        EXPECT_GE(d->mapTo(area, QPoint(d->width(), 0)).x(), 0);
        EXPECT_LE(d->mapTo(area, QPoint(d->width(), 0)).x(), w.txtfields(0)->x());
    }
    // The lists: the full width, between the bars, and every pixel of height left over.
    QTreeView* l1 = w.vouchersView();
    QTreeView* l2 = w.linesView();
    EXPECT_GT(l1->y(), w.cmdRefresh()->geometry().bottom());
    EXPECT_LT(l1->geometry().bottom(), w.cmdEliminar()->y());
    EXPECT_GT(l2->y(), w.cmdEliminar()->geometry().bottom());
    EXPECT_LE(l2->geometry().bottom(), inside.bottom());
    EXPECT_GE(l1->width(), inside.width() - 20);
    EXPECT_NEAR(l1->height(), l2->height(), 2);
    EXPECT_GE(l1->height(), 5 * l1->fontMetrics().height());
}

TEST_F(ViewerWindow, TheWindowLaysOutAtEverySize) {
    if (wineWideFont()) GTEST_SKIP() << kWineWideFont;
    struct Case {
        const char* name;
        QSize size;
    } cases[] = {{"design size", QSize(twips(14070), twips(8235))},
                 {"800x600", QSize(800, 600)},
                 {"large", QSize(1600, 1000)}};
    int lastTop = -1;
    for (const auto& c : cases) {
        window->resize(c.size);
        QApplication::processEvents();
        EXPECT_EQ(window->size(), c.size) << c.name; // it can shrink to 800x600
        expectLaidOut(*window, c.name);
        // The top bar stays where it is; the buttons keep their size.
        if (lastTop >= 0) {
            EXPECT_EQ(window->cmdRefresh()->y(), lastTop);
        }
        lastTop = window->cmdRefresh()->y();
        testing::saveSnapshot(*window, (std::string("Frmocnp-") + c.name).c_str());
    }
    EXPECT_LE(window->minimumSizeHint().width(), 800);
    EXPECT_LE(window->minimumSizeHint().height(), 600);
    // Text a quarter larger, as at 120 dpi: the controls grow with it and nothing is clipped.
    QFont larger = window->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    window->setFont(larger);
    window->resize(window->minimumSizeHint().expandedTo(QSize(twips(14070), twips(8235))) * 1.25);
    QApplication::processEvents();
    expectLaidOut(*window, "120 dpi");
    testing::saveSnapshot(*window, "Frmocnp-120dpi");
}

// Presses every control that would start something from inside the events a load processes.
class ImpatientOperator : public ocnp::testing::ScriptedOperator {
public:
    explicit ImpatientOperator(Frmocnp& w) : w_(w) {}
    void processEvents() override {
        ++processed;
        w_.cmdRefresh()->click();
        w_.cmdEliminar()->click();
        emit w_.vouchersView()->header()->sectionClicked(6);
        if (w_.vouchersView()->model()->rowCount() > 0)
            w_.vouchersView()->setCurrentIndex(w_.vouchersView()->model()->index(0, 0));
        QApplication::processEvents();
    }
    int processed = 0;

private:
    Frmocnp& w_;
};

class TickingClock : public ManualClock {
public:
    TickingClock() : ManualClock(DateTime::fromCivilOrThrow(2026, 11, 10, 9, 0, 0)) {}
    int64_t monotonicMs() override { return ms_ += 60; }

private:
    int64_t ms_ = 0;
};

TEST_F(ViewerWindow, ASecondLoadAskedForDuringALoadChangesNothing) {
    TickingClock ticking;
    setClock(&ticking);
    {
        ImpatientOperator impatient(*window);
        window->cmdRefresh()->click();
        EXPECT_GT(impatient.processed, 1);
        EXPECT_TRUE(impatient.asked.empty());
    }
    setClock(nullptr);
    setOperator(&op);
    QApplication::processEvents();
    QTreeView* list1 = window->vouchersView();
    ASSERT_EQ(list1->model()->rowCount(), 4);
    ASSERT_EQ(list1->model()->columnCount(), 10);
    EXPECT_EQ(list1->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("tc"));
    EXPECT_EQ(list1->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("Dif"));
    EXPECT_EQ(cellNamed(list1, 0, "IdComprobante"), QStringLiteral("000100000002B"));
    EXPECT_EQ(cellNamed(list1, 0, "Dif").trimmed(), QStringLiteral("1000,10"));
    EXPECT_EQ(window->lblTotalDif()->text(), QStringLiteral("Total Dif. 639,85"));
    EXPECT_EQ(progressDisplay().window(), nullptr);
}

TEST_F(ViewerWindow, ALockedDatabaseLeavesTheWindowAnsweringAndCancelEndsTheWait) {
    sqlite3* other = nullptr;
    sqlite3_open(companyFile().c_str(), &other);
    sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    TickingClock ticking;
    setClock(&ticking);
    struct Answering : ocnp::testing::ScriptedOperator {
        void processEvents() override {
            ++processed;
            QApplication::processEvents(); // repaints and button presses run
            if (processed == 10) {
                ProgressWindow* w = progressDisplay().window();
                if (auto* h = dynamic_cast<HeadlessProgressWindow*>(w)) h->pressCancel();
            }
        }
        int processed = 0;
    };
    {
        Answering answering;
        window->cmdRefresh()->click();
        EXPECT_GE(answering.processed, 10);
        EXPECT_TRUE(answering.asked.empty());
    }
    setClock(nullptr);
    setOperator(&op);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(window->vouchersView()->model()->rowCount(), 0);
    EXPECT_FALSE(window->viewer().busy());
    load(4); // the lock is gone: the next load runs
}

// Another program's connection to the company file, holding the lock its statements took until released.
class OtherProgram {
public:
    OtherProgram(const std::string& file, const char* statements) {
        sqlite3_open(file.c_str(), &db_);
        EXPECT_EQ(sqlite3_exec(db_, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~OtherProgram() { release(); }
    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// An operator kept waiting by a statement: every round of events it presses what would start other work
// (a load, a deletion, a sort), and at round `cancelAt` it presses the progress display's Cancelar.
class WaitingOperator : public ocnp::testing::ScriptedOperator {
public:
    WaitingOperator(Frmocnp& w, int cancelAt) : w_(w), cancelAt_(cancelAt) {}
    void processEvents() override {
        ++processed;
        if (auto* h = dynamic_cast<HeadlessProgressWindow*>(progressDisplay().window())) {
            displayCaption = h->caption;
            if (processed >= cancelAt_ && cancelAt_ > 0) h->pressCancel();
        }
        w_.cmdRefresh()->click();
        w_.cmdEliminar()->click();
        emit w_.vouchersView()->header()->sectionClicked(6);
        QApplication::processEvents();
        if (onRound) onRound(processed);
    }
    int processed = 0;
    std::string displayCaption;
    std::function<void(int)> onRound;

private:
    Frmocnp& w_;
    int cancelAt_;
};

TEST_F(ViewerWindow, APickHeldUpByALockLeavesTheWindowAnsweringAndCancelPicksNothing) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    QTreeView* list2 = window->linesView();
    list1->setCurrentIndex(list1->model()->index(0, 0));
    ASSERT_EQ(list2->model()->rowCount(), 1);
    OtherProgram writer(companyFile(), "BEGIN EXCLUSIVE");
    TickingClock ticking;
    setClock(&ticking);
    {
        WaitingOperator waiting(*window, 12);
        bool highlighted = false; // the voucher being read, while it waits
        waiting.onRound = [&](int) {
            highlighted = list1->selectionModel()->isRowSelected(2, QModelIndex());
        };
        // As a mouse press moves it: the current row first, the selection once the press is handled.
        list1->selectionModel()->setCurrentIndex(list1->model()->index(2, 0), QItemSelectionModel::NoUpdate);
        EXPECT_GE(waiting.processed, 12);
        EXPECT_TRUE(highlighted);
        EXPECT_EQ(waiting.displayCaption, "Cargando Detalle");
        EXPECT_TRUE(waiting.asked.empty());
    }
    setClock(nullptr);
    setOperator(&op);
    EXPECT_FALSE(window->viewer().busy());
    EXPECT_EQ(progressDisplay().window(), nullptr);
    // Nothing picked, no lines, no comparison; neither a load nor a sort ran meanwhile.
    EXPECT_FALSE(window->viewer().vouchers.selected());
    EXPECT_EQ(list2->model()->rowCount(), 0);
    EXPECT_EQ(window->lblDif()->text(), QStringLiteral("..."));
    ASSERT_EQ(list1->model()->rowCount(), 4);
    EXPECT_EQ(cellNamed(list1, 0, "IdComprobante"), QStringLiteral("000100000002B"));
    EXPECT_FALSE(list1->header()->isSortIndicatorShown());

    // Chosen again once the lock is gone, the voucher shows its lines.
    writer.release();
    emit list1->clicked(list1->model()->index(2, 0));
    EXPECT_EQ(list2->model()->rowCount(), 3);
    EXPECT_EQ(cellNamed(list2, 0, "Nro. Cpte"), QStringLiteral("000200000004A"));
}

TEST_F(ViewerWindow, WhenTheLockOfAPickIsReleasedTheLinesFollowTheRowHighlightedMeanwhile) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    QTreeView* list2 = window->linesView();
    auto writer = std::make_unique<OtherProgram>(companyFile(), "BEGIN EXCLUSIVE");
    TickingClock ticking;
    setClock(&ticking);
    // A click on the third voucher: its press starts the pick, its release arrives while the pick waits.
    const QPoint at = list1->visualRect(list1->model()->index(2, 0)).center();
    const QPoint global = list1->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    {
        WaitingOperator waiting(*window, 0);
        waiting.onRound = [&](int round) {
            if (round == 2) QApplication::sendEvent(list1->viewport(), &release);
            if (round != 3) return;
            key(list1, Qt::Key_Home); // the operator moves on
            writer->release();
        };
        QApplication::sendEvent(list1->viewport(), &press);
        EXPECT_GE(waiting.processed, 3);
        EXPECT_TRUE(waiting.asked.empty());
    }
    setClock(nullptr);
    setOperator(&op);
    QApplication::processEvents();
    // The lines, the comparison and the highlight: all the first voucher's, where the operator went.
    EXPECT_EQ(list1->currentIndex().row(), 0);
    ASSERT_TRUE(window->viewer().vouchers.selected());
    EXPECT_EQ(*window->viewer().vouchers.selected(), 0u);
    ASSERT_EQ(list2->model()->rowCount(), 1);
    EXPECT_EQ(cellNamed(list2, 0, "Nro. Cpte"), QStringLiteral("000100000002B"));
    EXPECT_TRUE(list1->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_FALSE(list1->selectionModel()->isRowSelected(2, QModelIndex()));
}

TEST_F(ViewerWindow, ADeletionHeldUpByALockLeavesTheWindowAnsweringAndCancelDeletesNothing) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    QTreeView* list2 = window->linesView();
    list1->setCurrentIndex(list1->model()->index(2, 0)); // FP 000200000004A, three lines
    ASSERT_EQ(list2->model()->rowCount(), 3);
    for (int r : {0, 2})
        ASSERT_TRUE(list2->model()->setData(list2->model()->index(r, 0), Qt::Checked, Qt::CheckStateRole));
    const QString venta = cellNamed(list1, 2, "Venta"), dif = cellNamed(list1, 2, "Dif");
    {
        // A reader that keeps its lock: both deletes run, their commit waits for it.
        OtherProgram reader(companyFile(), "BEGIN; SELECT count(*) FROM v_mv_cpteinsumos");
        TickingClock ticking;
        setClock(&ticking);
        {
            WaitingOperator waiting(*window, 12);
            window->cmdEliminar()->click();
            EXPECT_GE(waiting.processed, 12);
            EXPECT_EQ(waiting.displayCaption, "Eliminando");
            EXPECT_TRUE(waiting.asked.empty()) << "a cancelled deletion asks nothing";
        }
        setClock(nullptr);
        setOperator(&op);
        EXPECT_FALSE(window->viewer().busy());
        EXPECT_EQ(progressDisplay().window(), nullptr);
        EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 7) << "nothing deleted";
        for (int r = 0; r < 3; ++r) {
            EXPECT_NE(cellNamed(list2, r, "ValorVenta"), QStringLiteral(".")) << r;
            EXPECT_FALSE(window->viewer().voucherLines.row(static_cast<size_t>(r)).locked) << r;
        }
        EXPECT_EQ(cellNamed(list1, 2, "Venta"), venta);
        EXPECT_EQ(cellNamed(list1, 2, "Dif"), dif);
        EXPECT_FALSE(window->viewer().vouchers.row(2).bold(
            ocnp::testing::columnNamed(window->viewer().vouchers, "Venta")));
    }
    // The lock gone, the same click deletes both lines.
    window->cmdEliminar()->click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 5);
    EXPECT_EQ(cellNamed(list2, 0, "ValorVenta"), QStringLiteral("."));
    EXPECT_EQ(cellNamed(list2, 2, "ValorVenta"), QStringLiteral("."));
    EXPECT_EQ(cellNamed(list1, 2, "Venta"), QStringLiteral("150"));
}

// A lookup whose table another program holds: the window keeps answering, the display offers Cancelar
// after a moment, and Cancelar ends the wait with no lookup shown and every field as it was; nothing
// else starts meanwhile.
TEST_F(ViewerWindow, ALookupHeldUpByALockLeavesTheWindowAnsweringAndCancelChangesNoField) {
    // The voucher-type lookup reads its table from the company, as start-up sets it up.
    struct LookupOnCompany {
        LookupOnCompany() {
            auto& c = lookup::lookupComponent();
            c = lookup::LookupComponent{};
            c.db = &data::DbPrincipal();
            c.catalogueFile = AppPaths::inAppDir("consultas.qdn");
            EXPECT_TRUE(lookup::CrearCatalogoConsultas());
        }
        ~LookupOnCompany() { lookup::lookupComponent() = lookup::LookupComponent{}; }
    } lookupOnCompany;
    load(4);
    window->txtfields(0)->setFocus();
    pumpUntil([&] { return window->txtfields(0)->hasFocus(); });
    window->txtfields(0)->setText(QStringLiteral("FV"));
    ASSERT_TRUE(window->cmdConsulta()->isEnabled());
    OtherProgram writer(companyFile(), "BEGIN EXCLUSIVE");
    TickingClock ticking;
    setClock(&ticking);
    {
        WaitingOperator waiting(*window, 12);
        window->cmdConsulta()->click();
        EXPECT_GE(waiting.processed, 12) << "the window answered while the lookup waited";
        EXPECT_LT(waiting.processed, 200) << "the wait ended on Cancelar";
        EXPECT_EQ(waiting.displayCaption, "Consulta");
        EXPECT_TRUE(waiting.asked.empty()) << "no lookup, no error: " << waiting.asked.front().text;
    }
    setClock(nullptr);
    setOperator(&op);
    EXPECT_FALSE(window->viewer().busy());
    EXPECT_EQ(progressDisplay().window(), nullptr);
    EXPECT_EQ(window->txtfields(0)->text(), QStringLiteral("FV"));
    EXPECT_EQ(window->vouchersView()->model()->rowCount(), 4) << "no load ran inside the lookup";
    EXPECT_FALSE(window->vouchersView()->header()->isSortIndicatorShown());
    // Once the lock is gone the lookup shows its rows.
    writer.release();
    op.asked.clear();
    window->txtfields(0)->setFocus();
    pumpUntil([&] { return window->cmdConsulta()->isEnabled(); });
    window->cmdConsulta()->click();
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].kind, "modal");
}

TEST_F(ViewerWindow, ChoosingThePeriodShownAppliesItsDates) {
    FhOcx* fh = window->fhOcx1();
    QComboBox* combo = fh->CmbComboFH();
    ASSERT_EQ(combo->currentText(), QStringLiteral("Fecha"));
    ASSERT_TRUE(fh->txtFechas(0)->text().isEmpty());
    emit combo->activated(combo->currentIndex()); // "Fecha" chosen on a new selector
    EXPECT_FALSE(fh->Fh_Desde().empty());
    EXPECT_EQ(fh->Fh_Desde(), fh->Fh_Hasta());
    EXPECT_EQ(fh->txtFechas(0)->text().toStdString(), fh->Fh_Desde());

    combo->setCurrentIndex(combo->findText(QStringLiteral("Todo")));
    fh->txtFechas(0)->setText(QStringLiteral("01/02/2026"));
    fh->takeTypedDates();
    ASSERT_EQ(fh->Fh_Desde(), "01/02/2026");
    emit combo->activated(combo->currentIndex()); // "Todo" again
    EXPECT_EQ(fh->Fh_Desde(), "01/01/1980");
    EXPECT_EQ(fh->txtFechas(0)->text(), QStringLiteral("01/01/1980"));
}

TEST_F(ViewerWindow, TheDateKindOfTheFieldLookupOffersTheDateSelector) {
    window->viewer().txtfields[2].tag = "FECHA";
    window->txtfields(2)->setMaxLength(10);
    window->txtfields(2)->setFocus();
    pumpUntil([&] { return window->txtfields(2)->hasFocus(); });
    testing::onNextModal([](QWidget* modal) {
        auto* calendar = modal->findChild<QCalendarWidget*>();
        if (!calendar) return false;
        calendar->setSelectedDate(QDate(2026, 11, 5));
        static_cast<QDialog*>(modal)->accept();
        return true;
    });
    window->ConsultarCampo();
    EXPECT_EQ(window->txtfields(2)->text(), QStringLiteral("05/11/2026"));
}

TEST_F(ViewerWindow, OpensWithTheFocusOnTheFromDateAndReadableLabels) {
    EXPECT_TRUE(window->fhOcx1()->txtFechas(0)->hasFocus());
    // The comparison label before any comparison: dark text on its light green.
    const QString style = window->lblDif()->styleSheet();
    EXPECT_FALSE(style.contains(QStringLiteral("color: white"))) << style.toStdString();
    EXPECT_TRUE(style.contains(QStringLiteral("rgb(128, 255, 128)"))) << style.toStdString();
}

// The progress display as the operator has it: a window of its own, with a title bar.
class WindowedOperator : public ocnp::testing::ScriptedOperator {
public:
    std::unique_ptr<ProgressWindow> createProgressWindow() override { return std::make_unique<Lbf_CtrlDisplay>(); }
    void processEvents() override {
        ++processed;
        QApplication::processEvents();
        if (onEvents) onEvents(processed);
    }
    std::function<void(int)> onEvents;
    int processed = 0;
};

TEST_F(ViewerWindow, WhileAPickWaitsTheLabelShowsNoOtherVouchersComparison) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    list1->setCurrentIndex(list1->model()->index(0, 0));
    ASSERT_TRUE(window->lblDif()->text().startsWith(QStringLiteral("Libro IVA: ")));
    auto writer = std::make_unique<OtherProgram>(companyFile(), "BEGIN EXCLUSIVE");
    TickingClock ticking;
    setClock(&ticking);
    QString duringTheWait;
    {
        WindowedOperator windowed;
        windowed.onEvents = [&](int n) {
            if (n != 5) return;
            duringTheWait = window->lblDif()->text();
            writer->release();
        };
        setOperator(&windowed);
        list1->setCurrentIndex(list1->model()->index(2, 0));
        EXPECT_GE(windowed.processed, 5);
    }
    setClock(nullptr);
    setOperator(&op);
    EXPECT_EQ(duringTheWait, QStringLiteral("..."));
    EXPECT_TRUE(window->lblDif()->text().startsWith(QStringLiteral("Libro IVA: 225,25")))
        << window->lblDif()->text().toStdString();
}

TEST_F(ViewerWindow, ClosingTheDisplayOfAHeldUpLoadIsCancelar) {
    // The type filter typed: a load that ran on unseen would later show the list without it.
    window->txtfields(0)->setText(QStringLiteral("FV"));
    OtherProgram writer(companyFile(), "BEGIN EXCLUSIVE");
    TickingClock ticking;
    setClock(&ticking);
    bool visibleWhenClosed = false;
    {
        WindowedOperator windowed;
        windowed.onEvents = [&](int n) {
            auto* shown = dynamic_cast<Lbf_CtrlDisplay*>(progressDisplay().window());
            if (n == 10 && shown) {
                visibleWhenClosed = shown->form()->isVisible();
                shown->form()->close(); // the title bar's close
            }
            if (n > 10 && shown) {
                EXPECT_TRUE(shown->form()->isVisible()) << "no load runs on unseen";
            }
        };
        setOperator(&windowed);
        window->cmdRefresh()->click();
        EXPECT_TRUE(windowed.asked.empty()) << windowed.asked.front().text;
        EXPECT_LT(windowed.processed, 200) << "the wait ended when the window was closed";
    }
    setClock(nullptr);
    setOperator(&op);
    EXPECT_TRUE(visibleWhenClosed);
    EXPECT_EQ(progressDisplay().window(), nullptr);
    EXPECT_FALSE(window->viewer().busy());
    EXPECT_EQ(window->vouchersView()->model()->rowCount(), 0);
    // Nothing of the closed load is left running: once the lock is gone the next Cargar loads.
    writer.release();
    window->txtfields(0)->clear();
    load(4);
}

TEST_F(ViewerWindow, F5InADateFieldOffersTheCalendarAndNoLookupChangesAField) {
    // The type field had the focus last, so "Consulta" is enabled; then the from date gets it.
    window->txtfields(0)->setFocus();
    pumpUntil([&] { return window->txtfields(0)->hasFocus(); });
    window->txtfields(0)->setText(QStringLiteral("FV"));
    ASSERT_TRUE(window->cmdConsulta()->isEnabled());
    struct Case {
        int field;
        bool choose;
        const char* expected;
    } cases[] = {{0, true, "05/11/2026"}, {1, true, "05/11/2026"}, {0, false, "01/11/2026"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QLineEdit* date = window->fhOcx1()->txtFechas(c.field);
        date->setText(QStringLiteral("01/11/2026"));
        date->setFocus();
        pumpUntil([&] { return date->hasFocus(); });
        bool calendar = false;
        testing::onNextModal([&](QWidget* modal) {
            auto* widget = modal->findChild<QCalendarWidget*>();
            if (!widget) return false;
            calendar = true;
            widget->setSelectedDate(QDate(2026, 11, 5));
            // The month and the days in Spanish, whatever language the workstation is set to (this
            // machine's is not Spanish).
            auto* month = widget->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
            EXPECT_TRUE(month && month->text() == QStringLiteral("noviembre"))
                << (month ? month->text().toStdString() : "no month button");
            // The days' names head the grid (its first row), starting on whichever day the region starts.
            auto* grid = widget->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            QStringList dayNames;
            for (int col = 1; grid && col < grid->model()->columnCount(); ++col)
                dayNames << grid->model()->index(0, col).data().toString();
            EXPECT_TRUE(dayNames.contains(QStringLiteral("lun")) && dayNames.contains(QStringLiteral("dom")))
                << dayNames.join(QLatin1Char(' ')).toStdString();
            if (c.choose)
                static_cast<QDialog*>(modal)->accept();
            else
                static_cast<QDialog*>(modal)->reject();
            return true;
        });
        key(date, Qt::Key_F5);
        EXPECT_TRUE(calendar);
        EXPECT_EQ(date->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(window->txtfields(0)->text(), QStringLiteral("FV")) << "the type filter is untouched";
        EXPECT_TRUE(op.asked.empty()) << "no voucher-type lookup: " << op.asked.front().text;
    }
}

TEST_F(ViewerWindow, ColumnsFitTheirTypesWithOrWithoutRows) {
    sql("UPDATE MV_ASIENTOS SET TC = 'NCV' WHERE TC = 'NCFP';"
        "UPDATE v_mv_cpteinsumos SET TC = 'NCV' WHERE TC = 'NCFP';"
        "UPDATE MV_CPTE SET TC = 'NCV' WHERE TC = 'NCFP';");
    load(4);
    QTreeView* list1 = window->vouchersView();
    ASSERT_EQ(cellNamed(list1, 3, "tc"), QStringLiteral("NCV"));
    for (int col = 0; col < list1->model()->columnCount(); ++col) {
        int needed = 0;
        for (int row = 0; row < list1->model()->rowCount(); ++row)
            needed = std::max(needed, list1->sizeHintForIndex(list1->model()->index(row, col)).width());
        EXPECT_GE(list1->header()->sectionSize(col), needed)
            << list1->model()->headerData(col, Qt::Horizontal).toString().toStdString();
    }
    const int tc = columnNamed(list1, "tc");
    const int tcWidth = list1->header()->sectionSize(tc);
    // A load that finds nothing keeps every column, the type code's in its place at the same width.
    window->txtfields(0)->setText(QStringLiteral("ZZ"));
    load(0);
    ASSERT_EQ(list1->model()->columnCount(), 10);
    EXPECT_EQ(list1->model()->headerData(tc, Qt::Horizontal).toString(), QStringLiteral("tc"));
    EXPECT_EQ(list1->header()->sectionSize(tc), tcWidth);
}

TEST_F(ViewerWindow, TheComparisonLabelIsTheHighlightedVouchersOrEmpty) {
    load(4);
    QTreeView* list1 = window->vouchersView();
    list1->setCurrentIndex(list1->model()->index(2, 0));
    ASSERT_TRUE(window->lblDif()->text().startsWith(QStringLiteral("Libro IVA: ")));
    struct Case {
        const char* what;
        const char* typeFilter;
        int rows;
    } cases[] = {{"reloaded, nothing highlighted", "", 4}, {"reloaded, nothing found", "ZZ", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list1->setCurrentIndex(list1->model()->index(2, 0));
        window->txtfields(0)->setText(QString::fromLatin1(c.typeFilter));
        load(c.rows);
        EXPECT_FALSE(list1->currentIndex().isValid());
        EXPECT_EQ(window->lblDif()->text(), QStringLiteral("..."));
        EXPECT_EQ(window->lblDif()->property("colour").toInt(), static_cast<int>(viewer::LabelColour::Initial));
        EXPECT_EQ(window->linesView()->model()->rowCount(), 0);
    }
}

TEST_F(ViewerWindow, EnterPressesTheFocusedButtonAndSpaceTicksTheCurrentLine) {
    for (int enter : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(enter);
        window->txtfields(0)->setText(enter == Qt::Key_Return ? QStringLiteral("NCFP") : QString());
        window->cmdRefresh()->setFocus();
        pumpUntil([&] { return window->cmdRefresh()->hasFocus(); });
        key(window->cmdRefresh(), enter, enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
            QStringLiteral("\r"));
        pumpUntil([&] { return window->vouchersView()->model()->rowCount() == (enter == Qt::Key_Return ? 1 : 4); });
        EXPECT_EQ(window->vouchersView()->model()->rowCount(), enter == Qt::Key_Return ? 1 : 4);
    }
    QTreeView* list1 = window->vouchersView();
    QTreeView* list2 = window->linesView();
    list1->setCurrentIndex(list1->model()->index(2, 0)); // three lines
    ASSERT_EQ(list2->model()->rowCount(), 3);
    list2->setFocus();
    pumpUntil([&] { return list2->hasFocus(); });
    for (int column : {0, 3, 7}) {
        SCOPED_TRACE(column);
        list2->setCurrentIndex(list2->model()->index(1, column));
        key(list2, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(list2->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
        key(list2, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(list2->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    }
}

TEST_F(ViewerWindow, OpensWithinTheAvailableScreen) {
    if (wineWideFont()) GTEST_SKIP() << kWineWideFont;
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    for (QWidget* w : std::initializer_list<QWidget*>{window->cmdConsulta(), window->cmdSalir(),
                                                      window->cmdEliminar(), window->cmdRefresh()}) {
        const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
        EXPECT_TRUE(area.contains(onScreen)) << w->objectName().toStdString();
    }
}

// Every way a pick starts, with a voucher picked already or none (this test also runs under valgrind:
// no decision may rest on a value never set).
TEST_F(ViewerWindow, PicksWithAndWithoutAVoucherPickedAlready) {
    QTreeView* list1 = window->vouchersView();
    struct Case {
        const char* what;
        bool reloadFirst; // a load leaves no voucher picked
        int row;          // the row clicked; -1: a click below the last row
        int picked;       // the voucher picked afterwards; -1: none
        int lines;
    } cases[] = {
        {"nothing picked, a click below the rows", true, -1, -1, 0},
        {"nothing picked, a click on a row", false, 2, 2, 3},
        {"the same row again", false, 2, 2, 3},
        {"another row", false, 3, 3, 1},
        {"a voucher picked, a click below the rows", false, -1, 3, 1},
        {"after a reload, a click on a row", true, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reloadFirst) load(4);
        const QModelIndex index = c.row < 0 ? QModelIndex() : list1->model()->index(c.row, 0);
        if (c.row >= 0) list1->setCurrentIndex(index);
        emit list1->clicked(index);
        QApplication::processEvents();
        const auto picked = window->viewer().vouchers.selected();
        EXPECT_EQ(picked ? static_cast<int>(*picked) : -1, c.picked);
        EXPECT_EQ(window->linesView()->model()->rowCount(), c.lines);
    }
}

// Closing the window while another program locks the access log: the window keeps answering, the display
// says what the exit waits for and offers Cancelar (as Esc in the window does); the row gets its
// exit time once the lock goes, or the log says plainly that it did not.
TEST_F(ViewerWindow, ClosingWhileAnotherProgramLocksTheAccessLogWaitsVisibly) {
    enum class End { LockGoes, Cancelar, EscAgain };
    struct Case {
        const char* what;
        End end;
        bool recorded;
    } cases[] = {
        {"the lock goes", End::LockGoes, true},
        {"Cancelar", End::Cancelar, false},
        {"Esc in the window", End::EscAgain, false},
    };
    data::DbPrincipal().gCnn()->commandTimeout = 20; // before the mend: the wait ran this long unseen
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("INSERT INTO Control_Acceso (Maquina, Usuario, Ingreso) VALUES ('PC1', 'ADMIN', '10/11/26 09:00')");
        const long id = static_cast<long>(count("SELECT max(Id) FROM Control_Acceso"));
        session().IdControlAcceso = id;
        const std::string closed =
            "SELECT count(*) FROM Control_Acceso WHERE EGRESO IS NOT NULL AND Id = " + std::to_string(id);
        window = std::make_unique<Frmocnp>(data::DbPrincipal());
        window->load();
        window->show();
        load(4);
        window->onUnload = [] { startup::RegistraEgreso(data::DbPrincipal()); };
        auto writer = std::make_unique<OtherProgram>(companyFile(), "BEGIN EXCLUSIVE");
        TickingClock ticking;
        setClock(&ticking);
        QString title, lines[3];
        bool painted = false, controlsIdle = false;
        {
            WindowedOperator windowed;
            windowed.onEvents = [&](int n) {
                auto* shown = dynamic_cast<Lbf_CtrlDisplay*>(progressDisplay().window());
                if (n != 20) return;
                painted = window->isVisible();
                // Nothing of the window starts while the exit waits.
                controlsIdle = !window->cmdRefresh()->isEnabled() && !window->cmdEliminar()->isEnabled();
                if (!shown) return;
                title = shown->form()->windowTitle();
                for (int i = 0; i < 3; ++i)
                    lines[i] = shown->line(i)->text();
                if (c.end == End::LockGoes) writer->release();
                if (c.end == End::Cancelar) shown->cancelButton()->click();
                if (c.end == End::EscAgain) key(window->vouchersView(), Qt::Key_Escape);
            };
            setOperator(&windowed);
            window->close();
            EXPECT_GE(windowed.processed, 20) << "the window answered while the exit waited";
            EXPECT_LT(windowed.processed, 200) << "the wait ended when the lock went or on Cancelar";
            EXPECT_TRUE(windowed.asked.empty()) << windowed.asked.front().text;
        }
        setClock(nullptr);
        setOperator(&op);
        writer.reset();
        EXPECT_TRUE(painted);
        EXPECT_TRUE(controlsIdle);
        EXPECT_EQ(title, QStringLiteral("Registrando Salida"));
        EXPECT_EQ(lines[0], QStringLiteral("Registrando la hora de salida"));
        EXPECT_EQ(lines[1], QStringLiteral("Otro programa tiene bloqueados estos datos"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Esperando hace "))) << lines[2].toStdString();
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Cancelar deja de esperar"))) << lines[2].toStdString();
        EXPECT_EQ(progressDisplay().window(), nullptr);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(count(closed), c.recorded ? 1 : 0);
        const std::string log = ocnp::testing::slurp(
            filePath(data::dataAccessLogPath(data::DbPrincipal().ArchivoErrores().toString())));
        const std::string said = "No se registr\xf3 la hora de salida del acceso " + std::to_string(id) + ":";
        EXPECT_EQ(log.find(said) != std::string::npos, !c.recorded) << log;
    }
}

// The figures the operator compares are in view at the window's opening width on a 1024x768 screen, on
// that screen maximized and at 800x600, whether the list was loaded before or after the resize; the
// customer's name takes what is left.
TEST_F(ViewerWindow, TheFiguresTheOperatorComparesAreInViewAtTheUsualSizes) {
    if (wineWideFont()) GTEST_SKIP() << kWineWideFont;
    QTreeView* list1 = window->vouchersView();
    struct Case {
        const char* name;
        QSize size;
        bool loadAfterResize;
    } cases[] = {
        {"opening width on 1024x768", QSize(twips(14070), twips(8235)), false},
        {"1024x768 maximized", QSize(1024, 740), false},
        {"800x600", QSize(800, 600), false},
        {"800x600, loaded there", QSize(800, 600), true},
        {"back to 1024x768", QSize(1024, 740), false},
    };
    load(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.size);
        QApplication::processEvents();
        if (c.loadAfterResize) load(4);
        QApplication::processEvents();
        const int viewport = list1->viewport()->width();
        for (const char* figure : {"Venta", "LIVA_Venta", "Dif"}) {
            const int col = columnNamed(list1, figure);
            const int left = list1->header()->sectionViewportPosition(col);
            const int right = left + list1->header()->sectionSize(col);
            EXPECT_GE(left, 0) << figure;
            EXPECT_LE(right, viewport) << figure << " ends at " << right << " of " << viewport;
            for (int row = 0; row < list1->model()->rowCount(); ++row)
                EXPECT_GE(list1->header()->sectionSize(col),
                          list1->sizeHintForIndex(list1->model()->index(row, col)).width())
                    << figure << " row " << row;
        }
        const int name = columnNamed(list1, "RazonSocial");
        EXPECT_GE(list1->header()->sectionSize(name), list1->header()->sectionSizeHint(name));
        EXPECT_EQ(list1->horizontalScrollBar()->value(), 0);
        testing::saveSnapshot(*window, (std::string("Frmocnp-columns-") + std::to_string(c.size.width()) + "x" +
                                        std::to_string(c.size.height()) + (c.loadAfterResize ? "-loaded" : ""))
                                           .c_str());
    }
}

} // namespace
} // namespace ocnp::ui
