// Rounding to a power of ten: `digit` is minus the number of decimals (-2 rounds to 0.01).
#include <cfenv>
#include <cmath>

#include "vyx/host.h"

namespace {

// Scales x so that the rounding unit becomes 1. Decimals multiply by an exact power of ten,
// which keeps values such as 2.5 / 0.01 free of a division error.
struct Scaled {
    double value;
    double power;
    bool multiply;  // true: value = x * power; false: value = x / power
};

bool scale(double x, int32_t digit, Scaled* s) {
    if (!std::isfinite(x) || digit < -308 || digit > 308) return false;
    s->power = std::pow(10.0, digit < 0 ? -digit : digit);
    s->multiply = digit < 0;
    s->value = s->multiply ? x * s->power : x / s->power;
    return std::isfinite(s->value);
}

double unscale(const Scaled& s, double r) { return s.multiply ? r / s.power : r * s.power; }

}  // namespace

extern "C" {

VYX_API double VYX_RoundTo(double x, int32_t digit) {
    Scaled s;
    if (!scale(x, digit, &s)) return x;
    // Ties to even: the default rounding mode of nearbyint.
    return unscale(s, std::nearbyint(s.value));
}

VYX_API double VYX_SimpleRoundTo(double x, int32_t digit) {
    Scaled s;
    if (!scale(x, digit, &s)) return x;
    double r = x < 0 ? std::trunc(s.value - 0.5) : std::trunc(s.value + 0.5);
    return unscale(s, r);
}

}  // extern "C"
