#pragma once
// Console: the command interpreter every part of the program talks to. It owns
// the console variables, the command table with help lines, the line editor
// with its history, and a bounded store of output lines.
//
// Locking: the mutex guards only the output block (buffer, stream, lines and
// their kinds and classes, scroll, line class, recent rows). Commands,
// variables, history and the input line belong to the main thread. Other
// threads print only through get_stream() or constream_factory().

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/LockedRef.h"
#include "core/Parameters.h"

class Console {
public:
    using CommandHandler = std::function<void(Console& console, const std::vector<std::string>& args, bool pressed)>;

    // Receives the pieces of the visible lines from draw().
    class Renderer {
    public:
        virtual void draw_line(int row, const std::string& piece, uint8_t kind, uint32_t line_class, int tag) = 0;
        virtual void draw_input(const std::string& input, size_t cursor, bool insert_mode, int tag) = 0;
        virtual ~Renderer() = default;
    };

    // String buffer behind the output stream: each flush turns the buffered
    // text into output lines. Runs under the lock of the flushing handle.
    class Buffer : public std::stringbuf {
    public:
        explicit Buffer(Console* console) : console_(console) {}

    protected:
        int sync() override;

    private:
        Console* console_;
    };

    // Kinds of output lines.
    static constexpr uint8_t kind_output = 0;
    static constexpr uint8_t kind_echo = 1;

    // Nesting limit of execute(): deeper lines are not run.
    static constexpr int max_depth = 64;
    // Statements one outermost line may run, nested ones included; a line
    // that fans out further (variables running each other many times) is
    // stopped.
    static constexpr uint64_t max_statements = 200000;
    // Longest statement text after "$" expansion; longer ones are not run.
    static constexpr size_t max_expanded = 64 * 1024;

    // max_lines: the store keeps at most max_lines - 1 lines (0 counts as 1).
    explicit Console(uint32_t max_lines);
    virtual ~Console();

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The console variables.
    Parameters variables;

    // --- Commands and interpretation (main thread) ---

    // Registers or replaces a command and its help lines.
    void add_command(const std::string& name, const std::vector<std::string>& help_lines,
                     const CommandHandler& handler);
    // Runs a command line: statements split at ';', CR and LF outside double
    // quotes, each expanded, tokenized and dispatched in turn.
    void execute(const std::string& line, bool pressed);

    // For a command that runs several lines of its own (a script): after one
    // of them was stopped as a runaway, lets the next one run when the
    // command was called by the outermost line and its budget is not used up.
    void resume_after_runaway();

    bool has_command(const std::string& name) const { return commands.count(name) != 0; }
    const std::map<std::string, CommandHandler>& get_commands() const { return commands; }
    // Help lines of a command, or null when no such command is registered.
    const std::vector<std::string>* get_help(const std::string& name) const;

    static void split_statements(const std::string& line, std::vector<std::string>& out);
    // Replaces "$name" by the variable's value. Returns false (and a cut
    // result) when the text would grow beyond max_expanded.
    bool expand(const std::string& statement, std::string& out) const;
    static void tokenize(const std::string& expanded, std::vector<std::string>& out);

    // --- Output (any thread) ---

    // Locks the console mutex and hands out the output stream.
    LockedRef<std::ostream> get_stream();
    // A function that does what get_stream does; for printers in other objects
    // and threads.
    std::function<LockedRef<std::ostream>()> constream_factory();
    void set_line_class(uint32_t line_class);

    // Caller holds the mutex (through a stream handle or otherwise).
    void print(const std::string& text);
    void add_line(const std::string& text, uint8_t kind);

    size_t line_count();
    // Line i, 0 = newest; empty text when out of range.
    std::string get_line(uint32_t i);
    // Kind of line i; 0 when out of range.
    uint8_t get_kind(uint32_t i);
    // Class of line i; 0 when out of range.
    uint32_t get_line_class(uint32_t i);
    uint64_t get_scroll();
    void reset_scroll();
    double get_recent_rows();
    void set_recent_rows(double rows);

    // Draws the lines from the scroll offset upwards, the newest visible piece
    // at row `rows`, at most `max_rows` rows, cut into pieces of `width`
    // characters (0: uncut); then the input line.
    void draw(Renderer& renderer, uint64_t rows, uint64_t max_rows, uint64_t width, int tag);

    // --- Line editor (main thread) ---

    void key_input(int code, int ch, int flags, bool pressed);
    std::string& get_input() { return input; }
    void set_input(const std::string& text);
    void clear_input();
    size_t get_cursor() const { return cursor < input.size() ? cursor : input.size(); }
    bool get_insert_mode() const { return insert_mode; }
    void reset_history();

    // Longest text that every name of the range begins with.
    template <class It>
    static std::string common_prefix(It first, It last) {
        if (first == last) return std::string();
        std::string prefix = *first;
        for (++first; first != last; ++first) {
            const std::string& s = *first;
            size_t n = 0;
            while (n < prefix.size() && n < s.size() && prefix[n] == s[n]) ++n;
            prefix.resize(n);
        }
        return prefix;
    }

private:
    void print_line_locked(const std::string& text);
    // Prints why and unwinds to the outermost line.
    void stop_runaway(const std::string& why);
    void history_older();
    void history_newer();
    void complete();
    void type_char(char c);

    std::list<std::string> history;
    std::list<std::string>::iterator history_cursor;
    std::string input;
    size_t cursor = 0;
    std::map<std::string, CommandHandler> commands;
    std::map<std::string, std::vector<std::string>> help;
    bool insert_mode = true;

    // Output block, guarded by `mutex`.
    Buffer buffer;
    std::ostream out;
    std::deque<std::string> lines;
    std::deque<uint8_t> kinds;
    std::deque<uint32_t> line_classes;
    uint64_t scroll = 0;
    uint32_t max_lines;
    uint32_t line_class = 0;
    double recent_rows = 0.0;
    uint32_t wrap_width = 76;
    std::mutex mutex;

    // Nesting of execute() and whether a runaway chain is being unwound.
    int depth = 0;
    bool unwinding = false;
    uint64_t statements_run = 0;
};
