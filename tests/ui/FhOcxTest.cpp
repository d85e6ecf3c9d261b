// The date-range selector widget on the offscreen platform: periods picked from its list, the checks on
// Enter and the public texts its host reads.
#include "ui/FhOcx.h"

#include "base/Clock.h"
#include "base/Regional.h"
#include "base/Steps.h"
#include "support/Scripted.h"
#include "ui/QtTestApp.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ocnp::ui {
namespace {

using ocnp::testing::ScriptedOperator;

void press(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
}

void leave(QWidget* w) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

class FhOcxTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        Regional r;
        r.dateOrder = DateOrder::DMY;
        r.dateSep = '/';
        Regional::set(r);
        setClock(&sunday);
    }
    void TearDown() override {
        setClock(nullptr);
        Regional::reset();
    }
    ManualClock sunday{DateTime::fromCivilOrThrow(2026, 12, 6, 11, 30, 0)};
    ScriptedOperator op;
};

TEST_F(FhOcxTest, NewSelectorShowsFechaAndEmptyDates) {
    FhOcx w;
    EXPECT_EQ(w.CmbComboFH()->count(), 9);
    EXPECT_EQ(w.CmbComboFH()->itemText(5), QString::fromUtf8("Año Actual"));
    EXPECT_EQ(w.CmbComboFH()->currentText(), "Fecha");
    EXPECT_TRUE(w.txtFechas(0)->text().isEmpty());
    EXPECT_EQ(w.txtFechas(0)->maxLength(), 10);
    EXPECT_EQ(w.Fh_Desde(), "");
    EXPECT_EQ(w.Fh_Hasta(), "");
}

TEST_F(FhOcxTest, PickingPeriodsFromTheList) {
    FhOcx w;
    struct Case {
        const char* item;
        const char* desde;
        const char* hasta;
    } cases[] = {
        {"Semana Actual", "06/12/2026", "12/12/2026"}, {"Semana Pasada", "29/11/2026", "05/12/2026"},
        {"Mes Pasado", "01/11/2026", "30/11/2026"},    {"Todo", "01/01/1980", "31/12/2220"},
        {"Fecha", "06/12/2026", "06/12/2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        w.CmbComboFH()->setCurrentIndex(w.CmbComboFH()->findText(QString::fromUtf8(c.item)));
        EXPECT_EQ(w.txtFechas(0)->text().toStdString(), c.desde);
        EXPECT_EQ(w.txtFechas(1)->text().toStdString(), c.hasta);
        EXPECT_EQ(w.Fh_Desde(), c.desde);
        EXPECT_EQ(w.Fh_Hasta(), c.hasta);
        EXPECT_EQ(w.PeriodoSeleccionado(), c.item);
    }
    w.setComboText("año pasado");
    EXPECT_EQ(w.CmbComboFH()->currentText(), QString::fromUtf8("Año pasado"));
    EXPECT_EQ(w.Fh_Desde(), "01/01/2025");
    EXPECT_THROW(w.setComboText("Quincena"), RaisedError);
    EXPECT_EQ(w.Fh_Desde(), "01/01/2025");
}

TEST_F(FhOcxTest, EnterChecksTheDatesAndLeavingTakesThemUnchecked) {
    FhOcx w;
    w.txtFechas(0)->setText("10/12/2026");
    w.txtFechas(1)->setText("01/12/2026");
    press(w.txtFechas(0), Qt::Key_Return);
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(w.Fh_Desde(), "10/12/2026");

    press(w.txtFechas(1), Qt::Key_Return);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text, "La fecha hasta no puede ser menor a la fecha desde");
    EXPECT_EQ(op.asked[0].title, "Aviso al Operador");
    EXPECT_EQ(op.asked[0].style, kOkOnly | kCritical);

    w.txtFechas(1)->setText("");
    press(w.txtFechas(1), Qt::Key_Enter);
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_EQ(op.asked[1].text, "Debe ingresar una fecha!!!");

    // Typed and left with Tab: reported as typed, no check.
    w.txtFechas(1)->setText("31/02/2026");
    leave(w.txtFechas(1));
    EXPECT_EQ(w.Fh_Hasta(), "31/02/2026");
    EXPECT_EQ(op.asked.size(), 2u);
    press(w.txtFechas(1), Qt::Key_Return);
    ASSERT_EQ(op.asked.size(), 3u);
    EXPECT_EQ(op.asked[2].text, "Debe ingresar un formato de fecha válido!!!");
}

TEST_F(FhOcxTest, DateFieldsTakeDigitsAndSeparatorsOnly) {
    FhOcx w;
    for (const char* ch : {"1", "x", "/", " ", "2"})
        press(w.txtFechas(0), 0, QString::fromLatin1(ch));
    EXPECT_EQ(w.txtFechas(0)->text(), "1/2");
}

TEST_F(FhOcxTest, CargarPeriodoAndBackground) {
    FhOcx w;
    w.CargarPeriodo("Mes Actual", "05/12/2026", "malo");
    EXPECT_EQ(w.txtFechas(0)->text(), "05/12/2026");
    EXPECT_EQ(w.txtFechas(1)->text(), "31/12/2026");
    w.DefineColorFondo(16774118); // red 230, green 243, blue 255
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(230, 243, 255));
}

// A right click on a date field that had not the focus: the menu it opens offers Cortar and Copiar on
// the date, which shows selected; the menu opening leaves the field as it was.
TEST_F(FhOcxTest, TheMenuOfADateFieldCopiesTheDateARightClickSelected) {
    FhOcx w;
    w.show();
    QLineEdit* field = w.txtFechas(0);
    field->setText(QStringLiteral("01/12/2026"));
    field->deselect();
    // As the window system delivers a right click: the focus first, then at once the menu's event.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(field, &in);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The menu takes the focus from the field and gives it back on closing: the field is not left.
    QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(field, &toMenu);
    std::map<std::string, bool> enabled;
    for (QAction* a : menu->actions()) {
        const QString text = a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
        if (text == QLatin1String("Copy") || text == QLatin1String("Copiar")) enabled["copy"] = a->isEnabled();
        if (text == QLatin1String("Cut") || text == QLatin1String("Cortar")) enabled["cut"] = a->isEnabled();
    }
    menu->close();
    QFocusEvent back(QEvent::FocusIn, Qt::PopupFocusReason);
    QApplication::sendEvent(field, &back);
    QApplication::processEvents();
    ASSERT_EQ(enabled.size(), 2u) << "the menu offers Cortar and Copiar";
    EXPECT_TRUE(enabled["copy"]);
    EXPECT_TRUE(enabled["cut"]);
    EXPECT_EQ(field->selectedText(), QStringLiteral("01/12/2026"));
    EXPECT_TRUE(op.asked.empty()) << "the date is not checked as if the field had been left";
    EXPECT_EQ(field->text(), QStringLiteral("01/12/2026"));
}

} // namespace
} // namespace ocnp::ui
