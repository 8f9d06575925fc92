// Fuzz target for the token, value and definition readers: arbitrary bytes are the stream, and a short
// recipe at the front chooses which reader takes each next value, so every reader meets every kind of
// token in every state the stream can be left in.
//
// Input layout: byte 0 holds the recipe length (low three bits, plus one) and, in its top bit, whether
// the stream is the keyboard (standard input, never echoed) rather than a file; the recipe bytes follow,
// and the rest is the stream. Readers are called, cycling through the recipe, until the stream ends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/records.h"
#include "base/status.h"
#include "fuzz_support.h"
#include "input/definition_readers.h"
#include "input/token_reader.h"
#include "input/value_readers.h"

namespace {

constexpr int reader_count = 15;
// Every reader call takes at least one token or meets the end, so this only bounds a very long stream.
constexpr int most_calls = 4096;

bool is_status(int result) { return result == base::status::ok || result == base::status::bad_input; }

// The token in `token` as the token reader leaves it: ended within its width, never a comment.
void check_token(const char* token) {
    FUZZ_CHECK(std::strlen(token) <= static_cast<std::size_t>(base::token_width));
    FUZZ_CHECK(token[0] != '#');
}

void check_length(std::FILE* in, float minimum, float maximum) {
    float value = 0.0f;
    const int result = input::read_length_in_range(in, "length", value, minimum, maximum);
    FUZZ_CHECK(is_status(result));
    if (result == base::status::ok) FUZZ_CHECK(value >= minimum && value <= maximum);
}

void check_real(std::FILE* in, float minimum, float maximum) {
    float value = 0.0f;
    const int result = input::read_real_in_range(in, "real", value, minimum, maximum);
    FUZZ_CHECK(is_status(result));
    if (result == base::status::ok) FUZZ_CHECK(value >= minimum && value <= maximum);
}

void check_integer(std::FILE* in, std::int32_t minimum, std::int32_t maximum) {
    std::int32_t value = 0;
    const int result = input::read_integer_in_range(in, "integer", value, minimum, maximum);
    FUZZ_CHECK(is_status(result));
    if (result == base::status::ok) FUZZ_CHECK(value >= minimum && value <= maximum);
}

// A token raised to upper case and looked up as a unit: the copy keeps the length and leaves no 'a'..'z',
// and a unit found is one of the table's.
void check_unit_lookup(std::FILE* in) {
    char token[base::token_buffer_size];
    if (input::read_token(in, token) != base::status::ok) return;
    check_token(token);
    char upper[base::token_buffer_size];
    FUZZ_CHECK(input::to_upper_copy(upper, token) == upper);
    FUZZ_CHECK(std::strlen(upper) == std::strlen(token));
    for (const char* c = upper; *c != '\0'; ++c) FUZZ_CHECK(!(*c >= 'a' && *c <= 'z'));
    float meters = -1.0f;
    if (input::lookup_length_unit(token, meters) == base::status::ok) {
        bool known = false;
        for (const input::LengthUnit& unit : input::length_units)
            known = known || (std::strcmp(unit.name, token) == 0 && unit.meters == meters);
        FUZZ_CHECK(known);
    }
}

void call_reader(int reader, std::FILE* in, base::Grid& room, base::CoilGeometry& coil) {
    char token[base::token_buffer_size];
    float real = 0.0f;
    std::int32_t integer = 0;
    switch (reader) {
        case 0:
            if (input::read_token(in, token) == base::status::ok) check_token(token);
            break;
        case 1:
            if (input::read_string(in, "string", token) == base::status::ok) check_token(token);
            break;
        case 2:
            FUZZ_CHECK(is_status(input::read_length(in, "length", real)));
            break;
        case 3:  // the room's bounds
            check_length(in, 0.001f, 10000.0f);
            break;
        case 4:  // a terminal height's bounds: from below the floor to the ceiling
            check_length(in, -1.5f, 2.0f);
            break;
        case 5:
            FUZZ_CHECK(is_status(input::read_real(in, "real", real)));
            break;
        case 6:  // the inductance's bounds
            check_real(in, 0.0f, 20.0f);
            break;
        case 7:
            FUZZ_CHECK(is_status(input::read_integer(in, "integer", integer)));
            break;
        case 8:  // the grid points' bounds
            check_integer(in, 4, 10000000);
            break;
        case 9:  // a yes/no option
            check_integer(in, 0, 1);
            break;
        case 10:
            check_unit_lookup(in);
            break;
        case 11: {
            base::RunOptions options;
            FUZZ_CHECK(is_status(input::read_options(in, options)));
            break;
        }
        case 12:
            // The room read here stays for the coil reader: the coil is checked against it.
            FUZZ_CHECK(is_status(input::read_room(in, room)));
            break;
        case 13:
            // The coil heights come from the profile; an earlier profile call leaves them in `coil`.
            FUZZ_CHECK(is_status(input::read_coil(in, in, room, coil)));
            break;
        default: {
            base::RunProfile profile;
            FUZZ_CHECK(is_status(input::read_profile(in, profile, coil)));
            break;
        }
    }
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchDirectory scratch;
    static const bool silenced = (fuzz::silence_standard_output(), true);
    (void)silenced;

    const std::uint8_t header = size > 0 ? data[0] : 0;
    const bool keyboard = (header & 0x80) != 0;
    std::size_t recipe_length = (header & 0x07u) + 1u;
    const std::uint8_t* recipe = data + 1;
    if (size < 1 + recipe_length) {
        // Too short for a recipe: read everything as plain tokens.
        static const std::uint8_t tokens_only[1] = {0};
        recipe = tokens_only;
        recipe_length = 1;
        data += size > 0 ? 1 : 0;
        size -= size > 0 ? 1 : 0;
    } else {
        data += 1 + recipe_length;
        size -= 1 + recipe_length;
    }

    fuzz::MemoryStream memory(data, size);
    if (keyboard) fuzz::type_on_keyboard(scratch, data, size);
    std::FILE* in = keyboard ? stdin : memory.get();

    base::Grid room;
    room.room_radius = 1.0f;
    room.ceiling_height = 2.0f;
    base::CoilGeometry coil;
    for (int call = 0; call < most_calls && !std::feof(in) && !std::ferror(in); ++call)
        call_reader(recipe[static_cast<std::size_t>(call) % recipe_length] % reader_count, in, room, coil);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_one(data, size); }
