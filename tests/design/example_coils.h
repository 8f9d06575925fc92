// Description files the design tests share: the garage coil of the issue, a 6 by 24 in winding of AWG 24
// under an 18 by 4.5 in toroid over a flat primary, in the room given.
#pragma once

#include <string>

namespace design_test {

inline std::string garage_coil(const char* wall = "3m", const char* ceiling = "2.5m") {
    return std::string(R"(unit = "in"
[secondary]
diameter = 6
length = 24
wire = "AWG24"
base = 12
[[topload]]
shape = "toroid"
outer_diameter = 18
tube_diameter = 4.5
gap = 2
[primary]
shape = "flat"
inner_diameter = 10
outer_diameter = 28
height = 12
[room]
wall = ")") +
           wall + "\"\nceiling = \"" + ceiling + "\"\n";
}

}  // namespace design_test
