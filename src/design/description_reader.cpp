// The description reader (see the header): toml++ parses the file (without exceptions, in this file alone), then
// every table is walked key by key, so that a key the program does not know is named with the nearest one it
// does, and every value is checked where it stands. The checks between values (the top load against the
// winding, the coil against the room) come last, once every value is in.
#include "design/description_reader.h"

// Turns the text of a coil description into a Description plus messages for the builder.
// read_description swaps troublesome characters out, parses, and gives the parsed tree to a
// Reader, which works in two stages: the read_ methods fill quantities table by table, and, if no
// error was raised, the resolve_ and check_ methods derive the geometry and compare the parts.
// Both stages share the Description, the error count and a pool of pending messages, which
// hand_over finally sorts and passes on. The unit must be read first, because later lengths depend
// on it.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "design/units.h"
#include "design/winding.h"

namespace design {
namespace {

// Keeps the start of the region and drops its end. A line of 0 passes through unchanged and then
// means "no place" to add, written and hand_over.
Source source_of(const toml::source_region& region) {
    return {static_cast<std::int32_t>(region.begin.line), static_cast<std::int32_t>(region.begin.column)};
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// toml++ 3.3's test for blanks outside ASCII reaches a branch it marks unreachable (undefined behaviour, not
// an error) for the code points of three of its 64 blocks of 0x3FA from U+00A0: U+00A1..U+0499, U+2D6E..U+3167
// bar U+3000, and U+FB26..U+FEFE, Latin and Greek letters among them, µ too (found by
// fuzz/description_fuzz.cpp). Before it parses, each such code point is moved to U+F0000 + itself, a private-use
// code point that test handles, and every string read back is moved home.
constexpr char32_t shelf = 0xF0000;

// Works on whole blocks counted from U+00A0: µ, U+00B5, gives (0xB5 - 0xA0) / 0x3FA = 0 and must
// be moved. The first test also keeps c - 0xA0 from wrapping below zero, and it lets the 0 of a
// failed decode fall through as nothing to move.
bool unsafe_for_parser(char32_t c) {
    if (c <= 0xA0 || c >= 0xFEFF || c == 0x3000) return false;
    const char32_t block = (c - 0xA0) / 0x3FA;
    return block == 0 || block == 11 || block == 63;
}

// Writes one code point in the shortest UTF-8 form, six payload bits to each byte after the first.
// A shelved µ, 0xF00B5, takes the last branch and becomes F3 B0 82 B5.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes a well-formed two-, three- or four-byte sequence at `k` (its length in `length`), or returns 0.
char32_t decode_utf8(std::string_view text, std::size_t k, std::size_t& length) {
    // The cast to unsigned matters: where char is signed, bytes from 0x80 up would be negative and
    // fail the comparisons below.
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(k);
    // The lead byte alone fixes the length; 0 marks ASCII or a stray continuation byte. The length
    // stays set when a later test fails, so callers must look at the returned code point as well.
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || k + length > text.size()) return 0;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C2 B5 that gives 2, and the loop makes it 2 * 64 + 0x35 = 0xB5.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t m = 1; m < length; ++m) {
        if ((byte(k + m) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(k + m) & 0x3F);
    }
    return c;
}

// Moves the unsafe code points to the shelf (`home` false) or back (`home` true); other bytes stay as they are.
std::string move_code_points(std::string_view text, bool home) {
    // Each move swaps one code point for one, so the number of code points on a line stays the
    // same while the bytes may grow: a two-byte µ takes four bytes on the shelf. The reserve is a
    // first estimate, and the string still grows past it when needed.
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t k = 0; k < text.size();) {
        std::size_t length = 0;
        const char32_t c = static_cast<unsigned char>(text[k]) >= 0x80 ? decode_utf8(text, k, length) : 0;
        // Going home, the subtraction is made only after c >= shelf holds, since char32_t is
        // unsigned and would wrap. ASCII bytes and failed decodes arrive as 0 and are not moved in
        // either direction.
        const bool moved = home ? (c >= shelf && unsafe_for_parser(c - shelf)) : unsafe_for_parser(c);
        if (length > 0 && moved) {
            append_utf8(out, home ? c - shelf : c + shelf);
            k += length;
        } else {
            // Copies a single byte, even from a longer sequence that is not moved. The bytes after
            // it are continuation bytes, which decode to length 0 and are copied one by one on the
            // next rounds.
            out.push_back(text[k]);
            ++k;
        }
    }
    return out;
}

// Every string taken from the parser and shown or stored must pass through here, or the builder
// would see private-use characters in place of the letters in the file.
std::string original(std::string_view parsed) { return move_code_points(parsed, true); }

// Walks one parsed file into the caller's Description. It holds a view of the text and references
// to the description and the message list, so all three must outlive it. Call read once, then
// hand_over; until then the messages wait inside.
class Reader {
public:
    Reader(std::string_view text, std::string_view file_name, Description& description, std::vector<Message>& messages)
        : text_(text), file_(file_name), description_(description), messages_(messages) {
        // Entry k is the byte offset where line k + 1 starts, so the first entry is 0 and each
        // newline adds the offset just after it. as_written uses these offsets to cut a number out
        // of the text.
        line_starts_.push_back(0);
        for (std::size_t k = 0; k < text.size(); ++k)
            if (text[k] == '\n') line_starts_.push_back(k + 1);
    }

    void read(const toml::table& root);
    // Notes do not count here, so a description with assumptions but no errors still succeeds.
    bool failed() const { return errors_ > 0; }

private:
    // The value of a node as it stands in the file, for quoting it back: a number exactly as written.
    std::string as_written(const toml::node& node) const {
        // Only strings need the way home; the other kinds are quoted as fixed words or, for
        // numbers, cut from the text.
        if (const auto* text = node.as_string()) return in_quotes(original(text->get()));
        if (const auto* flag = node.as_boolean()) return flag->get() ? "true" : "false";
        if (node.is_table()) return "a table";
        if (node.is_array()) return "an array";
        if (node.is_integer() || node.is_floating_point()) {
            const toml::source_region& region = node.source();
            // The cut is made for a number on one line with a line number inside the table and a
            // positive width. Otherwise the message falls back to "a number" below, which keeps
            // the subtractions from wrapping.
            if (region.begin.line == region.end.line && region.begin.line >= 1 &&
                region.begin.line <= line_starts_.size() && region.end.column > region.begin.column) {
                // Lines and columns count from 1 and offsets from 0, hence both subtractions. For
                // "turns = 1000" on the first line the columns run from 9 to 13, so from is 0 + 9
                // - 1 = 8 and length is 4.
                const std::size_t from = line_starts_[region.begin.line - 1] + region.begin.column - 1;
                const std::size_t length = region.end.column - region.begin.column;
                if (from + length <= text_.size()) return std::string(text_.substr(from, length));
            }
            return "a number";
        }
        return "a date or time";
    }

    // Raising the count makes failed() true, which stops read before the checks between values and
    // makes read_description return false. Reading itself goes on, so one run can report several
    // mistakes.
    void error(Source at, const std::string& text) {
        ++errors_;
        add(Message::Kind::error, at, text);
    }
    void note(Source at, const std::string& text) { add(Message::Kind::note, at, text); }
    void add(Message::Kind kind, Source at, const std::string& text) {
        std::string line = file_;
        // The same place is also stored beside the text, because hand_over sorts by numbers and
        // not by the finished line.
        if (at.line > 0) line += ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
        line += kind == Message::Kind::note ? ": note: " : ": ";
        line += text;
        pending_.push_back({at, {kind, line, at}});
    }

    // Names each key of `table` that is not in `known`, with the nearest known one.
    void refuse_unknown_keys(const toml::table& table, const std::vector<std::string_view>& known,
                             const std::string& where);
    // A table under `key`, or nullptr (and an error when the key holds something else).
    const toml::table* table_at(const toml::table& parent, std::string_view key, const std::string& where);

    // The value readers: each leaves `quantity` untouched when the key is absent, and refuses a bad value.
    void read_length(const toml::table& table, std::string_view key, Quantity& quantity);
    // The bounds and wording for one kind of plain number; read_plain does the test. Turns use
    // lowest 0 with above set, so 0 is refused, while a permittivity uses lowest 1 without it, so
    // exactly 1 passes. The words in range must be kept in step with the numbers, as nothing
    // derives one from the other.
    struct PlainNumber {
        double lowest;
        bool above;  // the number must be above `lowest`, not only at least it
        double highest;
        const char* example;
        const char* range;
    };
    void read_plain(const toml::table& table, std::string_view key, Quantity& quantity, const PlainNumber& kind);
    void read_inductance(const toml::table& table, std::string_view key, Quantity& quantity);
    bool read_word(const toml::table& table, std::string_view key, std::string& word, Source& at);
    void read_wire(const toml::table& table, Secondary& secondary);

    void read_unit(const toml::table& root);
    void read_secondary(const toml::table& root);
    void read_top_loads(const toml::table& root);
    void read_top_load(const toml::table& table, Source header);
    void read_primary(const toml::table& root);
    void read_room(const toml::table& root);

    // The checks between values, once all are read.
    void resolve_winding();
    void resolve_top_loads();
    void check_primary();
    void check_room();

    // Puts lengths into messages in the summary's unit, which may have been taken from the first
    // length string read.
    std::string length(double metres) const { return length_text(metres, description_.unit); }
    // An error at the table's header when the key was not written at all (a bad value has its own error).
    void require(const Quantity& quantity, Source table, const std::string& what) {
        if (!written(quantity)) error(table, what);
    }
    // Tells "not in the file" from "in the file but refused". The value readers set the source
    // before they check anything, so a refused value has given false and a line above 0. Moving
    // that assignment below the checks would add a "missing" error to each bad value.
    static bool written(const Quantity& quantity) { return quantity.given || quantity.source.line > 0; }

    struct Pending {
        Source at;
        Message message;
    };

public:
    // The messages in the order of the file (those without a place last), appended to the caller's list.
    void hand_over() {
        // The key is line, then column, with placeless messages given the largest line so that
        // they come last. The sort is stable, so two messages on the same place keep the order in
        // which they were raised.
        std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            const auto key = [](const Source& s) {
                return std::pair<std::int64_t, std::int32_t>(s.line > 0 ? s.line : INT32_MAX, s.column);
            };
            return key(a.at) < key(b.at);
        });
        // Moves the messages out but leaves their slots in pending_, so this is to be called once.
        for (Pending& pending : pending_) messages_.push_back(std::move(pending.message));
    }

private:
    // The shelved text and not the builder's own, because the parser's positions refer to the text
    // it was given.
    std::string_view text_;
    std::vector<std::size_t> line_starts_;
    std::string file_;
    Description& description_;
    std::vector<Message>& messages_;
    // In the order of reading, which differs from the order of the file. read_wire relies on the
    // newest message being the last element.
    std::vector<Pending> pending_;
    // Must match the number of errors in pending_: error raises it, and read_wire lowers it when
    // it takes an error back.
    int errors_ = 0;
    bool summary_unit_found_ = false;  // a length string's unit has stood in for a missing `unit`
};

// Reports every unknown key and goes on, leaving the values alone. The list must hold each key the
// caller reads from the table, since a key missing from it would be refused although it is read.
void Reader::refuse_unknown_keys(const toml::table& table, const std::vector<std::string_view>& known,
                                 const std::string& where) {
    for (const auto& [key, node] : table) {
        const std::string_view name = key.str();
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        // The name is compared as parsed but quoted after the way home, so the message shows what
        // the builder typed.
        error(source_of(key.source()), "unknown key " + in_quotes(original(name)) + " in " + where + "; did you mean " +
                                           in_quotes(nearest_name(name, known)) + "?");
    }
}

// A null result has two meanings: the key is absent, with no message, or it holds something else,
// with an error already raised. Callers that treat an absent table specially must ask the parent
// again, as read_room does.
const toml::table* Reader::table_at(const toml::table& parent, std::string_view key, const std::string& where) {
    const toml::node* node = parent.get(key);
    if (node == nullptr) return nullptr;
    if (const toml::table* table = node->as_table()) return table;
    // The text in where is the header to write, which may be longer than the key:
    // "secondary.former" for the key former.
    error(source_of(node->source()), std::string(key) + " = " + as_written(*node) + " should be a table: write [" +
                                         where + "] with its keys below it");
    return nullptr;
}

// Accepts a string with its unit, or a bare number once the file has set one. It raises at most
// one message per call, and that one is an error; read_wire depends on this. Zero is accepted, so
// callers that need a length above 0 test for it themselves.
void Reader::read_length(const toml::table& table, std::string_view key, Quantity& quantity) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const Source at = source_of(node->source());
    quantity.source = at;  // a bad value still marks the key as written: no "missing" error for it
    const std::string name(key);
    double metres = 0.0;
    if (const auto* text = node->as_string()) {
        const std::string home = original(text->get());
        const std::string_view written = home;
        NumberWithUnit split;
        if (!split_number_and_unit(written, split)) {
            error(at, name + " = " + in_quotes(written) +
                          " is not a length; write a number and its unit, as \"6in\" or " +
                          "\"15.2 cm\" (mm, cm, m, in or ft)");
            return;
        }
        Unit unit = Unit::m;
        if (split.unit.empty()) {
            // A string is a length with its unit; a bare number is the one that takes the file's unit.
            const std::string number(written);
            std::string remedy = "write one, as " + in_quotes(number + "in") + " or " + in_quotes(number + " cm") +
                                 " (mm, cm, m, in or ft), or set unit = \"in\" at the top of the file";
            if (description_.unit_given)
                remedy = "write one, as " + in_quotes(number + "in") + " or " + in_quotes(number + " cm") +
                         " (mm, cm, m, in or ft), or the bare number " + number + " for " +
                         unit_name(description_.unit);
            error(at, name + " = " + in_quotes(written) + " has no unit; " + remedy);
            return;
        } else if (!parse_unit(split.unit, unit)) {
            error(at, name + " = " + in_quotes(written) + ": unknown unit " + in_quotes(split.unit) +
                          "; write mm, cm, m, in or ft");
            return;
        }
        // The string's own unit decides, whatever the file's unit is: "6in" gives 6 * 0.0254 =
        // 0.1524 m.
        metres = split.number * metres_per(unit);
        // First means first in the order of the read calls: the secondary's diameter comes before
        // its length even when the file lists them the other way round. Reordering those calls can
        // therefore change the unit of the summary. Setting unit leaves unit_given false, so bare
        // numbers are still refused.
        if (!description_.unit_given && !summary_unit_found_) {
            // No `unit` in the file: the summary speaks the unit the builder wrote first.
            description_.unit = unit;
            summary_unit_found_ = true;
        }
    } else if (node->is_integer() || node->is_floating_point()) {
        const double number = node->value<double>().value_or(0.0);
        // Without this test a bare number would be taken in whatever unit description_.unit holds,
        // the default or one borrowed from a string, and 6 meant as inches could pass as 6 m.
        if (!description_.unit_given) {
            const std::string written = as_written(*node);
            error(at, name + " = " + written + " has no unit; write " + in_quotes(written + "in") + " or " +
                          in_quotes(written + " cm") +
                          " (mm, cm, m, in or ft), or set unit = \"in\" at the top of the file");
            return;
        }
        metres = number * metres_per(description_.unit);
    } else {
        error(at, name + " = " + as_written(*node) + " is not a length; write a number and its unit, as \"6in\"");
        return;
    }
    // Written as a negated comparison so that NaN is refused too. The limit applies after
    // conversion to metres, so it is the same for every unit.
    if (!std::isfinite(metres) || !(metres >= 0.0) || metres > longest_length_m) {
        error(at, name + " = " + as_written(*node) + " is out of range; a length is from 0 to 1000 m");
        return;
    }
    // Replaces the whole quantity in one step, after the last check; until here only its source
    // has changed.
    quantity = {metres, true, at};
}

// A plain number within [lowest, highest] (above lowest when `above`), with `range` the words for the bounds.
void Reader::read_plain(const toml::table& table, std::string_view key, Quantity& quantity, const PlainNumber& kind) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const Source at = source_of(node->source());
    quantity.source = at;  // a bad value still marks the key as written: no "missing" error for it
    if (!node->is_integer() && !node->is_floating_point()) {
        error(at, std::string(key) + " = " + as_written(*node) + " should be a plain number, as " + std::string(key) +
                      " = " + kind.example);
        return;
    }
    const double number = node->value<double>().value_or(0.0);
    // Both forms are negated, so a NaN counts as too low in either case. With lowest 0, the number
    // 0 is refused when above is set and accepted when it is not.
    const bool low = kind.above ? !(number > kind.lowest) : !(number >= kind.lowest);
    if (!std::isfinite(number) || low || number > kind.highest) {
        error(at, std::string(key) + " = " + as_written(*node) + " is out of range; " + kind.range);
        return;
    }
    quantity = {number, true, at};
}

// Takes a string with its unit and refuses bare numbers even when the file sets a unit, because
// that unit is one of length. The result is in henrys.
void Reader::read_inductance(const toml::table& table, std::string_view key, Quantity& quantity) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const Source at = source_of(node->source());
    quantity.source = at;  // a bad value still marks the key as written: no "missing" error for it
    const std::string name(key);
    const auto* text = node->as_string();
    if (text == nullptr) {
        const std::string written = as_written(*node);
        error(at, name + " = " + written + " has no unit; write it with one, as " + in_quotes(written + "mH") + ", " +
                      in_quotes(written + "uH") + " or " + in_quotes(written + "H"));
        return;
    }
    const std::string home = original(text->get());
    const std::string_view written = home;
    NumberWithUnit split;
    double henrys = 0.0;
    if (!split_number_and_unit(written, split)) {
        error(at,
              name + " = " + in_quotes(written) + " is not an inductance; write a number and its unit, as \"33.8mH\"");
        return;
    }
    if (split.unit.empty()) {
        error(at, name + " = " + in_quotes(written) + " has no unit; write it with one, as " +
                      in_quotes(std::string(written) + "mH") + ", " + in_quotes(std::string(written) + "uH") + " or " +
                      in_quotes(std::string(written) + "H"));
        return;
    }
    if (!parse_inductance_unit(split.unit, henrys)) {
        error(at, name + " = " + in_quotes(written) + ": unknown unit " + in_quotes(split.unit) +
                      "; write H, mH, uH or nH");
        return;
    }
    // Here henrys is the size of one unit, so "33.8mH" becomes 33.8 * 0.001 = 0.0338 H.
    const double value = split.number * henrys;
    if (!std::isfinite(value) || !(value > 0.0) || value > 1000.0) {
        error(at, name + " = " + in_quotes(written) + " is out of range; an inductance is above 0 and at most 1000 H");
        return;
    }
    quantity = {value, true, at};
}

// Returns false both for an absent key and for a value that is not a string, and raises an error
// for the second alone. Callers that require the word look the key up again to tell the two apart.
// The place is filled in for either kind of present value.
bool Reader::read_word(const toml::table& table, std::string_view key, std::string& word, Source& at) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return false;
    at = source_of(node->source());
    if (const auto* text = node->as_string()) {
        word = original(text->get());
        return true;
    }
    error(at, std::string(key) + " = " + as_written(*node) + " should be a word in quotes");
    return false;
}

// wire = "AWG24" (also "awg 24", "AWG0000") or a copper diameter ("0.51mm").
void Reader::read_wire(const toml::table& table, Secondary& secondary) {
    std::string word;
    Source at;
    if (!read_word(table, "wire", word, at)) return;
    // Stored as written before any check, so that a refused wire still counts as present when
    // read_secondary looks for a missing one.
    secondary.wire = word;
    secondary.wire_source = at;
    std::string lowered = word;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered.rfind("awg", 0) == 0) {
        std::string_view number = std::string_view(lowered).substr(3);
        // Drops one blank: "awg 24" is read like "awg24", while a second blank would fail the
        // digit test below.
        if (!number.empty() && number.front() == ' ') number.remove_prefix(1);
        std::int32_t gauge = kGaugeNone;
        const bool zeros =
            !number.empty() && number.size() <= 4 && number.find_first_not_of('0') == std::string_view::npos;
        // A single 0 is left to the digit branch, where it reads as gauge 0. Two to four zeros
        // count downwards from there, and five match neither branch and are refused.
        if (zeros && number.size() > 1) {
            gauge = 1 - static_cast<std::int32_t>(number.size());  // 00 is -1, 0000 is -3
        } else if (!number.empty() && number.size() <= 3 &&
                   number.find_first_not_of("0123456789") == std::string_view::npos) {
            // At most three digits reach this call, so it can neither overflow nor throw. The
            // result lies from 0 to 999 and cannot collide with kGaugeNone, which is -100.
            gauge = std::stoi(std::string(number));
        }
        // The gauge table has the last word on the range: a result that is not above 0 is refused,
        // as is a name that gave no gauge at all.
        const double copper = gauge == kGaugeNone ? 0.0 : awg_copper_diameter_m(gauge);
        if (!(copper > 0.0)) {
            error(at, "wire = " + in_quotes(word) +
                          " is not a gauge this program knows; write AWG0000 to AWG40, or the " +
                          "copper diameter, as \"0.51mm\"");
            return;
        }
        secondary.gauge = gauge;
        secondary.wire_diameter = {copper, true, at};
        return;
    }
    Quantity diameter;
    // read_length reports failure through its message alone, so the size before and after the call
    // tells whether it refused the value. The local quantity keeps a refused value out of the
    // secondary.
    const std::size_t before = pending_.size();
    read_length(table, "wire", diameter);
    if (pending_.size() != before) {
        // The length reader's words fit a gauge-or-diameter value badly: say both.
        pending_.pop_back();
        // The count goes down with the removed message and up again in the error below. Without
        // this step one mistake would be counted twice.
        --errors_;
        error(at, "wire = " + in_quotes(word) + " is neither a gauge nor a diameter; write \"AWG24\" or the copper " +
                      "diameter, as \"0.51mm\"");
        return;
    }
    // read_length lets 0 through, so the wire needs its own test.
    if (!(diameter.si > 0.0)) {
        error(at, "wire = " + in_quotes(word) + ": the wire's diameter must be above 0");
        return;
    }
    secondary.wire_diameter = diameter;
}

// Must run before any length is read, since read_length looks at unit_given for bare numbers. An
// unknown unit leaves it false, so bare lengths later in the file then raise errors of their own.
void Reader::read_unit(const toml::table& root) {
    std::string word;
    Source at;
    if (!read_word(root, "unit", word, at)) return;
    Unit unit = Unit::m;
    if (!parse_unit(word, unit)) {
        std::string nearest(nearest_name(word, {"mm", "cm", "m", "in", "ft"}));
        error(at, "unit = " + in_quotes(word) + " is not a unit this program knows; write mm, cm, m, in or ft (" +
                      in_quotes(nearest) + "?)");
        return;
    }
    description_.unit = unit;
    description_.unit_given = true;
    description_.unit_source = at;
}

// Reads every key before it judges any of them together, so that the tests at the end see the
// whole table. Values that can be worked out, such as turns or length, are left for
// resolve_winding.
void Reader::read_secondary(const toml::table& root) {
    Secondary& secondary = description_.secondary;
    const toml::node* node = root.get("secondary");
    if (node == nullptr) {
        // There is no table to point at, so the message has no position and sorts to the end.
        error({}, "no [secondary]; describe the winding: [secondary] with diameter, length or turns, wire and base");
        return;
    }
    const toml::table* table = table_at(root, "secondary", "secondary");
    if (table == nullptr) return;
    secondary.table = source_of(table->source());
    refuse_unknown_keys(*table,
                        {"diameter", "length", "turns", "wire", "insulated_diameter", "base", "inductance", "former"},
                        "[secondary]");
    read_length(*table, "diameter", secondary.diameter);
    read_length(*table, "length", secondary.length);
    read_plain(*table, "turns", secondary.turns,
               {0.0, true, 1e7, "1000", "give a number above 0 and at most 10000000"});
    read_wire(*table, secondary);
    read_length(*table, "insulated_diameter", secondary.insulated_diameter);
    read_length(*table, "base", secondary.base);
    read_inductance(*table, "inductance", secondary.inductance);
    if (const toml::table* former = table_at(*table, "former", "secondary.former")) {
        refuse_unknown_keys(*former, {"wall", "permittivity"}, "the secondary's former");
        read_length(*former, "wall", secondary.former.wall);
        read_plain(*former, "permittivity", secondary.former.permittivity,
                   {1.0, false, 1000.0, "3.4", "a relative permittivity is from 1 to 1000"});
        Former& read = secondary.former;
        const Source at = source_of(former->source());
        // Fills in si alone; given stays false, so later code can still tell an assumed
        // permittivity from one in the file. This is a note, and the description remains usable.
        if (read.wall.given && !read.permittivity.given) {
            read.permittivity.si = typical_former_permittivity;
            note(read.wall.source,
                 "the former has no permittivity: taken as 3, as PVC and acrylic have about; give yours, as "
                 "permittivity = 3.4");
        } else if (read.permittivity.given && !read.wall.given) {
            note(read.permittivity.source.line > 0 ? read.permittivity.source : at,
                 "the former has no wall: it is left out of the field; give its thickness, as wall = \"3mm\"");
        }
        if (read.wall.given && !(read.wall.si > 0.0)) {
            // Compares against a diameter that must already have been read, so the former has to
            // come after it. For a 6in former the radius is 3in: a wall of 3in is refused, as it
            // would leave no bore. The test is skipped when the diameter is absent or was refused.
            error(read.wall.source, "this length must be above 0");
        } else if (read.wall.given && secondary.diameter.given && read.wall.si >= 0.5 * secondary.diameter.si) {
            error(read.wall.source, "the former's wall (" + length(read.wall.si) +
                                        ") is not thinner than its radius (" + length(0.5 * secondary.diameter.si) +
                                        "); give the wall's thickness");
        }
    }
    const Source header = secondary.table;
    require(secondary.diameter, header,
            "[secondary] has no diameter; give the former's outside diameter, as diameter = \"6in\"");
    require(secondary.base, header,
            "[secondary] has no base; give the winding's bottom above the floor, as base = \"12in\"");
    // Asks whether the keys were written, not whether they were accepted: a refused length already
    // has its error and should not be called missing as well.
    if (!written(secondary.length) && !written(secondary.turns))
        error(header, "[secondary] has neither length nor turns; give the winding's length, its turns, or both");
    // The wire may be left out when both length and turns are present, because the pitch then
    // follows from those two and resolve_winding uses it as the wire's diameter.
    if (secondary.wire.empty() && !(written(secondary.length) && written(secondary.turns)))
        error(header, "[secondary] has no wire; give it, as wire = \"AWG24\" or \"0.51mm\" (or both length and turns)");
    // The base is not in this list: a winding may start at the floor, at height 0. Absent values
    // are skipped because given is false.
    for (const Quantity* positive : {&secondary.diameter, &secondary.length, &secondary.insulated_diameter}) {
        if (positive->given && !(positive->si > 0.0)) error(positive->source, "this length must be above 0");
    }
}

// Reads one load of any shape and appends it to the list. An absent or unknown shape returns early
// and appends nothing, since the rest cannot be judged without it. Other errors do not stop the
// append, but they do keep read from going on to resolve_top_loads.
void Reader::read_top_load(const toml::table& table, Source header) {
    TopLoad load;
    load.table = header;
    // This list is the union over all shapes, so that a real key on the wrong shape gets the more
    // exact message further down and not "unknown key".
    refuse_unknown_keys(
        table, {"shape", "outer_diameter", "tube_diameter", "diameter", "thickness", "length", "gap", "height"},
        "[[topload]]");
    std::string shape;
    if (!read_word(table, "shape", shape, load.shape_source)) {
        // Reached for a missing shape and for one that is not a string. The second has had its
        // error in read_word, so only the first is reported here.
        if (table.get("shape") == nullptr)
            error(header,
                  "[[topload]] has no shape; give one of toroid, sphere, disc, cylinder, as shape = \"toroid\"");
        return;
    }
    const std::vector<std::string_view> shapes = {"toroid", "sphere", "disc", "cylinder"};
    if (shape == "toroid") {
        load.shape = TopLoadShape::toroid;
    } else if (shape == "sphere") {
        load.shape = TopLoadShape::sphere;
    } else if (shape == "disc") {
        load.shape = TopLoadShape::disc;
    } else if (shape == "cylinder") {
        load.shape = TopLoadShape::cylinder;
    } else {
        error(load.shape_source, "shape = " + in_quotes(shape) +
                                     " is not a top load's shape; write toroid, sphere, disc or " + "cylinder (" +
                                     in_quotes(nearest_name(shape, shapes)) + "?)");
        return;
    }
    // Each shape takes its own keys; one meant for another shape is named with the shape's own.
    struct ShapeKeys {
        TopLoadShape shape;
        std::vector<std::string_view> keys;
        const char* advice;
    };
    // Every shape needs an entry, because the result of find_if is dereferenced without a test. A
    // new TopLoadShape must be added here as well as in the chain of names above.
    const ShapeKeys shape_keys[] = {
        {TopLoadShape::toroid, {"outer_diameter", "tube_diameter"}, "a toroid takes outer_diameter and tube_diameter"},
        {TopLoadShape::sphere, {"diameter", "outer_diameter"}, "a sphere takes diameter"},
        {TopLoadShape::disc, {"diameter", "outer_diameter", "thickness"}, "a disc takes diameter and thickness"},
        {TopLoadShape::cylinder, {"diameter", "outer_diameter", "length"}, "a cylinder takes diameter and length"},
    };
    const ShapeKeys& own = *std::find_if(std::begin(shape_keys), std::end(shape_keys),
                                         [&](const ShapeKeys& keys) { return keys.shape == load.shape; });
    for (const std::string_view key : {"outer_diameter", "tube_diameter", "diameter", "thickness", "length"}) {
        const toml::node* node = table.get(key);
        if (node == nullptr || std::find(own.keys.begin(), own.keys.end(), key) != own.keys.end()) continue;
        error(source_of(node->source()), std::string(key) + " is not a " + shape + "'s; " + own.advice);
    }
    // A toroid is left out because its diameter key was already refused by the loop above, and a
    // second message would say the same thing in other words.
    if (table.get("diameter") != nullptr && table.get("outer_diameter") != nullptr &&
        load.shape != TopLoadShape::toroid)
        error(source_of(table.get("outer_diameter")->source()),
              "both diameter and outer_diameter are given; give only diameter");

    if (load.shape == TopLoadShape::toroid) {
        read_length(table, "outer_diameter", load.outer_diameter);
        read_length(table, "tube_diameter", load.tube_diameter);
        require(load.outer_diameter, header, "the toroid has no outer_diameter; give it, as outer_diameter = \"18in\"");
        require(load.tube_diameter, header, "the toroid has no tube_diameter; give it, as tube_diameter = \"4.5in\"");
        // The tube may be at most half the outer diameter: 4.5in in 18in leaves a hole of 9in, and
        // 9in in 18in just closes it and is still accepted. Equality passes because the test is
        // strict.
        if (load.outer_diameter.given && load.tube_diameter.given) {
            if (!(load.tube_diameter.si > 0.0))
                error(load.tube_diameter.source, "the toroid's tube_diameter must be above 0");
            else if (load.tube_diameter.si * 2.0 > load.outer_diameter.si)
                error(load.tube_diameter.source,
                      "the toroid's tube (" + length(load.tube_diameter.si) +
                          ") is more than half its outer diameter (" + length(load.outer_diameter.si) +
                          "); the tube diameter is at most " + length(load.outer_diameter.si / 2.0));
        }
        // The tube's diameter is the toroid's extent along the axis. Storing it as thickness, and
        // the sphere's diameter likewise below, lets resolve_top_loads find the top of every shape
        // with one sum. The given flag stays false.
        load.thickness.si = load.tube_diameter.si;
    } else {
        // Either spelling is accepted; diameter wins when both are present, a case already
        // reported above.
        read_length(table, table.get("diameter") != nullptr ? "diameter" : "outer_diameter", load.outer_diameter);
        require(load.outer_diameter, header, "the " + shape + " has no diameter; give it, as diameter = \"12in\"");
        if (load.shape == TopLoadShape::sphere) {
            load.thickness.si = load.outer_diameter.si;
        } else {
            const char* extent = load.shape == TopLoadShape::disc ? "thickness" : "length";
            read_length(table, extent, load.thickness);
            require(load.thickness, header,
                    "the " + shape + " has no " + extent + "; give it, as " + extent + " = \"" +
                        (load.shape == TopLoadShape::disc ? "0.5in" : "6in") + "\"");
            if (load.thickness.given && !(load.thickness.si > 0.0))
                error(load.thickness.source, std::string("the ") + shape + "'s " + extent + " must be above 0");
        }
    }
    if (load.outer_diameter.given && !(load.outer_diameter.si > 0.0))
        error(load.outer_diameter.source, "the " + shape + "'s diameter must be above 0");
    read_length(table, "gap", load.gap);
    read_length(table, "height", load.height);
    // The two lookups keep a refused gap or height from being called missing as well. A gap of 0
    // is a valid place: the load then rests on the winding's top.
    if (!load.gap.given && !load.height.given && table.get("gap") == nullptr && table.get("height") == nullptr)
        error(header, "the " + shape + " has neither gap nor height; give gap (winding top to its bottom) or height " +
                          "(its bottom above the floor)");
    // The two could contradict each other, and resolve_top_loads would silently prefer the gap, so
    // both together are an error.
    if (load.gap.given && load.height.given)
        error(load.height.source, "both gap and height place the " + shape + "; give only one");
    description_.top_loads.push_back(load);
}

void Reader::read_top_loads(const toml::table& root) {
    const toml::node* node = root.get("topload");
    if (node == nullptr) return;
    // A single-bracket [topload] parses as one table and is accepted as one load. The
    // double-bracket form gives an array, whose order is kept in top_loads.
    if (const toml::table* one = node->as_table()) {
        read_top_load(*one, source_of(one->source()));
        return;
    }
    const toml::array* loads = node->as_array();
    if (loads == nullptr) {
        error(source_of(node->source()),
              "topload = " + as_written(*node) + " should be a table: write [[topload]] with its keys below it");
        return;
    }
    for (const toml::node& element : *loads) {
        if (const toml::table* table = element.as_table()) {
            read_top_load(*table, source_of(table->source()));
        } else {
            error(source_of(element.source()),
                  "a top load should be a table: write [[topload]] with its keys below it");
        }
    }
}

// Without a [primary] it returns quietly and the shape keeps its default, none, which the checks
// later take as nothing to test.
void Reader::read_primary(const toml::table& root) {
    Primary& primary = description_.primary;
    const toml::table* table = table_at(root, "primary", "primary");
    if (table == nullptr) return;
    primary.table = source_of(table->source());
    refuse_unknown_keys(*table, {"shape", "inner_diameter", "outer_diameter", "height", "rise"}, "[primary]");
    std::string shape;
    if (!read_word(*table, "shape", shape, primary.shape_source)) {
        if (table->get("shape") == nullptr)
            error(primary.table, "[primary] has no shape; give one of flat, helix, cone, none, as shape = \"flat\"");
        return;
    }
    if (shape == "flat") {
        primary.shape = PrimaryShape::flat;
    } else if (shape == "helix") {
        primary.shape = PrimaryShape::helix;
    } else if (shape == "cone") {
        primary.shape = PrimaryShape::cone;
    } else if (shape == "none") {
        primary.shape = PrimaryShape::none;
    } else {
        error(primary.shape_source, "shape = " + in_quotes(shape) +
                                        " is not a primary's shape; write flat, helix, cone or none (" +
                                        in_quotes(nearest_name(shape, {"flat", "helix", "cone", "none"})) + "?)");
        return;
    }
    read_length(*table, "inner_diameter", primary.inner_diameter);
    read_length(*table, "outer_diameter", primary.outer_diameter);
    read_length(*table, "height", primary.height);
    read_length(*table, "rise", primary.rise);
    // The keys of a primary with shape none are still read, so malformed values in them are
    // reported, but none of them is required.
    if (primary.shape == PrimaryShape::none) return;
    const Source header = primary.table;
    require(primary.inner_diameter, header, "[primary] has no inner_diameter; give it, as inner_diameter = \"10in\"");
    require(primary.height, header,
            "[primary] has no height; give its innermost turn above the floor, as height = \"12in\"");
    if (primary.shape == PrimaryShape::flat) {
        require(primary.outer_diameter, header,
                "[primary] has no outer_diameter; give it, as outer_diameter = \"28in\"");
        // A rise written as 0 is harmless on a flat primary and passes; anything above 0
        // contradicts the shape.
        if (primary.rise.given && primary.rise.si != 0.0)
            error(primary.rise.source, "a flat primary does not rise; write shape = \"cone\" for one that does");
    } else if (primary.shape == PrimaryShape::helix) {
        require(primary.rise, header,
                "the helical primary has no rise; give its height from first to last turn, as rise = \"6in\"");
        if (primary.rise.given && !(primary.rise.si > 0.0))
            error(primary.rise.source, "a helical primary's rise must be above 0");
        // Copies the inner diameter so that later code can use outer_diameter for every shape,
        // while given stays false. When a value was given it must equal the inner one exactly.
        if (!primary.outer_diameter.given) primary.outer_diameter.si = primary.inner_diameter.si;
        if (primary.outer_diameter.given && primary.outer_diameter.si != primary.inner_diameter.si)
            error(primary.outer_diameter.source,
                  "a helix keeps one diameter; leave outer_diameter out, or write shape = \"cone\"");
    } else {
        require(primary.outer_diameter, header,
                "[primary] has no outer_diameter; give it, as outer_diameter = \"28in\"");
        require(primary.rise, header,
                "the conical primary has no rise; give its outermost turn above its innermost, as rise = \"4in\"");
    }
    // Needs both values accepted, and is strict: equal diameters would leave a flat primary no
    // width. The helix is exempt, as its two diameters are equal by definition.
    if (primary.shape != PrimaryShape::helix && primary.inner_diameter.given && primary.outer_diameter.given &&
        !(primary.outer_diameter.si > primary.inner_diameter.si))
        error(primary.outer_diameter.source, "the primary's outer_diameter (" + length(primary.outer_diameter.si) +
                                                 ") must be larger than its inner_diameter (" +
                                                 length(primary.inner_diameter.si) + ")");
}

void Reader::read_room(const toml::table& root) {
    Room& room = description_.room;
    const toml::table* table = table_at(root, "room", "room");
    // table_at returns null both for an absent room and for one that is not a table. The second
    // already has an error, and assuming a room as well would wrongly tell the builder that there
    // was no [room].
    if (root.get("room") != nullptr && table == nullptr) return;
    if (table == nullptr) {
        // The assumed values go into si with given false and no source. check_room reads assumed
        // to know that it has no place in the file to point at.
        room.assumed = true;
        room.wall.si = assumed_room_wall_m;
        room.ceiling.si = assumed_room_ceiling_m;
        note({},
             "no [room]: assumed the walls 3 m from the axis and the ceiling 3 m above the floor, with the ground "
             "lead; a bare coil's frequency moves by several percent with the room, so describe yours: [room] with "
             "wall and ceiling");
        return;
    }
    room.table = source_of(table->source());
    refuse_unknown_keys(*table, {"wall", "ceiling", "ground_lead"}, "[room]");
    read_length(*table, "wall", room.wall);
    read_length(*table, "ceiling", room.ceiling);
    if (const toml::node* lead = table->get("ground_lead")) {
        // The source is kept even when the value is refused; ground_lead then stays at its default
        // of true.
        room.ground_lead_source = source_of(lead->source());
        if (const auto* flag = lead->as_boolean())
            room.ground_lead = flag->get();
        else
            error(room.ground_lead_source, "ground_lead = " + as_written(*lead) + " should be true or false");
    }
    require(room.wall, room.table,
            "[room] has no wall; give the distance from the axis to the nearest wall, as wall = \"3m\"");
    require(room.ceiling, room.table,
            "[room] has no ceiling; give the ceiling's height above the floor, as ceiling = \"2.5m\"");
}

// The winding's pitch, turns, length and radius, each worked out from what was given.
void Reader::resolve_winding() {
    Secondary& secondary = description_.secondary;
    if (secondary.wire_diameter.given) {
        if (!secondary.insulated_diameter.given)
            secondary.insulated_diameter.si = default_insulated_diameter_m(secondary.wire_diameter.si);
        // A filled-in diameter goes through the same test as one from the file. After it, the
        // insulated diameter is at least the copper's and so above 0 whenever a wire was named.
        if (secondary.insulated_diameter.si < secondary.wire_diameter.si) {
            error(secondary.insulated_diameter.source,
                  "the insulated diameter (" + length(secondary.insulated_diameter.si) +
                      ") is less than the copper's (" + length(secondary.wire_diameter.si) + ")");
            return;
        }
    }
    const double insulated = secondary.insulated_diameter.si;
    if (secondary.length.given && secondary.turns.given) {
        // This is 0 when neither a wire nor an insulated diameter was given. There is then nothing
        // to test the turns against, and the pitch is used further down.
        if (insulated > 0.0) {
            const std::string problem =
                turns_fit_problem(secondary.turns.si, secondary.length.si, insulated, description_.unit);
            // The winding's place is still known, so the checks that need it go on.
            if (!problem.empty()) error(secondary.turns.source, problem);
        }
    } else if (secondary.length.given) {
        // The wire is known to be above 0 here, because read_secondary demands one whenever length
        // or turns is missing.
        secondary.turns.si = close_wound_turns(secondary.length.si, insulated);
    } else if (secondary.turns.given) {
        secondary.length.si = close_wound_length_m(secondary.turns.si, insulated);
        // A length worked out from turns has not passed the range test in read_length, so the same
        // limit is applied here. The negated form also refuses NaN.
        if (!(secondary.length.si <= longest_length_m)) {
            error(secondary.turns.source, "turns = " + significant(secondary.turns.si, 7) + " of " + length(insulated) +
                                              " wire would be " + length(secondary.length.si) +
                                              " long; give fewer turns");
            return;
        }
    }
    if (!(secondary.turns.si > 0.0) || !(secondary.length.si > 0.0)) return;
    // A winding of fewer turns than fit is space-wound: its pitch is the length over the turns.
    secondary.pitch_m = secondary.length.si / secondary.turns.si;
    if (!(insulated > 0.0)) secondary.insulated_diameter.si = secondary.pitch_m;  // no wire named: as wound
    // The wire's centres lie one wire diameter further out than the former's outside, in diameter.
    secondary.winding_radius_m = 0.5 * (secondary.diameter.si + secondary.insulated_diameter.si);
    // The top loads are placed from this height, so it must be set before resolve_top_loads runs.
    secondary.top_m = secondary.base.si + secondary.length.si;
}

// Turns both ways of placing a load into heights above the floor. It needs the winding's top from
// resolve_winding and the thickness that read_top_load set for each shape. Loads are placed one by
// one and are not compared with each other.
void Reader::resolve_top_loads() {
    const Secondary& secondary = description_.secondary;
    for (TopLoad& load : description_.top_loads) {
        const char* shape = shape_name(load.shape);
        // With the winding's top at 0.8 m, a gap of 0.05 m puts the bottom at 0.85 m; a height is
        // taken as it stands.
        load.bottom_m = load.gap.given ? secondary.top_m + load.gap.si : load.height.si;
        load.top_m = load.bottom_m + load.thickness.si;
        load.outer_radius_m = 0.5 * load.outer_diameter.si;
        // Strict, so a load that just touches the winding's top is accepted.
        if (load.bottom_m < secondary.top_m) {
            const Source at = load.height.given ? load.height.source : load.table;
            error(at, std::string("the ") + shape + "'s bottom (" + length(load.bottom_m) +
                          " above the floor) is below the winding's top (" + length(secondary.top_m) +
                          "): it cuts the winding; give height = \"" + length_text(secondary.top_m, description_.unit) +
                          "\" or more, or a gap");
        }
    }
}

// Keeps the winding out of the primary, but only where the two share some height. A primary wholly
// below the winding may reach further in than the winding's radius.
void Reader::check_primary() {
    const Primary& primary = description_.primary;
    const Secondary& secondary = description_.secondary;
    if (primary.shape == PrimaryShape::none || !primary.inner_diameter.given) return;
    const double low = std::min(primary.height.si, primary.height.si + primary.rise.si);
    const double high = std::max(primary.height.si, primary.height.si + primary.rise.si);
    // The two height ranges overlap, with touching ends counted. For a winding from 0.3 m to 0.8
    // m, a flat primary at 0.2 m is not beside it, while a cone from 0.2 m rising by 0.15 m is.
    const bool beside = high >= secondary.base.si && low <= secondary.top_m;
    const double inner_radius = 0.5 * primary.inner_diameter.si;
    if (beside && inner_radius <= secondary.winding_radius_m) {
        error(primary.inner_diameter.source, "the primary's inner diameter (" + length(primary.inner_diameter.si) +
                                                 ") lies inside the winding (" +
                                                 length(2.0 * secondary.winding_radius_m) +
                                                 " across its wire) at the winding's height; make it larger than " +
                                                 length(2.0 * secondary.winding_radius_m));
    }
}

// Runs last because it needs the extents that the resolve_ methods worked out. Each part of the
// coil must lie strictly inside the wall's radius and below the ceiling.
void Reader::check_room() {
    const Room& room = description_.room;
    const Secondary& secondary = description_.secondary;
    const double wall = room.wall.si;
    const double ceiling = room.ceiling.si;
    // Empty for an assumed room, which has no line in the file. The lambda uses these two places
    // when the part it checks has no line of its own.
    const Source wall_at = room.assumed ? Source{} : room.wall.source;
    const Source ceiling_at = room.assumed ? Source{} : room.ceiling.source;
    const std::string wall_text = "the wall (" + length(wall) + " from the axis)";
    const std::string ceiling_text = "the ceiling (" + length(ceiling) + " above the floor)";
    auto check = [&](const std::string& what, double radius, double top, Source at) {
        // Touching counts as reaching, so a radius equal to the wall's distance is refused. The
        // wall and the ceiling are tested separately, and one part can raise both errors.
        if (!(radius < wall))
            error(at.line > 0 ? at : wall_at, what + " (" + length(radius) + " from the axis) reaches " + wall_text +
                                                  "; the coil must stand inside the room");
        if (!(top < ceiling))
            error(at.line > 0 ? at : ceiling_at, what + "'s top (" + length(top) + ") reaches " + ceiling_text +
                                                     "; the coil must stand inside the room");
    };
    check("the winding", secondary.winding_radius_m, secondary.top_m, secondary.table);
    for (const TopLoad& load : description_.top_loads)
        check(std::string("the ") + shape_name(load.shape), load.outer_radius_m, load.top_m, load.table);
    const Primary& primary = description_.primary;
    if (primary.shape != PrimaryShape::none && primary.inner_diameter.given) {
        const double top = std::max(primary.height.si, primary.height.si + primary.rise.si);
        // The larger of the two diameters is used, so the widest part is tested for each shape.
        // For a helix without an outer diameter, read_primary has already copied the inner one.
        check("the primary", 0.5 * std::max(primary.inner_diameter.si, primary.outer_diameter.si), top, primary.table);
    }
}

// The order matters: the unit comes before the lengths, and the winding before the loads and
// checks that are placed against it.
void Reader::read(const toml::table& root) {
    refuse_unknown_keys(root, {"unit", "secondary", "topload", "primary", "room"}, "the file");
    read_unit(root);
    read_secondary(root);
    read_top_loads(root);
    read_primary(root);
    read_room(root);
    // Past this line the code relies on every required value being present and within its range.
    // Going on after an error would compare values that are still 0 and add misleading messages.
    if (failed()) return;
    resolve_winding();
    if (!(description_.secondary.winding_radius_m > 0.0)) return;  // the checks below need the winding's place
    resolve_top_loads();
    check_primary();
    check_room();
}

}  // namespace

// Returns the candidate with the fewest single-letter insertions, deletions and replacements;
// swapped neighbours cost two, so "lenght" is at distance 2 from "length". A tie keeps the earlier
// candidate, and an empty list gives an empty view. The result points into the caller's names and
// lives as long as they do.
std::string_view nearest_name(std::string_view name, const std::vector<std::string_view>& known) {
    std::string_view best;
    std::size_t best_distance = SIZE_MAX;
    std::vector<std::size_t> previous, current;
    for (const std::string_view candidate : known) {
        // Levenshtein distance, one row at a time.
        previous.resize(candidate.size() + 1);
        current.resize(candidate.size() + 1);
        // The row for an empty prefix of name: reaching the first j letters of the candidate takes
        // j insertions.
        for (std::size_t j = 0; j <= candidate.size(); ++j) previous[j] = j;
        for (std::size_t i = 1; i <= name.size(); ++i) {
            current[0] = i;
            for (std::size_t j = 1; j <= candidate.size(); ++j) {
                // The diagonal step: free when the two letters match, otherwise one replacement.
                const std::size_t change = previous[j - 1] + (name[i - 1] == candidate[j - 1] ? 0 : 1);
                current[j] = std::min({previous[j] + 1, current[j - 1] + 1, change});
            }
            // After the swap previous holds the row just finished, which is why the distance is
            // read from it and not from current. With an empty name the loop does not run, and the
            // first row already holds the answer.
            std::swap(previous, current);
        }
        if (previous[candidate.size()] < best_distance) {
            best_distance = previous[candidate.size()];
            best = candidate;
        }
    }
    return best;
}

// Returns true when no error was found; messages may still hold notes. The description is reset
// first, so nothing of an earlier one remains, while messages are added to whatever the list
// holds. After a false result the description may be partly filled and should not be used.
bool read_description(std::string_view text, std::string_view file_name, Description& description,
                      std::vector<Message>& messages) {
    description = Description{};
    description.file_name = std::string(file_name);
    const std::string name(file_name);
    if (text.find('\0') != std::string_view::npos) {
        messages.push_back({Message::Kind::error, name + ": the file holds a NUL byte; a description is text", {}});
        return false;
    }
    // Must stay alive until the function returns, because the Reader keeps a view of it.
    const std::string shelved = move_code_points(text, false);
    // With TOML_EXCEPTIONS set to 0 before the include, the result holds either a table or an
    // error, so it has to be tested before table() is used.
    toml::parse_result parsed = toml::parse(shelved, std::string_view(name));
    if (!parsed) {
        const toml::parse_error& failure = parsed.error();
        const Source at = source_of(failure.source());
        // The parser stops at its first error, so there is one message and no Reader to sort it.
        // It is put together here in the same form as add uses, and its text is moved home because
        // it may quote characters from the shelved file.
        messages.push_back({Message::Kind::error,
                            name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                                original(failure.description()),
                            at});
        return false;
    }
    // Gets the shelved text, so that the positions of the parsed nodes match the offsets the
    // Reader builds from it.
    Reader reader(shelved, file_name, description, messages);
    reader.read(parsed.table());
    // Needed on failure as well as success, since without it the messages would be lost with the
    // Reader.
    reader.hand_over();
    return !reader.failed();
}

}  // namespace design
