// The record of one coil design as a builder describes it: secondary, top loads, primary, room, ground lead and
// former, every length in metres (double), each value with the place in the description file it came from, so
// that any later stage can name that place in a message. It holds data only: the reader fills it, the winding,
// the grid and the answer read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace design {

// A place in the description file: 1-based line and column of the value (or of its key when the value is
// missing). Line 0: not from the file (a default or a value worked out from others).
struct Source {
    std::int32_t line = 0;
    std::int32_t column = 0;
};

// One value of the file in SI units (metres, henrys, a plain count or ratio), with whether the file gave it and
// where. A value not given keeps `si` at its default and `given` false; the reader may then fill `si` with what
// it worked out (the turns from the length, say) and leave `given` false, so messages can tell the two apart.
struct Quantity {
    double si = 0.0;
    bool given = false;
    Source source;
};

// The units a length may be written in; also the unit of the summary.
enum class Unit { m, cm, mm, in, ft };

// Metres in one unit: 1, 0.01, 0.001, 0.0254, 0.3048.
constexpr double metres_per(Unit unit) {
    switch (unit) {
        case Unit::m:
            return 1.0;
        case Unit::cm:
            return 0.01;
        case Unit::mm:
            return 0.001;
        case Unit::in:
            return 0.0254;
        case Unit::ft:
            return 0.3048;
    }
    return 1.0;
}

// "m", "cm", "mm", "in", "ft".
constexpr const char* unit_name(Unit unit) {
    switch (unit) {
        case Unit::m:
            return "m";
        case Unit::cm:
            return "cm";
        case Unit::mm:
            return "mm";
        case Unit::in:
            return "in";
        case Unit::ft:
            return "ft";
    }
    return "m";
}

// The coil former: the tube the secondary is wound on. With its wall it enters the field as a dielectric tube
// just inside the winding (design_grid.h); a wall without a permittivity takes typical_former_permittivity,
// which the reader fills in (`given` staying false) and notes.
struct Former {
    Quantity wall;          // wall thickness, m
    Quantity permittivity;  // relative permittivity, a ratio
};
inline constexpr double typical_former_permittivity = 3.0;  // PVC and acrylic: 2.7 to 3.4

// No gauge: the wire was given as a diameter.
inline constexpr std::int32_t kGaugeNone = -100;

// The secondary winding, close-wound on the former's outside.
struct Secondary {
    Source table;                     // the [secondary] header
    Quantity diameter;                // outside diameter of the former, m
    Quantity length;                  // winding length, m (given, or worked out from the turns)
    Quantity turns;                   // number of turns (given, or worked out from the length)
    std::string wire;                 // the wire as written: "AWG24" or a copper diameter such as "0.51mm"
    Source wire_source;               // where `wire` was written
    std::int32_t gauge = kGaugeNone;  // the AWG number when `wire` named one (0 is 0, 00 is -1, 000 is -2,
                                      // 0000 is -3); kGaugeNone when the wire was a diameter
    Quantity wire_diameter;           // copper diameter, m
    Quantity insulated_diameter;      // over the insulation, m; when not given, the reader fills in a typical
                                      // heavy-build enamel over the copper (winding.h), `given` staying false
    Quantity base;                    // height of the winding's bottom above the floor, m
    Quantity inductance;              // a measured inductance, H (given only when measured)
    Former former;

    // Worked out by the reader once every value is in: where the winding's current sheet lies.
    double pitch_m = 0.0;           // distance between turn centres: length / turns (the insulated diameter when
                                    // close-wound, more when space-wound)
    double winding_radius_m = 0.0;  // radius of the wire centres: diameter / 2 + insulated diameter / 2
    double top_m = 0.0;             // height of the winding's top above the floor: base + length
};

enum class TopLoadShape { toroid, sphere, disc, cylinder };

constexpr const char* shape_name(TopLoadShape shape) {
    switch (shape) {
        case TopLoadShape::toroid:
            return "toroid";
        case TopLoadShape::sphere:
            return "sphere";
        case TopLoadShape::disc:
            return "disc";
        case TopLoadShape::cylinder:
            return "cylinder";
    }
    return "toroid";
}

// One top load, a solid of revolution about the axis, held at the winding's top potential. Several stack.
//   toroid:   outer_diameter and tube_diameter; its hole stays open (the axis is not filled)
//   sphere:   outer_diameter (`diameter` in the file)
//   disc:     outer_diameter (`diameter`) and thickness (a flat cylinder with square edges)
//   cylinder: outer_diameter (`diameter`) and thickness (`length` in the file, along the axis)
// Its place: `gap` (winding top to the load's bottom) or `height` (the load's bottom above the floor).
struct TopLoad {
    Source table;  // the [[topload]] header
    TopLoadShape shape = TopLoadShape::toroid;
    Source shape_source;
    Quantity outer_diameter;  // m
    Quantity tube_diameter;   // m, toroid only
    Quantity thickness;       // m, disc and cylinder: the extent along the axis
    Quantity gap;             // m
    Quantity height;          // m

    // Worked out by the reader: the solid's extent, heights above the floor.
    double bottom_m = 0.0;
    double top_m = 0.0;
    double outer_radius_m = 0.0;
};

enum class PrimaryShape { flat, helix, cone, none };

constexpr const char* shape_name(PrimaryShape shape) {
    switch (shape) {
        case PrimaryShape::flat:
            return "flat";
        case PrimaryShape::helix:
            return "helix";
        case PrimaryShape::cone:
            return "cone";
        case PrimaryShape::none:
            return "none";
    }
    return "none";
}

// The primary, grounded, as the surface its turns sweep out (their spacing is far below the grid's step):
//   flat:  an annulus at `height` from inner_diameter to outer_diameter (rise must be 0)
//   helix: a cylinder of inner_diameter from `height` to height + rise (outer_diameter = inner_diameter)
//   cone:  a cone from (inner_diameter, height) to (outer_diameter, height + rise)
//   none:  no primary (also when the file has no [primary])
struct Primary {
    Source table;  // the [primary] header; line 0 when there is none
    PrimaryShape shape = PrimaryShape::none;
    Source shape_source;
    Quantity inner_diameter;  // m
    Quantity outer_diameter;  // m
    Quantity height;          // innermost turn above the floor, m
    Quantity rise;            // outermost above innermost, m
};

// The room: a grounded cylinder about the coil's axis. When the file has no [room], `assumed` is true and the
// reader puts in the room it assumes, 3 m to the wall and 3 m to the ceiling (and says so in a note).
struct Room {
    Source table;
    bool assumed = false;
    Quantity wall;            // axis to the nearest wall: the room's radius, m
    Quantity ceiling;         // floor to ceiling, m
    bool ground_lead = true;  // a grounded lead from the winding's base down the axis (the default)
    Source ground_lead_source;
};

// A message about the description: an error (the design cannot be solved) or a note (it can, but the builder
// should know what was assumed). `text` is the whole line, "FILE:LINE:COLUMN: what is wrong; what would be
// right", without the newline.
struct Message {
    enum class Kind { error, note };
    Kind kind = Kind::error;
    std::string text;
    Source source;  // the place `text` names (line 0: the file as a whole)
};

// The whole description.
struct Description {
    std::string file_name;  // as it is to be named in messages
    bool unit_given = false;
    Unit unit = Unit::m;  // the unit of bare numbers and of the summary (m when the file sets none)
    Source unit_source;
    Secondary secondary;
    std::vector<TopLoad> top_loads;  // bottom to top as the file lists them
    Primary primary;
    Room room;
};

}  // namespace design
