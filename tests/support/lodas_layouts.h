// One LODAS record layout in two field orders, as two LODAS writers number
// it: the record descriptions that the layout check tests share.
#pragma once

#include <string>

namespace test_support {

inline const std::string STUNDEN =
    "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;bs_nr#bwd;"
    "bs_wert_butab#bwd;";
inline const std::string STUNDEN_ANDERS =
    "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;bs_wert_butab#bwd;bs_nr#bwd;"
    "la_eigene#bwd;pnr#bwd;";
inline const std::string BETRAG =
    "2;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;";
inline const std::string BETRAG_ANDERS =
    "2;u_lod_bwd_buchung_standard;bs_wert_butab#bwd;la_eigene#bwd;pnr#bwd;";

}  // namespace test_support
