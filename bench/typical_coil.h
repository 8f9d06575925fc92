// The room and coil of examples/typical as a field of held points, for the benchmarks: floor, ceiling and
// wall, a cone primary, a secondary with its ground lead and quarter-sine potentials, a rounded terminal.
// Built directly, without the definition readers, so that a benchmark measures only what it names.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_coil {

// The room and coil of examples/typical, in meters: a 2 m by 3 m room, a conical primary from 12.5 cm at
// 15 cm to 30 cm at 25 cm, a 15 cm secondary from 20 cm to 80 cm, a 30 cm terminal from 85 cm.
struct CoilField {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<std::int32_t> guard;
    std::vector<float> voltage;
};

inline CoilField make_coil_field(std::int32_t columns, std::int32_t rows) {
    CoilField field;
    field.columns = columns;
    field.rows = rows;
    field.guard.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    field.voltage.assign(field.guard.size(), 0.0f);
    const double step = 2.0 / (columns - 1);
    auto index = [step](double length) { return static_cast<std::int32_t>((length + step / 2) / step); };
    auto hold = [&](std::int32_t r, std::int32_t c, double volts) {
        if (r < 0 || r >= rows || c < 0 || c >= columns) return;
        const std::size_t k =
            static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
        field.guard[k] = 1;
        field.voltage[k] = static_cast<float>(volts);
    };
    for (std::int32_t c = 0; c < columns; ++c) {
        hold(0, c, 0.0);
        hold(rows - 1, c, 0.0);
    }
    for (std::int32_t r = 0; r < rows; ++r) hold(r, columns - 1, 0.0);
    // Primary: a cone, one point per column.
    for (std::int32_t c = index(0.125); c <= index(0.30); ++c) {
        const double height = 0.15 + (c * step - 0.125) / 0.175 * 0.10;
        hold(index(height), c, 0.0);
    }
    // Ground lead on the axis below the secondary, the secondary column with its quarter sine.
    const std::int32_t base = index(0.20);
    const std::int32_t top = index(0.80);
    for (std::int32_t r = 0; r <= base; ++r) hold(r, 0, 0.0);
    for (std::int32_t r = base; r <= top; ++r) {
        hold(r, index(0.075), std::sin(1.5707963267948966 * (r - base) / (top - base)));
    }
    // Terminal: a disc 10 cm high with a rounded rim, and the lead on the axis down to the winding.
    for (std::int32_t r = top; r <= index(0.85); ++r) hold(r, 0, 1.0);
    for (std::int32_t r = index(0.85); r <= index(0.95); ++r) {
        for (std::int32_t c = 0; c <= index(0.15); ++c) {
            const double dr = c * step - 0.10;
            const double dz = r * step - 0.90;
            if (c * step <= 0.10 || dr * dr + dz * dz <= 0.05 * 0.05) hold(r, c, 1.0);
        }
    }
    return field;
}

// The field with about `points` grid points at the room's aspect (3 m high, 2 m to the wall).
inline CoilField make_coil_field(std::int64_t points) {
    const auto columns = static_cast<std::int32_t>(std::lround(std::sqrt(static_cast<double>(points) / 1.5)));
    const auto rows = static_cast<std::int32_t>(std::lround(columns * 1.5));
    return make_coil_field(columns, rows);
}

}  // namespace bench_coil
