/*
 * Interprets command lines and keeps the console's output store and line editor. A line typed with
 * Enter, or passed to execute by a command, is split into statements; each is expanded for
 * "$name", tokenized, and sent either to a registered handler or to a console variable. Handlers
 * may call execute again, and the depth, unwinding and statements_run fields, reset by the
 * outermost call, bound that recursion. Output reaches the store through the stream: a flush runs
 * Buffer::sync, which hands text to print and add_line while the flushing handle holds the mutex.
 * draw reads the store back under short lock sections, newest line first.
 */
#include "core/Console.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/ConsoleStd.h"

namespace {

// Characters that may form the name run after "$" in expand.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Separators between unquoted tokens in tokenize.
bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Key codes the line editor acts on.
enum : int {
    key_backspace = 8,
    key_tab = 9,
    key_enter = 10,
    key_escape = 27,
    key_del = 127,
    key_up = 132,
    key_down = 133,
    key_left = 134,
    key_right = 135,
    key_ins = 139,
    key_pgdn = 140,
    key_pgup = 141,
    key_home = 142,
    key_end = 143,
};

} // namespace

// Runs on each flush of out, such as std::endl through a get_stream handle, so print and add_line
// run under the lock that handle holds.
int Console::Buffer::sync() {
    // Take the text out before printing, so the buffer is empty even if
    // printing throws.
    std::string text = str();
    str(std::string());
    console_->print(text);
    return 0;
}

// history is declared before history_cursor, and buffer before out, so each is built before the
// member initialized from it. A max_lines of 0 becomes 1, and add_line trims to max_lines - 1, so
// with 1 the store stays empty.
Console::Console(uint32_t max_lines)
    : history_cursor(history.begin()), buffer(this), out(&buffer), max_lines(max_lines ? max_lines : 1) {}

Console::~Console() = default;

// Both tables are keyed by name, so registering a name again replaces its handler and its help
// lines together.
void Console::add_command(const std::string& name, const std::vector<std::string>& help_lines,
                          const CommandHandler& handler) {
    commands[name] = handler;
    help[name] = help_lines;
}

const std::vector<std::string>* Console::get_help(const std::string& name) const {
    auto it = help.find(name);
    return it == help.end() ? nullptr : &it->second;
}

// Takes the lock itself through get_stream, so callers must not hold the mutex already; std::endl
// flushes while the handle still holds it.
void Console::print_line_locked(const std::string& text) {
    auto stream = get_stream();
    *stream << text << std::endl;
}

// Sets unwinding before printing, so every execute call in the chain sees it: new calls return at
// once and running loops stop at their next statement.
void Console::stop_runaway(const std::string& why) {
    unwinding = true;
    print_line_locked(why);
}

void Console::execute(const std::string& line, bool pressed) {
    // A runaway chain is stopped and unwound to the outermost line: a variable
    // or script running itself at the depth limit (the outermost line then
    // goes on with its next statement), variables running each other over and
    // over at the statement budget (the whole outermost line ends).
    if (unwinding) return;
    // Checked before the guard, so a refused call leaves depth and statements_run untouched. The
    // outermost call sees depth 0, so lines run at depths 1 through 64, and the call that finds
    // depth 64 is refused.
    if (depth >= max_depth) {
        stop_runaway("error: commands nested too deeply (limit " + std::to_string(max_depth) + "); line not run.");
        return;
    }
    // Raises depth for the rest of this call, on return and on exception alike. The outermost call
    // (depth 0 before) starts a fresh statement budget, and the last one out clears any leftover
    // unwinding so the next typed line runs normally.
    struct DepthGuard {
        Console& c;
        explicit DepthGuard(Console& console) : c(console) {
            if (c.depth++ == 0) c.statements_run = 0;
        }
        ~DepthGuard() {
            if (--c.depth == 0) c.unwinding = false;
        }
    } guard(*this);

    std::vector<std::string> statements;
    split_statements(line, statements);
    std::string expanded;
    std::vector<std::string> tokens;
    // expanded and tokens are reused for every statement; each helper clears its output first.
    for (const std::string& statement : statements) {
        if (unwinding) {
            // Unwound back to the outermost line: it goes on, unless the
            // whole line used up its budget.
            if (depth > 1 || statements_run > max_statements) return;
            unwinding = false;
        }
        // Counted before expansion, so empty statements and ones that fail to expand use the
        // budget too. On overflow statements_run becomes max_statements + 1, which the depth-1
        // check above reads as a spent budget, so the outermost line ends.
        if (++statements_run > max_statements) {
            stop_runaway("error: too many commands run by one line (limit " + std::to_string(max_statements) +
                         "); stopped.");
            return;
        }
        // A statement too long after expansion is reported and skipped; the rest of the line still
        // runs.
        if (!expand(statement, expanded)) {
            print_line_locked("error: line too long after expansion; not run.");
            continue;
        }
        tokenize(expanded, tokens);
        // Blank statements, like the empty one between two ";" in a row, have no tokens.
        if (tokens.empty()) continue;
        // A command wins over a variable of the same name.
        auto cmd = commands.find(tokens[0]);
        if (cmd != commands.end()) {
            // A copy, so that a handler may re-register its own name safely.
            CommandHandler handler = cmd->second;
            // The handler gets pressed unchanged, so it is also called on key releases.
            handler(*this, tokens, pressed);
            continue;
        }
        auto var = variables.find(tokens[0]);
        if (var == variables.end()) {
            print_line_locked("Unknown command '" + tokens[0] + "'.");
            continue;
        }
        // A variable statement does nothing on a key release.
        if (!pressed) continue;
        // With a value, "name a b" stores the remaining tokens joined; with the name alone, its
        // value is printed as 'name' -> 'value'.
        if (tokens.size() >= 2) {
            variables.set<std::string>(tokens[0], ConsoleStd::join(tokens.begin() + 1, tokens.end()));
        } else {
            print_line_locked("'" + tokens[0] + "' -> '" + var->second.value + "'");
        }
    }
}

void Console::resume_after_runaway() {
    // Same rule as the depth-1 case in execute's loop: only a command called from the outermost
    // line with budget left may clear unwinding, so a runaway deeper down keeps unwinding past it.
    if (unwinding && depth == 1 && statements_run <= max_statements) unwinding = false;
}

// Quotes only toggle the state and stay in the text for tokenize. Each separator ends a statement,
// so a;;b yields a, an empty statement and b; a trailing separator adds no empty statement; echo
// "x;y";z yields echo "x;y" and z.
void Console::split_statements(const std::string& line, std::vector<std::string>& out) {
    out.clear();
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ';' || c == '\r' || c == '\n')) {
            out.emplace_back(line, start, i - start);
            start = i + 1;
        }
    }
    if (start < line.size()) out.emplace_back(line, start, line.size() - start);
}

bool Console::expand(const std::string& s, std::string& out) const {
    // One pass over the statement; inserted values are never rescanned, so a
    // value that mentions its own variable cannot loop.
    out.clear();
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const size_t dollar = s.find('$', i);
        if (dollar == std::string::npos) {
            out.append(s, i, n - i);
            break;
        }
        out.append(s, i, dollar - i);
        i = dollar + 1;
        if (i >= n) break; // a trailing "$" disappears
        if (s[i] == '$') { // "$$" is a literal "$"
            out += '$';
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && isNameChar(s[end])) ++end;
        if (end == i) { // no name: the "$" goes, the next character stays
            out += s[i];
            ++i;
            continue;
        }
        // The first variable name not less than the run decides; it may be
        // longer than the run (a name holding other characters).
        auto it = variables.lower_bound(std::string(s, i, end - i));
        // The variable name must match the statement text over its whole length. With a variable
        // abc, "$abc" expands, but "$abcd" does not, since lower_bound("abcd") lies past abc.
        // Without a match only the "$" is dropped: "$foo" with no such variable becomes foo.
        if (it == variables.end() || s.compare(i, it->first.size(), it->first) != 0) {
            out += s[i];
            ++i;
            continue;
        }
        out += it->second.value;
        i += it->first.size();
        // Checked after each inserted value so a huge value ends the pass early; the final check
        // also covers long literal text.
        if (out.size() > max_expanded) return false;
    }
    return out.size() <= max_expanded;
}

// Unquoted words end at a blank or a double quote, so ab"c d" yields ab and c d. An empty pair of
// quotes yields an empty token, so tokens[0] can be empty.
void Console::tokenize(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    const size_t n = text.size();
    size_t i = 0;
    bool quoted = false;
    while (i < n) {
        if (quoted) {
            const size_t close = text.find('"', i);
            if (close == std::string::npos) { // unclosed: the rest is one token
                out.emplace_back(text, i, n - i);
                break;
            }
            out.emplace_back(text, i, close - i);
            i = close + 1;
            quoted = false;
            continue;
        }
        const char c = text[i];
        if (c == '"') {
            quoted = true;
            ++i;
        } else if (isBlank(c)) {
            ++i;
        } else {
            size_t end = i;
            while (end < n && text[end] != '"' && !isBlank(text[end])) ++end;
            out.emplace_back(text, i, end - i);
            i = end;
        }
    }
}

// --- Output store ---

LockedRef<std::ostream> Console::get_stream() {
    LockedRef<std::ostream> ref(out, mutex);
    // A printer that left the stream failed (a null C string, say) must not
    // silence the console for everyone after it.
    out.clear();
    return ref;
}

std::function<LockedRef<std::ostream>()> Console::constream_factory() {
    // Captures this, so the returned function must not be called after the console is destroyed.
    return [this] { return get_stream(); };
}

// Every line added afterwards carries this value as its class until it is changed again.
void Console::set_line_class(uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    line_class = value;
}

// Each CR or LF ends a line, so "a\r\nb" gives a, an empty line and b; a trailing separator adds
// nothing. Lines are added oldest first, so the last one ends up at index 0.
void Console::print(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t sep = text.find_first_of("\r\n", start);
        if (sep == std::string::npos) {
            add_line(text.substr(start), kind_output);
            break;
        }
        add_line(text.substr(start, sep - start), kind_output);
        start = sep + 1;
    }
}

// The newest line goes to index 0. A non-zero scroll grows by one so the view stays on the same
// lines while new ones arrive; at 0 it follows the newest.
void Console::add_line(const std::string& text, uint8_t kind) {
    lines.push_front(text);
    kinds.push_front(kind);
    line_classes.push_front(line_class);
    if (scroll != 0) ++scroll;
    // Estimated screen rows at wrap_width 76: an empty line or 75 characters count 1 row, and 76
    // characters count 2.
    recent_rows += static_cast<double>(text.size() / wrap_width + 1);
    // Trims while size >= max_lines, so at most max_lines - 1 lines stay. kinds and line_classes
    // are cut alongside so that index i means the same line in all three.
    while (lines.size() >= max_lines) {
        lines.pop_back();
        kinds.pop_back();
        line_classes.pop_back();
    }
}

size_t Console::line_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines.size();
}

std::string Console::get_line(uint32_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < lines.size() ? lines[i] : std::string();
}

uint8_t Console::get_kind(uint32_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < kinds.size() ? kinds[i] : 0;
}

uint32_t Console::get_line_class(uint32_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < line_classes.size() ? line_classes[i] : 0;
}

uint64_t Console::get_scroll() {
    std::lock_guard<std::mutex> lock(mutex);
    return scroll;
}

void Console::reset_scroll() {
    std::lock_guard<std::mutex> lock(mutex);
    scroll = 0;
}

double Console::get_recent_rows() {
    std::lock_guard<std::mutex> lock(mutex);
    return recent_rows;
}

void Console::set_recent_rows(double rows) {
    std::lock_guard<std::mutex> lock(mutex);
    recent_rows = rows;
}

// scroll and the line count are read once. Each line is then fetched under its own short lock, so
// other threads can print between lines.
void Console::draw(Renderer& renderer, uint64_t rows, uint64_t max_rows, uint64_t width, int tag) {
    uint64_t s, n;
    {
        std::lock_guard<std::mutex> lock(mutex);
        s = scroll;
        n = lines.size();
    }
    // A scroll at or past the number of stored lines draws only the input line.
    if (s < n) {
        uint64_t used = 0;
        for (uint64_t i = s; used < max_rows && i < n; ++i) {
            std::string text;
            uint8_t kind;
            uint32_t cls;
            {
                // Line, kind and class read together, so they belong to one
                // line even while other threads add lines.
                std::lock_guard<std::mutex> lock(mutex);
                if (i >= lines.size()) break;
                text = lines[i];
                kind = kinds[i];
                cls = line_classes[i];
            }
            // A width of 0 makes the whole line one piece; the max keeps w non-zero for an empty
            // line.
            const uint64_t w = width ? width : std::max<uint64_t>(text.size(), 1);
            // Pieces are cut from the front: 10 characters at width 4 give 3 pieces of 4, 4 and 2.
            const uint64_t pieces = text.empty() ? 1 : (text.size() - 1) / w + 1;
            // Only pieces that fit between row rows - used and row 1 are drawn, taken from the end
            // of the line so its last piece sits lowest. With 2 rows left and 3 pieces, pieces 1
            // and 2 are drawn and piece 0 is not. used still counts every piece against max_rows.
            const uint64_t drawn = used >= rows ? 0 : std::min(pieces, rows - used);
            for (uint64_t k = pieces - drawn; k < pieces; ++k) {
                const uint64_t row = rows - used - (pieces - 1 - k);
                const std::string piece = text.empty() ? std::string() : text.substr(k * w, w);
                // The renderer runs with the mutex held, so it must not call console methods that
                // lock it.
                std::lock_guard<std::mutex> lock(mutex);
                renderer.draw_line(static_cast<int>(row), piece, kind, cls, tag);
            }
            used += pieces;
        }
    }
    // Drawn without the lock; the input line belongs to the main thread.
    renderer.draw_input(input, get_cursor(), insert_mode, tag);
}

// --- Line editor ---

void Console::set_input(const std::string& text) {
    input = text;
    cursor = input.size();
}

void Console::clear_input() {
    input.clear();
    cursor = 0;
}

void Console::reset_history() { history_cursor = history.begin(); }

void Console::type_char(char c) {
    // At the end of the line a character is always appended, even in overwrite mode.
    if (insert_mode || cursor >= input.size())
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(cursor), c);
    else
        input[cursor] = c;
    ++cursor;
}

// history holds the newest line at begin(), and history_cursor is the next older entry to show.
// Once every entry has been shown, the cursor stays at end() and the oldest line is shown again.
void Console::history_older() {
    if (history.empty()) return;
    if (history_cursor == history.end()) {
        input = history.back();
    } else {
        input = *history_cursor;
        ++history_cursor;
    }
    cursor = input.size();
}

// Steps back one and shows the entry before the cursor. After two older steps (entry 1 shown,
// cursor at entry 2), this shows entry 0; one more step reaches begin() and empties the input
// line.
void Console::history_newer() {
    if (history.empty() || history_cursor == history.begin()) {
        clear_input();
        return;
    }
    --history_cursor;
    if (history_cursor == history.begin()) {
        clear_input();
        return;
    }
    input = *std::prev(history_cursor);
    cursor = input.size();
}

// Completes the whole input line, not its last word. Both maps are sorted, so the names beginning
// with input follow lower_bound(input) in one run; the set drops a name that is both a command and
// a variable.
void Console::complete() {
    if (input.empty()) return;
    std::set<std::string> candidates;
    for (auto it = commands.lower_bound(input); it != commands.end() && it->first.starts_with(input); ++it)
        candidates.insert(it->first);
    for (auto var = variables.lower_bound(input); var != variables.end() && var->first.starts_with(input); ++var)
        candidates.insert(var->first);
    if (candidates.empty()) return;
    if (candidates.size() == 1) {
        set_input(*candidates.begin() + " ");
        return;
    }
    // Several matches are listed as output lines, and the input becomes their common prefix, which
    // is at least as long as input.
    for (const std::string& name : candidates) {
        std::lock_guard<std::mutex> lock(mutex);
        add_line(name, kind_output);
    }
    set_input(common_prefix(candidates.begin(), candidates.end()));
}

void Console::key_input(int code, int ch, int /*flags*/, bool pressed) {
    // flags is unused, and releases are ignored.
    if (!pressed) return;
    // The input line is reachable through get_input(), so the cursor may have
    // been left beyond its end.
    if (cursor > input.size()) cursor = input.size();

    switch (code) {
    case key_enter: {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Echoed under the lock, as add_line requires, before the line runs, so the line's
            // output appears after it.
            add_line(input, kind_echo);
        }
        // Every Enter adds an entry, empty and repeated lines included; nothing here removes
        // entries.
        history.push_front(input);
        // A copy, because a handler may change input through get_input or set_input while the line
        // runs; clear_input afterwards discards any such change.
        const std::string line = input;
        execute(line, true);
        clear_input();
        history_cursor = history.begin();
        return;
    }
    case key_escape: clear_input(); return;
    case key_backspace:
        if (cursor > 0) input.erase(--cursor, 1);
        return;
    case key_del:
        if (cursor < input.size()) input.erase(cursor, 1);
        return;
    case key_left:
        if (cursor > 0) --cursor;
        return;
    case key_right:
        if (cursor < input.size()) ++cursor;
        return;
    case key_home: cursor = 0; return;
    case key_end: cursor = input.size(); return;
    case key_ins: insert_mode = !insert_mode; return;
    case key_pgup: {
        std::lock_guard<std::mutex> lock(mutex);
        // No upper bound here; draw shows no lines once scroll reaches the line count.
        ++scroll;
        return;
    }
    case key_pgdn: {
        std::lock_guard<std::mutex> lock(mutex);
        if (scroll > 0) --scroll;
        return;
    }
    case key_up: history_older(); return;
    case key_down: history_newer(); return;
    case key_tab: complete(); return;
    default: break;
    }

    // The typed character comes from the low byte of ch; code only decides whether it is
    // printable.
    const char c = static_cast<char>(ch & 0xFF);
    if (code >= 32 && code <= 127 && std::isprint(code)) {
        type_char(c);
        return;
    }
    // Other control characters in ch map to the editing keys above through one recursive call with
    // ch 0, which ends at this switch's default.
    switch (ch & 0xFF) {
    case 1: key_input(key_home, 0, 0, true); break;
    case 2: key_input(key_left, 0, 0, true); break;
    case 4: key_input(key_del, 0, 0, true); break;
    case 5: key_input(key_end, 0, 0, true); break;
    case 6: key_input(key_right, 0, 0, true); break;
    case 7: key_input(key_escape, 0, 0, true); break;
    // Erases from the cursor to the end of the line.
    case 11: input.erase(cursor); break;
    case 14: key_input(key_down, 0, 0, true); break;
    case 16: key_input(key_up, 0, 0, true); break;
    case 23: key_input(key_backspace, 0, 0, true); break;
    default: break;
    }
}
