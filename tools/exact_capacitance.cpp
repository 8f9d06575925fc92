// exact_capacitance: the capacitance a run's grid gives when its field is solved exactly, the answer that
// the relaxation approaches as max_residual goes to zero. It reads the same definition files as coilfreq and
// builds the grid with the program's own stages (readers, layout, electrodes, terminal, free runs), then
// solves the relaxation's own equations in double precision to round-off and takes C by the program's own
// formula. It writes no output or diagnostic file and relaxes nothing in 32-bit floats.
//
//   exact_capacitance [--points N] [--method auto|direct|iterative|both|multigrid|check] [profile]
//
// Run it in the directory of the definition files, as coilfreq is run. --points replaces the option file's
// number of grid points. The direct solve (banded Cholesky) is exact to round-off; the iterative one
// (conjugate gradients) is driven until its residual is at round-off, which is what it reports. auto takes
// the direct solve while its band fits in 2 GB (about 150,000 points for a room half as high again as wide).
// multigrid is the product's own solve (numerics::solve_exact_field); check runs it beside the direct solve
// and fails (status 3) unless their capacitances agree to 1e-8 of themselves.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "base/records.h"
#include "base/status.h"
#include "converge/converge_definitions.h"
#include "discrete_laplace.h"
#include "numerics/exact_solve.h"

namespace {

constexpr double direct_memory_limit = 2.0e9;

enum class Method { automatic, direct, iterative, both, multigrid, check };

struct Arguments {
    long points = 0;  // 0: as the option file says
    Method method = Method::automatic;
    const char* profile = "fr_prof.txt";
};

void usage() {
    std::fputs(
        "usage: exact_capacitance [--points N] [--method auto|direct|iterative|both|multigrid|check] [profile]\n",
        stderr);
}

bool parse_arguments(int argc, char** argv, Arguments& arguments) {
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        if (word == "--points" && k + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            arguments.points = std::strtol(argv[++k], &end, 10);
            if (errno != 0 || *end != '\0' || arguments.points < 4 || arguments.points > 10000000) return false;
        } else if (word == "--method" && k + 1 < argc) {
            const std::string method = argv[++k];
            if (method == "auto")
                arguments.method = Method::automatic;
            else if (method == "direct")
                arguments.method = Method::direct;
            else if (method == "iterative")
                arguments.method = Method::iterative;
            else if (method == "both")
                arguments.method = Method::both;
            else if (method == "multigrid")
                arguments.method = Method::multigrid;
            else if (method == "check")
                arguments.method = Method::check;
            else
                return false;
        } else if (!word.empty() && word[0] == '-' && word != "-") {
            return false;
        } else {
            arguments.profile = argv[k];
        }
    }
    return true;
}

int fail(const char* text) {
    base::report_error(text);
    return 1;
}

// The definitions read and the grid built as coilfreq-converge builds each of its sizes: coilfreq's readers
// and stages up to the free-run index in the driver's order, with its stop lines, and the readers' echoes
// kept off standard output (this tool's output is its result lines). No output file is opened.
bool build_grid(const Arguments& arguments, converge::BuiltGrid& built) {
    converge::Definitions definitions;
    converge::Stop stop;
    if (converge::read_definitions(arguments.profile, definitions, stop)) {
        const std::int32_t points =
            arguments.points != 0 ? static_cast<std::int32_t>(arguments.points) : definitions.options.grid_points;
        if (converge::build_grid(definitions, points, built, stop)) return true;
    }
    base::report_error(stop.message);
    return false;
}

std::string fixed(double value, int decimals) { return base::format_fixed(value, decimals); }
std::string exponent(double value, int decimals) { return base::format_exponent(value, decimals); }

// Prints one solve: how, how far it got, and the capacitance in farads and picofarads.
void print_solve(const base::Grid& grid, const tools::DiscreteSystem& system, const std::vector<double>& x,
                 const tools::SolveReport& report, double seconds) {
    const double capacitance = tools::lumped_capacitance(grid, tools::full_field(grid, system, x));
    std::string text = "method: " + report.method + "\n";
    if (report.iterations > 0) text += "iterations: " + std::to_string(report.iterations) + "\n";
    text += "relative residual |b - Ax| / |b|: " + exponent(report.relative_residual, 2) + "\n";
    text += "largest change one relaxation update would still make: " + exponent(report.largest_change, 2) + "\n";
    if (!report.reached_round_off) text += "warning: the iteration limit came before round-off\n";
    text += "solve seconds: " + fixed(seconds, 2) + "\n";
    text += "exact C= " + exponent(capacitance, 9) + " F = " + fixed(capacitance * 1e12, 7) + " pF\n";
    std::fputs(text.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        usage();
        return 1;
    }
    converge::BuiltGrid built;
    if (!build_grid(arguments, built)) return 2;
    const base::Grid& grid = built.grid;

    const tools::DiscreteSystem system = tools::build_system(grid);
    const long long points = static_cast<long long>(grid.radial_points) * grid.height_points;
    std::string text = "grid: " + std::to_string(grid.radial_points) + " columns x " +
                       std::to_string(grid.height_points) + " rows = " + std::to_string(points) + " points, " +
                       std::to_string(system.diagonal.size()) + " free, step " + exponent(grid.step, 6) + " m\n";
    std::fputs(text.c_str(), stdout);

    using clock = std::chrono::steady_clock;
    double multigrid_capacitance = 0.0;
    if (arguments.method == Method::multigrid || arguments.method == Method::check) {
        numerics::ExactField exact;
        const auto start = clock::now();
        if (numerics::solve_exact_field(grid, exact) != base::status::ok)
            return fail("The multigrid solve could not obtain its storage") + 2;
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        multigrid_capacitance = tools::lumped_capacitance(grid, exact.field);
        std::string solved = "method: conjugate gradients with a multigrid V-cycle, in double\n";
        solved += "iterations: " + std::to_string(exact.iterations) + "\n";
        solved += "relative residual |b - Ax| / |b|: " + exponent(exact.relative_residual, 2) + "\n";
        solved += "solve seconds: " + fixed(seconds, 2) + "\n";
        solved += "exact C= " + exponent(multigrid_capacitance, 9) + " F = " + fixed(multigrid_capacitance * 1e12, 7) +
                  " pF\n";
        std::fputs(solved.c_str(), stdout);
        if (!exact.reached_target) return fail("The multigrid solve reached its iteration limit") + 2;
        if (arguments.method == Method::multigrid) return 0;
    }
    if (arguments.method == Method::check) {
        std::vector<double> x;
        tools::SolveReport report;
        const auto start = clock::now();
        if (!tools::solve_banded_cholesky(system, x, report, direct_memory_limit))
            return fail("The banded factorisation does not fit or failed") + 2;
        print_solve(grid, system, x, report, std::chrono::duration<double>(clock::now() - start).count());
        const double direct_capacitance = tools::lumped_capacitance(grid, tools::full_field(grid, system, x));
        const double difference = (multigrid_capacitance - direct_capacitance) / direct_capacitance;
        std::fputs(("relative difference multigrid - direct: " + exponent(difference, 2) + "\n").c_str(), stdout);
        if (!(std::fabs(difference) <= 1e-8)) return fail("The multigrid and direct capacitances differ") + 2;
        return 0;
    }
    const bool want_direct = arguments.method != Method::iterative;
    const bool want_iterative = arguments.method == Method::iterative || arguments.method == Method::both;
    bool solved = false;
    if (want_direct) {
        std::vector<double> x;
        tools::SolveReport report;
        const auto start = clock::now();
        const double limit = arguments.method == Method::automatic ? direct_memory_limit : 1e300;
        if (tools::solve_banded_cholesky(system, x, report, limit)) {
            print_solve(grid, system, x, report, std::chrono::duration<double>(clock::now() - start).count());
            solved = true;
        } else if (arguments.method != Method::automatic) {
            return fail("The banded factorisation failed (not positive definite)") + 2;
        }
    }
    if (want_iterative || !solved) {
        std::vector<double> x;
        tools::SolveReport report;
        const auto start = clock::now();
        tools::solve_conjugate_gradients(system, x, report, 100000);
        print_solve(grid, system, x, report, std::chrono::duration<double>(clock::now() - start).count());
        if (!report.reached_round_off) return 3;
    }
    return 0;
}
