// The picture's geometry and its fixed parts. The room keeps its true proportions: one pixel is the same
// length across and up, as the grid's step is.
#include "plot/picture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/number_text.h"

namespace plot {
namespace {

// The whole picture fits a window of 1200 by 900 pixels: the room in a box of room_box_width by
// room_box_height, the legend in a column of its own beside the room, where a tall room leaves space.
constexpr double left_margin = 80.0;  // height ticks and their label
constexpr double top_margin = 64.0;   // title, subtitle and the axis label
constexpr double legend_gap = 30.0;   // from the wall to the legend (the wall's tick label sits in it)
constexpr double legend_width = 270.0;
constexpr double right_margin = 20.0;
constexpr double bottom_margin = 80.0;  // radius ticks, the axis's name, the scale bar
constexpr double least_width = 640.0;   // the title's width
constexpr double legend_row = 16.0;     // one line of the legend
constexpr double legend_break = 8.0;    // between its parts

// The legend's text beside its keys, then the notes in smaller type, every line short enough for the
// legend's column (at 11 px, 40 characters).
constexpr const char* key_lines[] = {"grounded, 0", "secondary winding, 0 to 1", "terminal, 1",
                                     "equipotentials, 0.1 to 0.9,", "each labelled with its value"};
constexpr const char* potential_note[] = {"Potential: a fraction of the terminal's",
                                          "potential (ground 0, terminal 1), the",
                                          "same at every voltage the coil runs at."};
constexpr const char* terminal_note[] = {
    "The terminal is filled from the axis",
    "out, as the terminal language draws it:", "a toroid shows as a solid disc with a", "rounded rim."};
constexpr double legend_height =
    legend_row * (std::size(key_lines) + std::size(potential_note) + std::size(terminal_note)) + 2.0 * legend_break;

constexpr std::uint32_t ground_rgb = 0x707070;
constexpr std::uint32_t ramp_low_rgb = 0x2b6cb0;   // just above ground
constexpr std::uint32_t ramp_high_rgb = 0xc53030;  // the terminal

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// A count as "%d" writes it.
std::string count_text(long long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    return digits;
}

std::string rect(double x, double y, double width, double height, std::string_view attributes) {
    return "<rect x=\"" + pixels(x) + "\" y=\"" + pixels(y) + "\" width=\"" + pixels(width) + "\" height=\"" +
           pixels(height) + "\" " + std::string(attributes) + "/>\n";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view attributes) {
    return "<line x1=\"" + pixels(x1) + "\" y1=\"" + pixels(y1) + "\" x2=\"" + pixels(x2) + "\" y2=\"" + pixels(y2) +
           "\" " + std::string(attributes) + "/>\n";
}

std::string text_at(double x, double y, std::string_view attributes, std::string_view content) {
    return "<text x=\"" + pixels(x) + "\" y=\"" + pixels(y) + "\" " + std::string(attributes) + ">" +
           xml_text(content) + "</text>\n";
}

// Bytes in a valid UTF-8 sequence of a character XML allows that starts at text[at], or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(at + k) < 0x80 || byte(at + k) > 0xbf) return 0;
    }
    // U+FFFE and U+FFFF are not XML characters.
    if (lead == 0xef && byte(at + 1) == 0xbf && byte(at + 2) >= 0xbe) return 0;
    return length;
}

}  // namespace

std::string pixels(double value) { return base::format_fixed(value, 2); }

double round_length(double at_most, int& decimals) {
    int exponent = static_cast<int>(std::floor(std::log10(at_most)));
    // log10 may land a hair above a power of ten; the loop then falls to the next decade.
    for (;; --exponent) {
        const double decade = std::pow(10.0, exponent);
        for (const double multiple : {5.0, 2.0, 1.0}) {
            if (multiple * decade <= at_most * (1.0 + 1e-12)) {
                decimals = std::max(0, -exponent);
                return multiple * decade;
            }
        }
    }
}

PictureLayout lay_out_picture(const RoomFacts& room, Window window, const PictureUnit& unit) {
    PictureLayout layout;
    layout.unit = unit;
    layout.columns = window.columns > 0 ? std::min(window.columns, room.radial_points) : room.radial_points;
    layout.rows = window.rows > 0 ? std::min(window.rows, room.height_points) : room.height_points;
    // Both sides have at least two points, so the longer span is at least one step.
    const std::int64_t longer_span = std::max<std::int64_t>(std::max(layout.columns, layout.rows) - std::int64_t{1}, 1);
    const auto column_span = static_cast<double>(std::max(layout.columns - 1, 1));
    const auto row_span = static_cast<double>(std::max(layout.rows - 1, 1));
    layout.cell = std::min(room_box_width / column_span, room_box_height / row_span);
    layout.pixels_per_meter = layout.cell / room.step;
    layout.block = static_cast<std::int32_t>(
        std::max<std::int64_t>(1, (longer_span + most_nodes_per_side - 1) / most_nodes_per_side));
    layout.left = left_margin;
    layout.top = top_margin;
    const double room_width = layout.cell * (layout.columns - 1);
    const double room_height = layout.cell * (layout.rows - 1);
    layout.width = std::max(left_margin + room_width + legend_gap + legend_width + right_margin, least_width);
    layout.height = top_margin + std::max(room_height + bottom_margin, legend_height + legend_break);
    // Four to ten ticks along the longer side, a round length of the unit apart.
    layout.tick_meters =
        round_length(room.step * static_cast<double>(longer_span) / 4.0 / unit.metres, layout.tick_decimals) *
        unit.metres;
    return layout;
}

Window window_around(std::int32_t outermost_column, std::int32_t highest_row, std::int32_t columns, std::int32_t rows) {
    if (outermost_column < 0) return {};
    // The field of a terminal reaches out about as far as the terminal stands high: the window keeps
    // a margin beyond the electrodes, and at least half as wide as it is high.
    const std::int32_t extent = std::max(outermost_column, highest_row);
    const std::int32_t margin = std::max<std::int32_t>(3, extent / 3);
    const std::int64_t window_rows = std::min<std::int64_t>(rows, std::int64_t{highest_row} + margin + 1);
    const std::int64_t window_columns = std::min<std::int64_t>(
        columns, std::max<std::int64_t>(std::int64_t{outermost_column} + margin + 1, window_rows / 2));
    return {static_cast<std::int32_t>(window_columns), static_cast<std::int32_t>(window_rows)};
}

std::int32_t tick_count(double extent, double tick_meters, double step) {
    const double whole = std::floor(extent / tick_meters * (1.0 + 1e-9));
    std::int32_t count = static_cast<std::int32_t>(whole) + 1;
    if ((whole + 1.0) * tick_meters - extent < step / 2.0) ++count;
    return count;
}

std::string title_text(const RunTitle& title) {
    std::string text = title.source_name;
    if (!title.capacitance.empty() || !title.frequency.empty()) text += ":";
    if (!title.capacitance.empty()) text += " C = " + title.capacitance;
    if (!title.capacitance.empty() && !title.frequency.empty()) text += ",";
    if (!title.frequency.empty()) text += " f = " + title.frequency;
    return text;
}

std::vector<LineLabel> place_line_labels(const std::vector<std::vector<std::pair<double, double>>>& candidates,
                                         const PictureLayout& layout, const std::vector<Box>& electrodes) {
    // A label is about three digits of 10 px type wide and one line high; labels this close would touch.
    constexpr double clear_x = 22.0;
    constexpr double clear_y = 13.0;
    const double x_low = layout.x_of(0) + 12.0;
    const double x_high = layout.x_of(layout.columns - 1) - 12.0;
    const double y_low = layout.y_of(layout.rows - 1) + 8.0;
    const double y_high = layout.y_of(0) - 8.0;

    // The electrodes as a map of 4 px cells, however many rectangles paint them.
    constexpr double map_cell = 4.0;
    const auto map_columns = static_cast<std::size_t>(layout.width / map_cell) + 1;
    const auto map_rows = static_cast<std::size_t>(layout.height / map_cell) + 1;
    std::vector<bool> painted(map_columns * map_rows, false);
    const auto map_span = [](double low, double high, std::size_t count) {
        const double first = std::clamp(std::floor(low / map_cell), 0.0, static_cast<double>(count - 1));
        const double last = std::clamp(std::floor(high / map_cell), 0.0, static_cast<double>(count - 1));
        return std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
    };
    for (const Box& box : electrodes) {
        const auto [first_column, last_column] = map_span(box.x, box.x + box.width, map_columns);
        const auto [first_row, last_row] = map_span(box.y, box.y + box.height, map_rows);
        for (std::size_t r = first_row; r <= last_row; ++r) {
            for (std::size_t c = first_column; c <= last_column; ++c) painted[r * map_columns + c] = true;
        }
    }
    const auto on_electrode = [&](double x, double y) {
        const auto [first_column, last_column] = map_span(x - clear_x / 2.0, x + clear_x / 2.0, map_columns);
        const auto [first_row, last_row] = map_span(y - clear_y / 2.0, y + clear_y / 2.0, map_rows);
        for (std::size_t r = first_row; r <= last_row; ++r) {
            for (std::size_t c = first_column; c <= last_column; ++c) {
                if (painted[r * map_columns + c]) return true;
            }
        }
        return false;
    };

    std::vector<LineLabel> placed;
    for (std::size_t level = candidates.size(); level-- > 0;) {
        std::vector<std::pair<double, double>> points = candidates[level];
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& point : points) {
            const double x = point.first;
            const double y = point.second;
            if (x < x_low || x > x_high || y < y_low || y > y_high) continue;
            const bool clear = std::none_of(placed.begin(), placed.end(), [&](const LineLabel& other) {
                return std::fabs(other.x - x) < clear_x && std::fabs(other.y - y) < clear_y;
            });
            if (!clear || on_electrode(x, y)) continue;
            placed.push_back({static_cast<int>(level) + 1, x, y});
            break;
        }
    }
    return placed;
}

std::int32_t node_count(std::int32_t count, std::int32_t block) {
    const std::int32_t every = (count - 1) / block + 1;  // points 0, block, 2·block, ... up to count − 1
    return (count - 1) % block == 0 ? every : every + 1;
}

std::int32_t node_point(std::int32_t node, std::int32_t count, std::int32_t block) {
    const std::int64_t point = static_cast<std::int64_t>(node) * block;
    return point < count - 1 ? static_cast<std::int32_t>(point) : count - 1;
}

std::int32_t node_of_point(std::int32_t point, std::int32_t count, std::int32_t block) {
    if (point % block == 0) return point / block;
    if (point == count - 1) return (count - 1) / block + 1;
    return -1;
}

std::uint32_t ramp_colour(double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    std::uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double low = static_cast<double>((ramp_low_rgb >> shift) & 0xff);
        const double high = static_cast<double>((ramp_high_rgb >> shift) & 0xff);
        rgb |= static_cast<std::uint32_t>(base::round_half_away(low + (high - low) * f)) << shift;
    }
    return rgb;
}

Paint electrode_paint(double fraction) {
    if (fraction <= 0.0) return {ground_rgb, "ground"};
    if (fraction >= 1.0) return {ramp_colour(1.0), "terminal"};
    return {ramp_colour(fraction), "secondary"};
}

std::string colour_text(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
    return text;
}

std::string xml_text(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = utf8_length(text, at);
            if (length == 0) {
                safe += '?';
                ++at;
            } else {
                safe.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (c) {
            case '&':
                safe += "&amp;";
                break;
            case '<':
                safe += "&lt;";
                break;
            case '>':
                safe += "&gt;";
                break;
            case '"':
                safe += "&quot;";
                break;
            case '\'':
                safe += "&apos;";
                break;
            default:
                safe += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
                break;
        }
        ++at;
    }
    return safe;
}

void write_picture_start(std::FILE* out, const PictureLayout& layout, std::string_view source_name,
                         const PictureWords& words) {
    const std::string width = pixels(layout.width);
    const std::string height = pixels(layout.height);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
            "\" viewBox=\"0 0 " + width + " " + height + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    const std::string document_title =
        words.document_title.empty() ? "coilfreq-plot: " + std::string(source_name) : words.document_title;
    text += "<title>" + xml_text(document_title) + "</title>\n";
    text += "<defs><linearGradient id=\"potential-ramp\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">";
    text += "<stop offset=\"0\" stop-color=\"" + colour_text(ramp_colour(0.0)) + "\"/>";
    text += "<stop offset=\"1\" stop-color=\"" + colour_text(ramp_colour(1.0)) + "\"/>";
    text += "</linearGradient></defs>\n";
    text += rect(0.0, 0.0, layout.width, layout.height, "fill=\"#ffffff\"");
    put(out, text);
}

void write_picture_end(std::FILE* out, const PictureLayout& layout, const RoomFacts& room, const RunTitle& title,
                       const std::vector<LineLabel>& labels, bool whole_room, const PictureWords& words) {
    const double floor_y = layout.y_of(0);
    const double wall_x = layout.x_of(layout.columns - 1);
    const double room_width = wall_x - layout.left;
    const double room_height = floor_y - layout.top;
    std::string text;

    // Each line's level on the line itself, on a white halo so that it reads over lines and electrodes.
    text +=
        "<g id=\"line-labels\" font-size=\"10\" text-anchor=\"middle\" stroke=\"#ffffff\" "
        "stroke-width=\"3\" paint-order=\"stroke\">\n";
    for (const LineLabel& label : labels) {
        const double fraction = label.tenth / 10.0;
        text += "<text class=\"line-label\" x=\"" + pixels(label.x) + "\" y=\"" + pixels(label.y + 3.5) + "\" fill=\"" +
                colour_text(ramp_colour(fraction)) + "\">" + base::format_fixed(fraction, 1) + "</text>\n";
    }
    text += "</g>\n";

    text += rect(layout.left, layout.top, room_width, room_height,
                 "class=\"room\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"");
    // The coil's axis: the left edge of the room, since the field is the same on every side of it.
    text += line(layout.left, layout.top - 8.0, layout.left, floor_y + 8.0,
                 "class=\"axis\" stroke=\"#000000\" stroke-width=\"1\" stroke-dasharray=\"9 3 2 3\"");
    text += text_at(layout.left, layout.top - 12.0, "text-anchor=\"middle\"", "axis");

    // Ticks every round length, labelled in the unit, from the axis out and from the floor up; the last one
    // may sit on the wall or the ceiling a hair inside its round length.
    const double unit = layout.unit.metres;
    const double tick_pixels = layout.tick_meters * layout.pixels_per_meter;
    const double room_radius = room.step * (layout.columns - 1);
    const double room_top = room.step * (layout.rows - 1);
    text += "<g id=\"scale\" stroke=\"#000000\" stroke-width=\"1\">\n";
    const std::int32_t radius_ticks = tick_count(room_radius, layout.tick_meters, room.step);
    for (std::int32_t k = 0; k < radius_ticks; ++k) {
        const double x = std::min(layout.left + k * tick_pixels, wall_x);
        text += line(x, floor_y, x, floor_y + 6.0, "");
        text += text_at(x, floor_y + 20.0, "stroke=\"none\" text-anchor=\"middle\"",
                        base::format_fixed(k * layout.tick_meters / unit, layout.tick_decimals));
    }
    const std::int32_t height_ticks = tick_count(room_top, layout.tick_meters, room.step);
    for (std::int32_t k = 0; k < height_ticks; ++k) {
        const double y = std::max(floor_y - k * tick_pixels, layout.top);
        text += line(layout.left - 6.0, y, layout.left, y, "");
        text += text_at(layout.left - 9.0, y + 4.0, "stroke=\"none\" text-anchor=\"end\"",
                        base::format_fixed(k * layout.tick_meters / unit, layout.tick_decimals));
    }
    text += text_at(layout.left + room_width / 2.0, floor_y + 38.0, "stroke=\"none\" text-anchor=\"middle\"",
                    "radius (" + layout.unit.name + ")");
    text += "<text transform=\"translate(" + pixels(layout.left - 55.0) + " " + pixels(layout.top + room_height / 2.0) +
            ") rotate(-90)\" stroke=\"none\" text-anchor=\"middle\">" + xml_text("height (" + layout.unit.name + ")") +
            "</text>\n";
    // The scale bar: one round length.
    const std::string bar_text =
        base::format_fixed(layout.tick_meters / unit, layout.tick_decimals) + " " + layout.unit.name;
    text += rect(layout.left, floor_y + 56.0, tick_pixels, 6.0, "class=\"scale-bar\" fill=\"#000000\" stroke=\"none\"");
    text += text_at(layout.left + tick_pixels + 8.0, floor_y + 63.0, "stroke=\"none\"", bar_text);
    text += "</g>\n";

    // The legend, in its column beside the room from the room's top: what the colours and the lines stand
    // for, what the potential is, and why a terminal shows filled to the axis.
    const double x = std::max(wall_x + legend_gap, layout.width - right_margin - legend_width);
    double y = layout.top;
    text += "<g id=\"legend\">\n";
    const std::uint32_t key_rgb[] = {ground_rgb, 0, ramp_colour(1.0)};
    for (std::size_t k = 0; k < std::size(key_rgb); ++k) {
        if (k == 1) {
            text += rect(x, y, 36.0, 12.0, "fill=\"url(#potential-ramp)\"");
        } else {
            text += rect(x, y, 12.0, 12.0, "fill=\"" + colour_text(key_rgb[k]) + "\"");
        }
        text += text_at(x + 44.0, y + 10.0, "", key_lines[k]);
        y += legend_row;
    }
    for (int k = 0; k < 3; ++k) {
        const double fraction = 0.1 + 0.4 * k;
        text += line(x + 13.0 * k, y + 6.0, x + 13.0 * k + 10.0, y + 6.0,
                     "stroke=\"" + colour_text(ramp_colour(fraction)) + "\" stroke-width=\"1.5\"");
    }
    text += text_at(x + 44.0, y + 10.0, "", key_lines[3]);
    text += text_at(x + 44.0, y + 10.0 + legend_row, "", key_lines[4]);
    y += 2.0 * legend_row + legend_break;
    for (const char* note : potential_note) {
        text += text_at(x, y + 10.0, "font-size=\"11\"", note);
        y += legend_row;
    }
    y += legend_break;
    if (words.terminal_note.empty()) {
        for (const char* note : terminal_note) {
            text += text_at(x, y + 10.0, "font-size=\"11\"", note);
            y += legend_row;
        }
    } else {
        for (std::size_t k = 0; k < words.terminal_note.size() && k < std::size(terminal_note); ++k) {
            text += text_at(x, y + 10.0, "font-size=\"11\"", words.terminal_note[k]);
            y += legend_row;
        }
    }
    text += "</g>\n";

    // The title: the run, with its results when the file holds them, and what part of the room is shown.
    const std::string grid_text = count_text(room.radial_points) + " by " + count_text(room.height_points) +
                                  " points, step " + room.step_text + "m" +
                                  (whole_room ? ", the whole room" : ", around the electrodes");
    text += text_at(layout.left, 20.0, "class=\"title\" font-size=\"14\" font-weight=\"bold\"",
                    words.title.empty() ? title_text(title) : words.title);
    text += text_at(layout.left, 36.0, "class=\"subtitle\" font-size=\"11\"",
                    words.subtitle.empty() ? grid_text : words.subtitle);
    text += "</svg>\n";
    put(out, text);
}

}  // namespace plot
