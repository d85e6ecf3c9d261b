#include "ui/FhOcx.h"

#include "lookup/DateRange.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace ocnp::ui {

using lookup::DateField;

namespace {
QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}
// The keyboard service's filter for a date field: digits and date separators; editing keys pass.
bool acceptedInDate(const QKeyEvent* key) {
    const QString t = key->text();
    if (t.isEmpty() || !t[0].isPrint()) return true;
    return t.size() == 1 && (t[0].isDigit() || t[0] == QLatin1Char('/') || t[0] == QLatin1Char('-'));
}
} // namespace

FhOcx::FhOcx(QWidget* parent) : QWidget(parent), state_(std::make_unique<lookup::DateRangeSelector>()) {
    setObjectName(QStringLiteral("FhOcx"));
    setAutoFillBackground(true); // the background plays the part of PicFondo
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("CmbComboFH"));
    combo_->setEditable(false);
    for (const auto& p : lookup::periodNames())
        combo_->addItem(qtext(p));
    const char* names[2] = {"txtFechas0", "txtFechas1"};
    for (int i = 0; i < 2; ++i) {
        fields_[i] = new QLineEdit(this);
        fields_[i]->setObjectName(QString::fromLatin1(names[i]));
        fields_[i]->setMaxLength(10);
        fields_[i]->setProperty("DataField",
                                i == 0 ? QStringLiteral("FECHA_DESDE") : QStringLiteral("FECHA_HASTA"));
        fields_[i]->setProperty("Tag", QStringLiteral("FECHA"));
        fields_[i]->installEventFilter(this);
    }
    label2_ = new QLabel(QStringLiteral("Hasta"), this);
    label2_->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(combo_);
    layout->addWidget(fields_[0]);
    layout->addWidget(label2_);
    layout->addWidget(fields_[1]);

    fitFields();
    combo_->setCurrentIndex(0);
    showState();
    auto apply = [this] {
        if (showing_) return;
        state_->pickPeriod(utf8(combo_->currentText()));
        showState();
        emit fechasCambiadas();
    };
    // A choice applies its period even when it is the item already shown ("Fecha" on a new selector,
    // a period chosen again after dates were typed); a change made by the program applies it too.
    connect(combo_, &QComboBox::activated, this, apply);
    connect(combo_, &QComboBox::currentTextChanged, this, apply);
}

void FhOcx::takeTypedDates() {
    takeFields();
    state_->focusLost();
    emit fechasCambiadas();
}

FhOcx::~FhOcx() = default;

void FhOcx::fitFields() {
    // A whole date always shows.
    const QFontMetrics fm(fields_[0]->font());
    const int width =
        fm.horizontalAdvance(QStringLiteral("00/00/0000")) + 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
    for (QLineEdit* f : fields_)
        f->setMinimumWidth(width);
}

void FhOcx::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitFields();
}

const std::string& FhOcx::Fh_Desde() const {
    return state_->Fh_Desde;
}
const std::string& FhOcx::Fh_Hasta() const {
    return state_->Fh_Hasta;
}
const std::string& FhOcx::PeriodoSeleccionado() const {
    return state_->PeriodoSeleccionado;
}
std::string FhOcx::fDiaSem(const Variant& fecha) {
    return lookup::fDiaSem(fecha);
}
int FhOcx::fUltimoDiaDelMes(const std::string& mes, const std::string& anio) {
    return lookup::fUltimoDiaDelMes(mes, anio);
}

void FhOcx::showState() {
    showing_ = true;
    combo_->setCurrentText(qtext(state_->comboText()));
    fields_[0]->setText(qtext(state_->fieldText(DateField::Desde)));
    fields_[1]->setText(qtext(state_->fieldText(DateField::Hasta)));
    showing_ = false;
}

void FhOcx::takeFields() {
    state_->setFieldText(DateField::Desde, utf8(fields_[0]->text()));
    state_->setFieldText(DateField::Hasta, utf8(fields_[1]->text()));
}

void FhOcx::setComboText(const std::string& periodo) {
    state_->setComboText(periodo);
    showState();
    emit fechasCambiadas();
}

void FhOcx::MostrarFechas() {
    state_->MostrarFechas();
    showState();
}

void FhOcx::CargarPeriodo(const std::string& Periodo, const std::string& FechaD, const std::string& FechaH) {
    takeFields();
    state_->CargarPeriodo(Periodo, FechaD, FechaH);
    showState();
}

void FhOcx::DefineColorFondo(uint32_t color) {
    QPalette p = palette();
    const QColor c = color == 0
                         ? QPalette().color(QPalette::Button)
                         : QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                                  static_cast<int>((color >> 16) & 0xFF));
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

DateField FhOcx::fieldOf(QObject* o) const {
    return o == fields_[0] ? DateField::Desde : DateField::Hasta;
}

bool FhOcx::eventFilter(QObject* watched, QEvent* event) {
    if (watched != fields_[0] && watched != fields_[1]) return QWidget::eventFilter(watched, event);
    auto* field = static_cast<QLineEdit*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        // Back from the field's own menu: the selection stays the operator's.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) break;
        // After the click that gave the focus has placed the cursor.
        selectPending_ = field;
        QTimer::singleShot(0, field, [this, field] {
            if (selectPending_ != field) return;
            selectPending_ = nullptr;
            field->selectAll();
        });
        break;
    case QEvent::ContextMenu:
        // A right click that gave the focus: its menu is built before the selection above, and the
        // menu's Cortar and Copiar act on the whole date, as the field shows it.
        if (selectPending_ == field) {
            selectPending_ = nullptr;
            field->selectAll();
        }
        break;
    case QEvent::FocusOut:
        // The field's own menu opening is no leaving of the field.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) break;
        takeFields();
        state_->focusLost();
        emit fechasCambiadas();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            takeFields();
            if (state_->enter(fieldOf(watched))) {
                emit fechasCambiadas();
                focusNextChild();
            } else {
                field->setFocus();
            }
            return true;
        }
        if (!acceptedInDate(key)) return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ocnp::ui
