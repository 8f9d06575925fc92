// Problem records: the plain aggregates that carry one run from the definition files to the results.
// They hold data only; every operation on them lives in the room that owns the stage.
#pragma once

#include <cstdint>
#include <memory>

namespace base {

// Every buffer that receives a token or a file name holds 260 characters, the terminator and spare room.
inline constexpr int token_width = 260;
inline constexpr int token_buffer_size = 264;

struct CoilGeometry {
    // continuous values, meters (inductance in henrys)
    float primary_inner_height = 0.0f;
    float primary_outer_height = 0.0f;
    float primary_inner_radius = 0.0f;
    float primary_outer_radius = 0.0f;
    float secondary_base_height = 0.0f;
    float secondary_top_height = 0.0f;
    float secondary_radius = 0.0f;
    float secondary_inductance = 0.0f;
    float terminal_base_height = 0.0f;
    // grid indices, set by the grid layout
    std::int32_t primary_inner_row = 0;
    std::int32_t primary_outer_row = 0;
    std::int32_t primary_inner_column = 0;
    std::int32_t primary_outer_column = 0;
    std::int32_t secondary_base_row = 0;
    std::int32_t secondary_top_row = 0;
    std::int32_t secondary_column = 0;
};

struct RunProfile {
    char option_file[token_buffer_size] = {};
    char room_file[token_buffer_size] = {};
    char primary_file[token_buffer_size] = {};
    char secondary_file[token_buffer_size] = {};
    char terminal_file[token_buffer_size] = {};
    char output_file[token_buffer_size] = {};
    char diagnostic_file[token_buffer_size] = {};
};

struct RunOptions {
    std::int32_t grid_points = 0;
    std::int32_t match_grid = 0;
    std::int32_t ground_lead = 0;
    float max_residual = 0.0f;
    std::int32_t max_iterations = 0;
    std::int32_t room_precision = 0;
    std::int32_t coil_precision = 0;
    std::int32_t print_guard = 0;
    std::int32_t print_ranges = 0;
    std::int32_t voltage_scale = 0;
    std::int32_t capacitance_precision = 0;
    std::int32_t frequency_precision = 0;
};

// One run of consecutive free columns of a grid row, both ends inclusive.
struct Range {
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// The room, its discretisation and all grid storage. Each block is owned here and given back exactly once
// when the Grid goes away, whatever path the run took; an empty pointer is a block never obtained.
struct Grid {
    float room_radius = 0.0f;
    float ceiling_height = 0.0f;
    std::int32_t radial_points = 0;
    std::int32_t height_points = 0;
    float step = 0.0f;

    std::unique_ptr<float[]> voltage;
    std::unique_ptr<float*[]> voltage_rows;
    std::unique_ptr<std::int32_t[]> guard;
    std::unique_ptr<std::int32_t*[]> guard_rows;
    std::unique_ptr<Range[]> range_store;
    std::unique_ptr<Range*[]> range_rows;
    std::unique_ptr<std::int32_t[]> range_counts;
};

}  // namespace base
