#pragma once
// The date-range selector's logic, without any window: the named periods, the two date fields and the
// checks made when Enter is pressed in them. The widget (ui/FhOcx) shows this state.
#include "base/DateTime.h"
#include "base/Regional.h"
#include "base/Variant.h"

#include <optional>
#include <string>
#include <vector>

namespace ocnp::lookup {

// The periods of the list, in list order.
const std::vector<std::string>& periodNames();

struct DateTexts {
    std::string desde;
    std::string hasta;
    bool operator==(const DateTexts&) const = default;
};
// The range of a period (trimmed, ignoring case) on the day `today`; nullopt when it is no period.
// Weeks run Sunday to Saturday; the week periods and "Fecha" use the regional short date.
std::optional<DateTexts> periodRange(const std::string& periodo, const DateTime& today,
                                     const Regional& regional = Regional::current());

// Day of the week, Sunday "1" to Saturday "7"; empty when `fecha` is not a date (a date value, or a
// text that reads as one).
std::string fDiaSem(const Variant& fecha);
// The last day of the month (1 to 12) of the year; 0 when they are not a month and a year.
int fUltimoDiaDelMes(const std::string& Mes, const std::string& Anio);

enum class DateField { Desde = 0, Hasta = 1 };

// The texts shown to the operator when Enter finds a date field wrong.
inline constexpr const char* kMsgFechaVacia = "Debe ingresar una fecha!!!";
inline constexpr const char* kMsgFechaInvalida = "Debe ingresar un formato de fecha válido!!!";
inline constexpr const char* kMsgHastaMenor = "La fecha hasta no puede ser menor a la fecha desde";
inline constexpr const char* kAvisoOperador = "Aviso al Operador";

// What Enter in a field finds wrong; empty when the entry is accepted. The from-later-than-to check is
// made in the to field only, and only when the from field holds a date.
std::string enterProblem(DateField field, const std::string& desdeText, const std::string& hastaText,
                         const Regional& regional = Regional::current());

// The selector's state: the list's current text, the two fields and the public texts.
class DateRangeSelector {
public:
    DateRangeSelector(); // "Fecha" selected, both fields and both public texts empty

    // Public state read by the host.
    std::string Fh_Desde;
    std::string Fh_Hasta;
    std::string PeriodoSeleccionado;

    const std::string& comboText() const { return combo_; }
    const std::string& fieldText(DateField f) const { return fields_[static_cast<int>(f)]; }
    void setFieldText(DateField f, const std::string& text) { fields_[static_cast<int>(f)] = text; }

    // Applies a period as when the operator picks it from the list; false (dates untouched) when the
    // text is no period.
    bool pickPeriod(const std::string& periodo);
    // The ComboText property: a text that is not one of the list items raises error 380.
    void setComboText(const std::string& periodo);
    void MostrarFechas();
    void CargarPeriodo(const std::string& Periodo, const std::string& FechaD, const std::string& FechaH);
    // Enter in a date field: an accepted entry updates the public texts and returns true; otherwise the
    // operator is told why (critical icon, "Aviso al Operador") and the focus stays (false).
    bool enter(DateField f);
    // Leaving either field copies both fields into the public texts, unchecked.
    void focusLost();

private:
    std::string combo_;
    std::string fields_[2];
};

} // namespace ocnp::lookup
