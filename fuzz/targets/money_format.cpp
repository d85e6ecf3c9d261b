// Amounts formatted for the voucher viewer: the amount text, the decimal count and the width vary.
// Bytes 0-3 pick the regional settings, the width, grouping and the kind of decimal count, and the count;
// the rest is the amount text.
#include "FuzzSupport.h"
#include "viewer/MoneyFormat.h"

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    ocnp::Regional::set(ocnp::fuzz::regionalFor(data[0]));
    const int width = static_cast<int>(data[1] % 46) - 5; // -5..40
    const bool grouping = data[2] & 1;
    ocnp::Variant decimals;
    const std::string amount(reinterpret_cast<const char*>(data + 4), size - 4);
    switch ((data[2] >> 1) % 3) {
    case 0:
        decimals = ocnp::Variant(static_cast<int>(data[3] % 35) - 4);
        break; // -4..30
    case 1:
        decimals = ocnp::Variant(amount.substr(0, data[3] % 8));
        break; // a text count
    default:
        break; // empty
    }
    try {
        const std::string text = ocnp::viewer::FmtMoneda(amount, decimals, grouping, width);
        // Fitted to the width: never longer than 25 characters (UTF-8 bytes at most four each), unless
        // the count asks for the amount text back as it came.
        const bool unchanged = decimals.toString() == std::to_string(ocnp::viewer::kDecimalsUnchanged);
        if (!unchanged && width > 0 && text.size() > 4 * static_cast<size_t>(ocnp::viewer::kMaxWidth))
            __builtin_trap();
    } catch (const std::overflow_error&) {
        // "Desbordamiento": an amount beyond the currency range.
    }
    ocnp::Regional::reset();
    return 0;
}
