// Value readers: lengths with a unit suffix, reals and integers, their inclusive range tests, and the
// upper-case copy used to match command words. Each failure prints its own line and returns 4.
#pragma once

#include <cstdint>
#include <cstdio>

namespace input {

struct LengthUnit {
    char name[20];
    float meters;
};

// Sorted by name in byte order, searched by binary search.
extern const LengthUnit length_units[5];

int read_length(std::FILE* in, const char* prompt, float& destination);
int lookup_length_unit(const char* unit, float& destination);
int check_length_range(float value, float minimum, float maximum);
int read_length_in_range(std::FILE* in, const char* prompt, float& destination, float minimum, float maximum);

int read_real(std::FILE* in, const char* prompt, float& destination);
int check_real_range(float value, float minimum, float maximum);
int read_real_in_range(std::FILE* in, const char* prompt, float& destination, float minimum, float maximum);

int read_integer(std::FILE* in, const char* prompt, std::int32_t& destination);
int check_integer_range(std::int32_t value, std::int32_t minimum, std::int32_t maximum);
int read_integer_in_range(std::FILE* in, const char* prompt, std::int32_t& destination, std::int32_t minimum,
                          std::int32_t maximum);

// Copies source into destination with only 'a'..'z' raised to upper case; returns destination.
char* to_upper_copy(char* destination, const char* source);

}  // namespace input
