/*
 * Formats floats and doubles as text and parses them back in the shape of std::to_chars and
 * std::from_chars, using snprintf, strtod and strtof. The shortest form tries 1, 2, 3 and more
 * significant digits taken from "%.*e". It also tries the neighbouring decimals of the same
 * length, until one reads back as the same value. It then emits fixed or scientific notation,
 * whichever is no longer. Precision forms map straight onto printf patterns. Parsing checks the
 * syntax itself, hands the accepted span to strtod or strtof, and reports overflow and underflow
 * as result_out_of_range.
 */
#include "platform/float_chars.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace dz::platform {
namespace {

std::to_chars_result Put(char* first, char* last, const char* text, size_t size) {
    // A buffer that is too small writes nothing and returns last with value_too_large.
    if (static_cast<size_t>(last - first) < size) return {last, std::errc::value_too_large};
    std::memcpy(first, text, size);
    return {first + size, std::errc()};
}

std::to_chars_result Put(char* first, char* last, const std::string& text) {
    return Put(first, last, text.data(), text.size());
}

// "inf", "-inf", "nan" or "-nan", or nullptr for a finite value.
const char* SpecialText(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return nullptr;
}

std::string Printf(const char* format, int precision, double value) {
    // The first call only measures. The second writes into a buffer one byte larger for the
    // terminating zero.
    int size = std::snprintf(nullptr, 0, format, precision, value);
    if (size < 0) return std::string();
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.resize(static_cast<size_t>(size));
    return text;
}

// Reads text back as T, correctly rounded.
template <typename T>
T ReadBack(const std::string& text) {
    // Floats are read with strtof so they round once, straight to float, and not through double.
    if constexpr (sizeof(T) == sizeof(float))
        return std::strtof(text.c_str(), nullptr);
    else
        return std::strtod(text.c_str(), nullptr);
}

// A positive finite value as decimal digits d1d2...dn times 10^(exponent -
// n + 1): the digits of "%.<n-1>e".
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// Scientific(1234.5, 3) prints "1.23e+03", giving digits "123" and exponent 3. The value must be
// positive, since no sign is filtered out.
Decimal Scientific(double value, int count) {
    std::string text = Printf("%.*e", count - 1, value);
    Decimal d;
    size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9') d.digits += text[i];
    d.exponent = std::atoi(text.c_str() + e + 1);
    return d;
}

std::string ScientificText(const Decimal& d) {
    // Digits "123" with exponent 3 give "1.23e+03". The exponent always has at least two digits.
    std::string text(1, d.digits[0]);
    if (d.digits.size() > 1) text += '.' + d.digits.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
    return text + exponent;
}

// The next decimal of the same number of digits up or down.
Decimal Step(Decimal d, bool up) {
    std::string& s = d.digits;
    size_t i = s.size();
    if (up) {
        while (i > 0 && s[i - 1] == '9') s[--i] = '0';
        if (i == 0) {
            s.insert(s.begin(), '1');
            s.pop_back();
            ++d.exponent;
        } else {
            ++s[i - 1];
        }
    } else {
        while (i > 0 && s[i - 1] == '0') s[--i] = '9';
        if (i > 0) --s[i - 1];
        if (s[0] == '0') {
            s.erase(s.begin());
            s += '9';
            --d.exponent;
        }
    }
    return d;
}

// The fewest digits that read back as value; of several such, the nearest.
template <typename T>
Decimal Shortest(T value) {
    // 9 digits always round-trip a float and 17 a double, so the loop stops below that and falls
    // back to the full count.
    constexpr int kMost = sizeof(T) == sizeof(float) ? 9 : 17;
    for (int count = 1; count < kMost; ++count) {
        Decimal nearest = Scientific(value, count);
        if (ReadBack<T>(ScientificText(nearest)) == value) return nearest;
        // The interval that reads back as value is narrower below a power
        // of two than above it: the next decimal up may lie in it.
        for (bool up : {true, false}) {
            Decimal next = Step(nearest, up);
            if (next.digits.size() == static_cast<size_t>(count) && ReadBack<T>(ScientificText(next)) == value)
                return next;
        }
    }
    return Scientific(value, kMost);
}

template <typename T>
std::to_chars_result ShortestToChars(char* first, char* last, T value) {
    if (const char* special = SpecialText(value)) return Put(first, last, special, std::strlen(special));
    std::string sign = std::signbit(value) ? "-" : "";
    // The sign comes from signbit, so -0.0 prints as "-0".
    if (value == 0) return Put(first, last, sign + "0");
    Decimal d = Shortest<T>(std::fabs(value));
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    int n = static_cast<int>(d.digits.size());
    // For 0.0125 the digits are "125", the exponent is -2 and n is 3, so the scale is -4. That
    // takes the last branch and gives "0." plus one zero plus "125".
    int scale = d.exponent - n + 1;  // value = digits * 10^scale
    std::string scientific = ScientificText(d);
    std::string fixed;
    if (scale >= 0) {
        // A whole number: printf's digits, which are exact where the
        // shortest ones end in zeros.
        fixed = Printf("%.*f", 0, std::fabs(static_cast<double>(value)));
    } else if (-scale < n) {
        // For 12.5 the digits are "125" and the scale is -1, so the point goes after the first n +
        // scale = 2 digits: "12.5".
        fixed = d.digits.substr(0, n + scale) + '.' + d.digits.substr(n + scale);
    } else {
        fixed = "0." + std::string(-scale - n, '0') + d.digits;
    }
    // The lengths compare as those of the shortest digits: the exact
    // digits of a whole number are as many.
    size_t fixed_size = scale >= 0 ? static_cast<size_t>(n + scale) : fixed.size();
    // On equal lengths, fixed is chosen.
    return Put(first, last, sign + (fixed_size <= scientific.size() ? fixed : scientific));
}

std::to_chars_result PrecisionToChars(char* first, char* last, double value, std::chars_format format, int precision) {
    if (const char* special = SpecialText(value)) return Put(first, last, special, std::strlen(special));
    // A negative precision means 6, as printf's default.
    if (precision < 0) precision = 6;
    const char* pattern = "%.*g";
    if (format == std::chars_format::fixed)
        pattern = "%.*f";
    else if (format == std::chars_format::scientific)
        pattern = "%.*e";
    else if (format == std::chars_format::hex)
        pattern = "%.*a";
    std::string text = Printf(pattern, precision, value);
    // The first "0x" is dropped, so "-0x1.8p+1" becomes "-1.8p+1".
    if (format == std::chars_format::hex) {
        size_t x = text.find("0x");
        if (x != std::string::npos) text.erase(x, 2);
    }
    return Put(first, last, text);
}

bool Letters(const char* at, const char* last, const char* word) {
    for (; *word; ++word, ++at)
        if (at == last || (*at | 0x20) != *word) return false;
    return true;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
std::from_chars_result ReadFloat(const char* first, const char* last, T& value) {
    const char* at = first;
    // Only '-' is taken as a sign. A leading '+' leaves no digits and gives invalid_argument.
    bool negative = at != last && *at == '-';
    if (negative) ++at;
    if (Letters(at, last, "inf")) {
        // "infinity" is consumed whole when present. Otherwise only "inf" is consumed.
        at += Letters(at, last, "infinity") ? 8 : 3;
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return {at, std::errc()};
    }
    if (Letters(at, last, "nan")) {
        at += 3;
        if (at != last && *at == '(') {
            const char* close = at + 1;
            while (close != last &&
                   (Digit(*close) || *close == '_' || ((*close | 0x20) >= 'a' && (*close | 0x20) <= 'z')))
                ++close;
            // The parenthesised part is consumed only when closed. "nan(abc)" consumes 8
            // characters, but "nan(abc" consumes only 3.
            if (close != last && *close == ')') at = close + 1;
        }
        value = negative ? -std::nan("") : std::nan("");
        return {at, std::errc()};
    }
    bool nonzero = false;
    int count = 0;
    for (; at != last && Digit(*at); ++at, ++count) nonzero |= *at != '0';
    if (at != last && *at == '.')
        for (++at; at != last && Digit(*at); ++at, ++count) nonzero |= *at != '0';
    // No digits at all, as in "." or "e5", consumes nothing and returns first.
    if (count == 0) return {first, std::errc::invalid_argument};
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        // The exponent is consumed only with at least one digit, so "1e" stops before the 'e' and
        // parses as 1.
        if (exponent != last && Digit(*exponent)) {
            at = exponent;
            while (at != last && Digit(*at)) ++at;
        }
    }
    // The copy gives strtod a zero-terminated string holding exactly the accepted span, so nothing
    // at or after last is read.
    std::string text(first, at);
    T parsed = ReadBack<T>(text);
    // Overflow to infinity, or nonzero digits that read as zero, as in "1e999" or "1e-999", leave
    // value untouched.
    if (std::isinf(parsed) || (parsed == 0 && nonzero)) return {at, std::errc::result_out_of_range};
    value = parsed;
    return {at, std::errc()};
}

}  // namespace

std::to_chars_result FloatToChars(char* first, char* last, double value) { return ShortestToChars(first, last, value); }

std::to_chars_result FloatToChars(char* first, char* last, float value) { return ShortestToChars(first, last, value); }

std::to_chars_result FloatToChars(char* first, char* last, double value, std::chars_format format, int precision) {
    return PrecisionToChars(first, last, value, format, precision);
}

// The float is widened to double, since the printf patterns take doubles.
std::to_chars_result FloatToChars(char* first, char* last, float value, std::chars_format format, int precision) {
    return PrecisionToChars(first, last, value, format, precision);
}

std::from_chars_result FloatFromChars(const char* first, const char* last, double& value) {
    return ReadFloat(first, last, value);
}

std::from_chars_result FloatFromChars(const char* first, const char* last, float& value) {
    return ReadFloat(first, last, value);
}

}  // namespace dz::platform
