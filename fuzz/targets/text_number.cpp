// Typed and stored text read as a number or an amount, in either regional convention.
#include "FuzzSupport.h"
#include "outside/Utility.h"

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ocnp::Regional regional = ocnp::fuzz::regionalFor(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Beyond the currency range the one expected error is "Desbordamiento".
    try {
        ocnp::outside::textToCurrency(text, regional);
    } catch (const std::overflow_error&) {
    }
    try {
        ocnp::outside::textToNumber(text, regional);
    } catch (const std::overflow_error&) {
    }
    try {
        ocnp::outside::valueToCurrency(ocnp::Variant(text), regional);
    } catch (const std::overflow_error&) {
    }
    return 0;
}
