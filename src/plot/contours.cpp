// Marching squares. Each cell of the strip has the corners a (upper left), b (upper right), c (lower
// right) and d (lower left); the level crosses an edge exactly when one end is above it and the other is
// not, so the interpolation never divides by zero.
#include "plot/contours.h"

#include "base/number_text.h"

namespace plot {
namespace {

enum Edge { top, right, bottom, left };

struct Point {
    double x;
    double y;
};

// Where the level crosses the line from `from` (at position p) to `to` (at q): p + (level - from)/(to -
// from)·(q - p). Both cells that share an edge compute it from the same values in the same order, so
// the two pieces meet at one point.
double crossing(double from, double to, double p, double q, double level) {
    return p + (level - from) / (to - from) * (q - p);
}

void append_point(std::string& path, char command, const Point& point) {
    path += command;
    path += base::format_fixed(point.x, 2);
    path += ' ';
    path += base::format_fixed(point.y, 2);
}

// Traces one strip for one level, cell by cell from the axis outward.
class StripTracer {
public:
    StripTracer(const Strip& strip, double level, std::string& path) : strip_(strip), level_(level), path_(path) {}

    void run() {
        for (std::size_t cell = 0; cell + 1 < strip_.nodes; ++cell) trace_cell(cell);
    }

private:
    // The point where the level crosses `edge` of cell `cell`; the vertical edges belong to the nodes'
    // columns and are always interpolated from the upper node down.
    Point edge_point(std::size_t cell, Edge edge) const {
        const std::size_t l = cell;
        const std::size_t r = cell + 1;
        switch (edge) {
            case top:
                return {crossing(strip_.upper[l], strip_.upper[r], strip_.x[l], strip_.x[r], level_), strip_.y_upper};
            case bottom:
                return {crossing(strip_.lower[l], strip_.lower[r], strip_.x[l], strip_.x[r], level_), strip_.y_lower};
            case left:
                return {strip_.x[l],
                        crossing(strip_.upper[l], strip_.lower[l], strip_.y_upper, strip_.y_lower, level_)};
            case right:
            default:
                return {strip_.x[r],
                        crossing(strip_.upper[r], strip_.lower[r], strip_.y_upper, strip_.y_lower, level_)};
        }
    }

    // One piece across the cell from edge `from` to edge `to`. A piece that enters through the left edge
    // where the last piece left the cell before goes on as the same polyline; a piece that leaves through
    // the right edge is written to end there, so the next cell can go on from it.
    // A piece through a corner node that lies on the level is a single point and is left out.
    void piece(std::size_t cell, Edge from, Edge to) {
        if (from == right || to == left) std::swap(from, to);
        const bool continuing = from == left && pen_on_edge_;
        const Point start = edge_point(cell, from);
        const Point end = edge_point(cell, to);
        if (start.x == end.x && start.y == end.y) {
            pen_on_edge_ = continuing && to == right;
            return;
        }
        if (!continuing) append_point(path_, 'M', start);
        append_point(path_, 'L', end);
        pen_on_edge_ = to == right;
    }

    void trace_cell(std::size_t cell) {
        const double a = strip_.upper[cell];
        const double b = strip_.upper[cell + 1];
        const double c = strip_.lower[cell + 1];
        const double d = strip_.lower[cell];
        const int pattern =
            (a >= level_ ? 8 : 0) | (b >= level_ ? 4 : 0) | (c >= level_ ? 2 : 0) | (d >= level_ ? 1 : 0);
        const bool centre_above = (a + b + c + d) / 4.0 >= level_;
        const bool continuing = pen_on_edge_;
        pen_on_edge_ = false;
        const auto go = [&](Edge from, Edge to) {
            pen_on_edge_ = continuing && (from == left || to == left);
            piece(cell, from, to);
        };
        switch (pattern) {
            case 1:
            case 14:
                go(left, bottom);
                break;
            case 2:
            case 13:
                go(bottom, right);
                break;
            case 3:
            case 12:
                go(left, right);
                break;
            case 4:
            case 11:
                go(top, right);
                break;
            case 6:
            case 9:
                go(top, bottom);
                break;
            case 7:
            case 8:
                go(left, top);
                break;
            case 5:  // b and d above: joined through the centre, or two separate corners
                if (centre_above) {
                    go(left, top);
                    go(bottom, right);
                } else {
                    go(left, bottom);
                    go(top, right);
                }
                break;
            case 10:  // a and c above
                if (centre_above) {
                    go(left, bottom);
                    go(top, right);
                } else {
                    go(left, top);
                    go(bottom, right);
                }
                break;
            default:  // all above or all below: no line crosses the cell
                break;
        }
    }

    const Strip& strip_;
    const double level_;
    std::string& path_;
    bool pen_on_edge_ = false;  // the path ends on the left edge of the next cell
};

}  // namespace

void trace_strip(const Strip& strip, double level, std::string& path) {
    if (strip.nodes < 2) return;
    StripTracer(strip, level, path).run();
}

}  // namespace plot
