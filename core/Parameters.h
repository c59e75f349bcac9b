#pragma once
// Parameters: the one key/value store of the program (console variables,
// key/value messages on the wire). Every value is text; typed setters format
// numbers and flags, readers parse the text themselves (parseBool, strtol,
// strtod). An entry may carry a trigger that sees every write to it and may
// rewrite the stored text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class Parameters {
public:
    // Hook of one entry, run after every write to it with (key, old text, new
    // text); it may rewrite the new text in place. The set does not own it.
    class Trigger {
    public:
        virtual void operator()(const std::string& key, const std::string& oldValue, std::string& value) = 0;
        // Virtual so that owners may keep triggers through base pointers.
        virtual ~Trigger() = default;
    };

    class Exception : public std::runtime_error {
    public:
        explicit Exception(const std::string& message) : std::runtime_error(message) {}
    };

    struct Entry {
        std::string value;
        Trigger* trigger = nullptr;
    };

    using Map = std::map<std::string, Entry>;
    using const_iterator = Map::const_iterator;

    // Lookup only; end() when absent.
    const_iterator find(const std::string& key) const { return entries_.find(key); }
    // The first entry whose key is not less than `key` (byte order).
    const_iterator lower_bound(const std::string& key) const { return entries_.lower_bound(key); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }

    // The entry's text, or an empty text when the key is absent (never creates it).
    const std::string& get(const std::string& key) const;

    // Formats the value as text and stores it; creates the entry (without a
    // trigger) when absent, otherwise runs the entry's trigger after the store.
    template <class T>
    void set(const std::string& key, const T& value) {
        assign(key, toText(value));
    }

    // Creates a variable with its trigger (may be null), then writes the default
    // through set, so the trigger runs once with an empty old value.
    // Throws Exception when the key exists already.
    template <class T>
    void init(const std::string& key, const T& defaultValue, Trigger* trigger = nullptr) {
        create(key, trigger);
        set(key, defaultValue);
    }

    // Writes every entry of other into this set (triggers of this set fire).
    void merge(const Parameters& other);

    // Binary encoding: u32 count, then per entry u32 key length, u32 value
    // length, key bytes, value bytes; little-endian, entries in key order.
    std::size_t size() const;
    // dest must hold at least size() bytes.
    void write(void* dest) const;
    // Decodes one block that fills [data, data + length) exactly into this set,
    // through set<std::string>. Throws Exception on malformed input; entries
    // decoded before the fault stay written.
    void read(const void* data, std::size_t length);

    // The text that set<T> stores for a value.
    template <class T>
    static std::string toText(const T& value) {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            return value ? "1" : "0";
        } else if constexpr (std::is_same_v<U, char>) {
            return std::string(1, value);
        } else if constexpr (std::is_integral_v<U>) {
            if constexpr (std::is_signed_v<U>)
                return formatInteger(static_cast<long long>(value));
            else
                return formatUnsigned(static_cast<unsigned long long>(value));
        } else if constexpr (std::is_floating_point_v<U>) {
            return formatDouble(static_cast<double>(value));
        } else if constexpr (std::is_same_v<U, std::string>) {
            return value;
        } else if constexpr (std::is_convertible_v<const T&, const char*>) {
            const char* s = value;
            return s ? std::string(s) : std::string();
        } else {
            static_assert(std::is_convertible_v<const T&, std::string_view>, "no text form for this type");
            return std::string(std::string_view(value));
        }
    }

    static std::string formatInteger(long long value);
    static std::string formatUnsigned(unsigned long long value);
    // As a default-formatted output stream writes a double: %g, 6 digits.
    static std::string formatDouble(double value);

private:
    // Creates the entry (without a trigger) or stores through its trigger. A
    // key passed as an rvalue is moved in only when the entry is new.
    template <class Key>
    void assign(Key&& key, std::string text) {
        auto [it, inserted] = entries_.try_emplace(std::forward<Key>(key));
        if (inserted)
            it->second.value = std::move(text);
        else
            store(it->second, it->first, std::move(text));
    }
    static void store(Entry& entry, const std::string& key, std::string&& text);
    void create(const std::string& key, Trigger* trigger);

    Map entries_;
};

// The one text-to-boolean rule of all settings: "true"/"yes"/"on" and
// "false"/"no"/"off" (case and surrounding blanks ignored), otherwise the
// base-10 number is judged whole: non-zero is true.
bool parseBool(const std::string& text);

// Calls a function object with (key, old value, value).
class LambdaTrigger : public Parameters::Trigger {
public:
    using Function = std::function<void(const std::string&, const std::string&, std::string&)>;
    LambdaTrigger(Function function) : function_(std::move(function)) {}
    void operator()(const std::string& key, const std::string& oldValue, std::string& value) override;

private:
    Function function_;
};

// Runs first, then second, on the same value text. Neither is owned.
class ComposeTriggers : public Parameters::Trigger {
public:
    ComposeTriggers(Parameters::Trigger* first, Parameters::Trigger* second) : first_(first), second_(second) {}
    void operator()(const std::string& key, const std::string& oldValue, std::string& value) override;

private:
    Parameters::Trigger* first_;
    Parameters::Trigger* second_;
};

// Raises the value to the bound, and writes it back normalised. Only int and
// double exist.
template <class T>
class ParamLowerBound : public Parameters::Trigger {
public:
    explicit ParamLowerBound(T bound) : bound(bound) {}
    void operator()(const std::string& key, const std::string& oldValue, std::string& value) override;

    T bound;
};

// Clamps the value into [low, high] (low tested first), and writes it back
// normalised. Only int and double exist.
template <class T>
class ParamRange : public Parameters::Trigger {
public:
    ParamRange(T low, T high) : low(low), high(high) {}
    void operator()(const std::string& key, const std::string& oldValue, std::string& value) override;

    T low;
    T high;
};

extern template class ParamLowerBound<int>;
extern template class ParamLowerBound<double>;
extern template class ParamRange<int>;
extern template class ParamRange<double>;
