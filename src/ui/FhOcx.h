#pragma once
// The date-range selector: a list of named periods and two date fields. Its host reads Fh_Desde and
// Fh_Hasta. The rules (periods, checks on Enter) are lookup::DateRangeSelector's; this is their window.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

// moc cannot read our headers (C++20 library parts): the state is only referred to here.
namespace ocnp {
class Variant;
namespace lookup {
class DateRangeSelector;
enum class DateField;
} // namespace lookup
} // namespace ocnp

namespace ocnp::ui {

class FhOcx : public QWidget {
    Q_OBJECT
public:
    explicit FhOcx(QWidget* parent = nullptr);
    ~FhOcx() override;

    // The public texts the host reads.
    const std::string& Fh_Desde() const;
    const std::string& Fh_Hasta() const;
    const std::string& PeriodoSeleccionado() const;

    // Selects the list item and applies its period; a text that is no item raises error 380.
    void setComboText(const std::string& periodo);
    void MostrarFechas();
    // What the date fields show becomes the public texts, unchecked, as when the focus leaves them: a
    // load started with a key while a date is still being typed takes that date.
    void takeTypedDates();
    void CargarPeriodo(const std::string& Periodo, const std::string& FechaD, const std::string& FechaH);
    // A colour in the Windows RGB layout (red in the low byte); 0 is the system's button face.
    void DefineColorFondo(uint32_t color);
    static std::string fDiaSem(const Variant& fecha);
    static int fUltimoDiaDelMes(const std::string& mes, const std::string& anio);

    QComboBox* CmbComboFH() const { return combo_; }
    QLineEdit* txtFechas(int index) const { return fields_[index]; }

signals:
    // The public texts may have changed (a period was applied, a date accepted or left).
    void fechasCambiadas();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showState();
    void fitFields();
    void takeFields();
    lookup::DateField fieldOf(QObject* o) const;

    std::unique_ptr<lookup::DateRangeSelector> state_;
    QComboBox* combo_ = nullptr;
    QLineEdit* fields_[2] = {nullptr, nullptr};
    QLabel* label2_ = nullptr;
    bool showing_ = false;
    QLineEdit* selectPending_ = nullptr; // the field whose text is selected once the focusing click is done
};

} // namespace ocnp::ui
