/*
 * Holds the program's key/value entries as text, runs each entry's trigger when it is rewritten,
 * and encodes the whole set into a flat little-endian byte block and back. Typed setters in the
 * header turn values into text through the format functions here, and parseBool reads a flag back.
 * read decodes through assign, so decoded values pass through existing triggers just as set does.
 * The clamp triggers parse the new text, clamp it, and write the normalised text back into the
 * entry.
 */
#include "core/Parameters.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// get returns a reference, so the text for an absent key must outlive every call.
const std::string emptyText;

// Writes v least significant byte first; 0x01020304 becomes the bytes 04 03 02 01, whatever the
// host byte order is.
void putU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Reverses putU32 for the 4 bytes at p.
std::uint32_t getU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// ctype functions take an unsigned char value; bytes above 127 would be
// negative as plain char.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The lengths must match; then bytes are compared one by one after lowering each, so "On" equals
// "on".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Base-10 integer of a setting, saturated to int: a number beyond the int
// range must not wrap into a value inside the bounds.
int readInt(const std::string& text) {
    // Text with no leading number gives 0; "3000000000" saturates to INT_MAX where long is wider
    // than int.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// No clamping here: "nan" or "inf" come through, and the triggers' isNan handles the first.
double readDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

template <class Integer>
std::string decimalText(Integer value) {
    // 32 bytes is more than the longest 64-bit decimal with its sign, so to_chars never runs out
    // of room.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

const char corruptedMessage[] = "Parameters::read called with corrupted data";

}  // namespace

const std::string& Parameters::get(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? emptyText : it->second.value;
}

// The old text is moved out before the new one goes in, so the trigger sees both and may edit
// entry.value in place.
void Parameters::store(Entry& entry, const std::string& key, std::string&& text) {
    std::string old = std::move(entry.value);
    entry.value = std::move(text);
    // key is the map's own: a caller's key may alias text the trigger changes.
    if (entry.trigger)
        (*entry.trigger)(key, old, entry.value);
}

void Parameters::create(const std::string& key, Trigger* trigger) {
    // emplace leaves an existing entry untouched, so a duplicate key throws before its trigger
    // could be replaced.
    auto [it, inserted] = entries_.emplace(key, Entry{});
    if (!inserted)
        throw Exception("init called on existing key " + key);
    it->second.trigger = trigger;
}

void Parameters::merge(const Parameters& other) {
    // Merging into itself walks a copy, so the loop never iterates the map it is writing to.
    if (&other == this) {
        Parameters copy(other);
        merge(copy);
        return;
    }
    for (const auto& [key, entry] : other.entries_)
        set<std::string>(key, entry.value);
}

std::string Parameters::formatInteger(long long value) { return decimalText(value); }

std::string Parameters::formatUnsigned(unsigned long long value) { return decimalText(value); }

std::string Parameters::formatDouble(double value) {
    // to_chars is printf's %g in the C locale, whatever the process locale is.
    char buf[64];
    // 64 bytes hold any %g text with 6 significant digits, including exponent and sign.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::size_t Parameters::size() const {
    // 4 bytes for the count plus 8 header bytes per entry and its bytes: one entry "a" = "12"
    // gives 4 + 8 + 1 + 2 = 15.
    std::size_t total = 4;
    for (const auto& [key, entry] : entries_) {
        // Lengths travel as 32-bit fields; a longer text could not be decoded.
        if (key.size() > UINT32_MAX || entry.value.size() > UINT32_MAX)
            throw Exception("Parameters::write called with an entry longer than 4 GiB");
        total += 8 + key.size() + entry.value.size();
    }
    return total;
}

void Parameters::write(void* dest) const {
    auto* p = static_cast<unsigned char*>(dest);
    // The casts assume the lengths were checked, as size() does before the caller sizes dest.
    putU32(p, static_cast<std::uint32_t>(entries_.size()));
    p += 4;
    for (const auto& [key, entry] : entries_) {
        putU32(p, static_cast<std::uint32_t>(key.size()));
        putU32(p + 4, static_cast<std::uint32_t>(entry.value.size()));
        p += 8;
        if (!key.empty())
            std::memcpy(p, key.data(), key.size());
        p += key.size();
        if (!entry.value.empty())
            std::memcpy(p, entry.value.data(), entry.value.size());
        p += entry.value.size();
    }
}

void Parameters::read(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t remaining = length;
    // Fewer than 4 bytes cannot hold the count.
    if (remaining < 4 || p == nullptr)
        throw Exception(corruptedMessage);
    std::uint32_t count = getU32(p);
    p += 4;
    remaining -= 4;
    // Every entry takes at least 8 bytes, so a forged count ends the loop at
    // the end of the input; nothing is sized from the count.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (remaining < 8)
            throw Exception(corruptedMessage);
        std::uint32_t keyLength = getU32(p);
        std::uint32_t valueLength = getU32(p + 4);
        p += 8;
        remaining -= 8;
        // Each length is checked against the bytes left before any string is built from it, so
        // reads never pass the end.
        if (keyLength > remaining)
            throw Exception(corruptedMessage);
        std::string key(reinterpret_cast<const char*>(p), keyLength);
        p += keyLength;
        remaining -= keyLength;
        if (valueLength > remaining)
            throw Exception(corruptedMessage);
        std::string value(reinterpret_cast<const char*>(p), valueLength);
        p += valueLength;
        remaining -= valueLength;
        // A new key is created without a trigger; an existing key's trigger fires as with set.
        assign(std::move(key), std::move(value));
    }
    // The count must use up the block exactly; entries decoded so far are kept even when this
    // throws.
    if (remaining != 0)
        throw Exception("Parameters::read ended with extra bytes");
}

// Blanks are trimmed from both ends, so " YES\n" is true.
bool parseBool(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && isSpace(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && isSpace(text[last - 1]))
        --last;
    std::string_view word(text.data() + first, last - first);
    // An all-blank or empty text skips the words and reaches strtol, which gives 0, so false.
    if (!word.empty()) {
        for (const char* w : {"true", "yes", "on"})
            if (equalsIgnoringCase(word, w))
                return true;
        for (const char* w : {"false", "no", "off"})
            if (equalsIgnoringCase(word, w))
                return false;
    }
    // The whole number counts, not its low 32 bits: 4294967296 is true.
    return std::strtol(text.c_str(), nullptr, 10) != 0;
}

void LambdaTrigger::operator()(const std::string& key, const std::string& oldValue, std::string& value) {
    function_(key, oldValue, value);
}

void ComposeTriggers::operator()(const std::string& key, const std::string& oldValue, std::string& value) {
    // A null part is skipped; second sees the text as first left it.
    if (first_)
        (*first_)(key, oldValue, value);
    if (second_)
        (*second_)(key, oldValue, value);
}

namespace {

// The unused pointer's type picks the parser, so the trigger templates call one name for int and
// double.
int readNumber(const std::string& text, int*) { return readInt(text); }
double readNumber(const std::string& text, double*) { return readDouble(text); }
std::string formatNumber(int v) { return Parameters::formatInteger(v); }
std::string formatNumber(double v) { return Parameters::formatDouble(v); }
// Not-a-number fails every comparison and would slip through the bounds into
// code that converts it to an integer; it takes the lower bound instead.
bool isNan(int) { return false; }
bool isNan(double v) { return std::isnan(v); }

}  // namespace

template <class T>
void ParamLowerBound<T>::operator()(const std::string&, const std::string&, std::string& value) {
    // With ParamLowerBound<int>(5), "3" becomes "5", "abc" reads as 0 and becomes "5", and "7.9"
    // reads as 7 and is stored as "7".
    T v = readNumber(value, static_cast<T*>(nullptr));
    value = formatNumber(isNan(v) || bound > v ? bound : v);
}

template <class T>
void ParamRange<T>::operator()(const std::string&, const std::string&, std::string& value) {
    T v = readNumber(value, static_cast<T*>(nullptr));
    // With ParamRange<double>(0, 1), "nan" becomes "0", "2" becomes "1" and "0.5" stays "0.5".
    T r = isNan(v) || low > v ? low : (high < v ? high : v);
    value = formatNumber(r);
}

// These four instantiations answer the header's extern declarations; a trigger of any other type
// would fail to link.
template class ParamLowerBound<int>;
template class ParamLowerBound<double>;
template class ParamRange<int>;
template class ParamRange<double>;
