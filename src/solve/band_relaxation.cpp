// Threads: the relaxation in row bands, each band on a thread of its own and in storage of its own, with
// the same sweeps, bits and flags as one thread (band_relaxation.h).
//
// The interior rows are cut into bands of consecutive rows, one per thread. Each band relaxes its rows in
// a diagonal-major copy of its own (a DiagonalField of the rows r0-1 .. r1+1, the first and last of them
// ghost rows, held there), so that its part of the field stays in its core's cache. Only edge values
// cross between cores, through two arrays per band indexed by diagonal: a band writes its first row's
// point on diagonal t into the below band's from_above[t] and its last row's point into the above band's
// from_below[t]. It does so in blocks of block_diagonals diagonals: before a block it waits once for its
// neighbours and copies the ghost values of the whole block, after it hands on the block's edge values
// and stores its progress, once.
//
// Exactness. Before a block of sweep k whose last diagonal is L, band b waits until the band below has
// done diagonal L-1 of sweep k and the band above diagonal L+1 of sweep k-1, then copies from_below[t-1]
// and from_above[t+1] for every diagonal t of the block into its ghost rows: the lower neighbour of its
// first row as sweep k left it and the upper neighbour of its last row as sweep k-1 left it, what one
// thread would read (a ghost point of diagonal t-1 or t+1 is read only by diagonal t, so copying it
// early changes nothing before). Neither entry changes before it is copied: the band below writes
// from_below[t-1] again after its block holding t-1 in sweep k+1, which waits for band b's progress past
// t in sweep k, stored only after the block that copied it; the band above writes from_above[t+1] again
// after its block holding t+1 in sweep k, which waits for band b's progress past t, likewise. Inside a
// band the diagonal order of one thread holds. So every point gets the operands of the single-thread
// order, bit for bit, whatever the timing.
//
// Sweep k+1 may begin once some band has found a failing point in sweep k (then sweep k cannot converge;
// the first band to find one asks may_start and the sweep limit, once), exactly as the single loop would
// decide. A sweep in which every band passes everywhere converges and is the last. Only the lowest band
// reads the release of each sweep: a band above it cannot sweep a diagonal of sweep k before the band
// below has begun sweep k, so it follows that band, and looks at the decisions only while the band below
// has not begun, to learn of a stop. Likewise a band learns that its sweep already has a failure (and
// stops testing) from the word of the band below where it can: the decisions' line moves every sweep,
// each look at it after a move costs a transfer between cores.
//
// Each band publishes its progress in one word (a Progress: the sweep, and the last diagonal done or
// whole_sweep once the sweep is done; until its first store in sweep k the word says that sweep k-1 is
// done, all that a neighbour can need of sweep k before then) with release order after its stores to
// its own and its neighbours' storage; a neighbour reads it with acquire order before reading
// them. The word is stored after each block, so it is up to date whenever the band waits (at the start
// of a block) and at the end of each sweep. No two bands can wait on each other: a band waits on the
// band below in its own sweep and on the band above in the sweep before, and each sweep of a band ends
// with its whole progress stored.
//
// Claiming lines ahead. An edge value written into a line that the neighbour has read since is a store
// that must first take the line back from the neighbour's core, a few hundred nanoseconds on this
// machine; stores leave the core in order, so the whole band's stores, and the loads of the diagonal it
// has just written, wait behind it. So a band asks for the lines of a block's edge values when it begins
// the block, with a prefetch for writing: the lines are then mostly the band's own when the stores come;
// and likewise the line of its progress word a few diagonals before it stores the word. A prefetch changes
// no value; it only moves a cache line.
#include "solve/band_relaxation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "solve/diagonal_sweep.h"
#include "solve/test_seams.h"

namespace solve {

namespace {
// A sweep and a count within it (a diagonal, a number of bands) as one 64-bit word: the sweep in the high
// half, the count in the low half, so that one atomic load or exchange moves both and a later sweep, or
// more of the same sweep, is a larger word. Counts are never negative.
constexpr std::int64_t sweep_and_count(std::int32_t sweep, std::int32_t count) {
    return (static_cast<std::int64_t>(sweep) << 32) | static_cast<std::int64_t>(count);
}
constexpr std::int32_t sweep_of(std::int64_t word) { return static_cast<std::int32_t>(word >> 32); }
constexpr std::int32_t count_of(std::int64_t word) { return static_cast<std::int32_t>(word & 0xffffffff); }

// How far a band has come: in which sweep, and the last diagonal of it done (whole_sweep once the sweep
// is done). A band publishes it to its neighbours in one word, which they compare with what they need:
// later progress is always greater.
class Progress {
public:
    static constexpr std::int32_t whole_sweep = 0x7fffffff;

    constexpr Progress() = default;
    constexpr Progress(std::int32_t sweep, std::int32_t last_diagonal) : word_(sweep_and_count(sweep, last_diagonal)) {}
    static constexpr Progress finished(std::int32_t sweep) { return Progress(sweep, whole_sweep); }

    constexpr std::int32_t sweep() const { return sweep_of(word_); }
    constexpr bool sweep_finished() const { return count_of(word_) == whole_sweep; }
    // The sweeps that this progress has wholly done.
    constexpr std::int32_t sweeps_finished() const { return sweep_finished() ? sweep() : sweep() - 1; }

    friend constexpr auto operator<=>(Progress, Progress) = default;

private:
    std::int64_t word_ = 0;
};
static_assert(std::atomic<Progress>::is_always_lock_free, "a band's progress must be one word");

// How many bands have passed a sweep everywhere, in one word that the bands count up by exchange.
class Passes {
public:
    constexpr Passes() = default;
    constexpr Passes(std::int32_t sweep, std::int32_t bands) : word_(sweep_and_count(sweep, bands)) {}
    constexpr std::int32_t sweep() const { return sweep_of(word_); }
    constexpr std::int32_t bands() const { return count_of(word_); }

private:
    std::int64_t word_ = 0;
};
static_assert(std::atomic<Passes>::is_always_lock_free, "the count of passes must be one word");

// The value of `released` that tells the bands to leave.
constexpr std::int32_t stopping = -1;

// Busy waits pause between looks and, every so many looks, let other threads run: a band waits only for
// a neighbour a few diagonals away, or for the decision on the next sweep, which comes within a sweep.
constexpr std::int32_t spins_before_yield = 1024;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Looks until `look` gives an answer (a std::optional with a value) and returns that answer: every wait
// of the bands is one of these.
template <class Look>
auto spin_until(Look&& look) {
    for (std::int32_t spins = 0;; ++spins) {
        if (auto answer = look()) return *answer;
        if (spins % spins_before_yield == spins_before_yield - 1) {
            std::this_thread::yield();
        } else {
            pause_briefly();
        }
    }
}

// Diagonals a band waits on for its neighbour once it has to wait at all (bench/sweep_bench.cpp,
// BM_Threads): the neighbours' progress words and ghost values then cross between cores once in that
// many diagonals, not at every one.
constexpr std::int32_t band_lag = 32;

// Diagonals a band sweeps as one block: it looks at its neighbours' progress and copies their edge values
// into its ghost rows once before each block, and hands its own edge values on and stores its progress
// once after it. Blocks start at multiples of block_diagonals of the global diagonal, so that a block's
// edge values fill whole cache lines of their own, which cross between cores once each. Looking and
// handing on at every diagonal cost more than the sweep itself on the short diagonals of thin bands, and
// storing the progress at every diagonal took its line from a neighbour that was watching it, each time
// (bench/sweep_bench.cpp, BM_Threads).
constexpr std::int32_t block_diagonals = 32;

// Floats in one 64-byte cache line of edge values. A band claims the lines of a block's edge values when
// it begins the block, a block's sweep before it stores them.
constexpr std::uint32_t edge_line_floats = 16;
static_assert(block_diagonals % edge_line_floats == 0, "a block's edge values fill whole lines");

// Diagonals before a store of its progress word at which a band claims the word's line: the neighbours
// read it whenever they need more of the band's progress, so the store would otherwise wait for the
// line to come back (BM_ThreadedSolve at 10^5 points on 8 threads: 6% faster with 2 or 4, 16 about
// even).
constexpr std::int32_t progress_claim_lead = 4;

// True when the processor has the prefetch for writing (PREFETCHW): CPUID 0x80000001, ECX bit 8.
bool write_prefetch_available() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & (1u << 8)) != 0;
#else
    return false;
#endif
}

// Asks for the cache line holding `address` in a state that lets this core write it at once. Only
// where write_prefetch_available(); it reads nothing and writes nothing.
inline void claim_line(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw (%0)" : : "r"(address));
#else
    (void)address;
#endif
}

// Values indexed by global diagonal, written by one band's core and read by its neighbour's: whole
// cache lines of their own (no line holds anything else, so no other data moves with them), with room
// past the last diagonal for the claims ahead.
class EdgeValues {
public:
    bool obtain(std::int32_t diagonals) {
        const auto lines = static_cast<std::size_t>((diagonals + block_diagonals) / edge_line_floats + 1);
        lines_ = std::unique_ptr<Line[]>(new (std::nothrow) Line[lines]);
        return lines_ != nullptr;
    }
    float& operator[](std::int32_t t) { return lines_[line(t)].values[slot(t)]; }
    const float& operator[](std::int32_t t) const { return lines_[line(t)].values[slot(t)]; }

private:
    struct alignas(64) Line {
        float values[edge_line_floats] = {};
    };
    // Diagonals are never negative here: unsigned, the division is a shift.
    static std::size_t line(std::int32_t t) { return static_cast<std::uint32_t>(t) / edge_line_floats; }
    static std::size_t slot(std::int32_t t) { return static_cast<std::uint32_t>(t) % edge_line_floats; }
    std::unique_ptr<Line[]> lines_;
};

struct BandRelaxation;

struct Band {
    std::int32_t first_row = 0;  // global rows first_row .. last_row are this band's
    std::int32_t last_row = 0;
    std::int32_t offset = 0;  // global diagonal = local diagonal + offset
    std::unique_ptr<DiagonalField> field;
    // The rows just below and just above the band, per global diagonal, as the neighbours last swept
    // them: written by the neighbour, copied into the ghost rows just before the band needs them, so
    // that no cache line of the band's own storage is ever written by another core.
    EdgeValues from_below;
    EdgeValues from_above;
    alignas(64) std::atomic<Progress> progress{Progress::finished(0)};
    // The last sweep this band knew to have a failing point somewhere, stored before the progress word
    // that follows the knowledge: on the same line, so the band above learns it with that word.
    std::atomic<std::int32_t> failed_sweep{0};
    char padding[64 - sizeof(std::atomic<Progress>) - sizeof(std::atomic<std::int32_t>)] = {};
};

struct BandRelaxation {
    BandRelaxation(SweepPath path_, double limit_, std::int32_t max_sweeps_, const std::function<bool()>& may_start_)
        : path(path_), limit(limit_), max_sweeps(max_sweeps_), may_start(may_start_) {}

    SweepPath path;
    double limit;
    std::int32_t max_sweeps;
    const std::function<bool()>& may_start;
    std::vector<std::unique_ptr<Band>> bands;
    const bool claims = write_prefetch_available();  // copied into each gate: this line is shared

    // The decisions, read by every band (at every tested diagonal, and while it waits for a sweep),
    // written once a sweep: on a line of their own, apart from the counts the bands write.
    alignas(64) std::atomic<std::int32_t> released{0};  // sweeps 1 .. released may run; `stopping` to leave
    std::atomic<std::int32_t> decided{0};               // the last sweep whose successor has been decided
    std::atomic<std::int32_t> last_sweep{-1};           // the sweep after which no other runs, once known
    std::atomic<std::int32_t> last_passed{0};           // 1 when the last sweep passed the test everywhere
    alignas(64) std::atomic<Passes> passes{};           // bands that passed the latest sweep counted
    alignas(64) std::atomic<std::int32_t> running{0};   // bands not yet done

    std::mutex finished_lock;
    std::condition_variable finished_signal;
    bool finished = false;

    // The first failure found in sweep k decides whether sweep k+1 runs. A band that fails once the
    // decision is made only looks: the exchange would take the line from every band that reads it.
    void after_failure(std::int32_t sweep) {
        if (decided.load(std::memory_order_relaxed) >= sweep) return;
        std::int32_t expected = sweep - 1;
        if (!decided.compare_exchange_strong(expected, sweep, std::memory_order_acq_rel)) return;
        if (sweep < max_sweeps && may_start()) {
            released.store(sweep + 1, std::memory_order_release);
        } else {
            last_sweep.store(sweep, std::memory_order_release);
        }
    }

    // Band passed sweep k everywhere; when every band has, sweep k converged and is the last.
    void after_pass(std::int32_t sweep) {
        Passes seen = passes.load(std::memory_order_acquire);
        std::int32_t counted = 0;
        for (;;) {
            // A later sweep counting means this one had a failure elsewhere: its passes no longer matter.
            if (seen.sweep() > sweep) return;
            counted = (seen.sweep() == sweep ? seen.bands() : 0) + 1;
            if (passes.compare_exchange_weak(seen, Passes(sweep, counted), std::memory_order_acq_rel)) break;
        }
        if (static_cast<std::size_t>(counted) == bands.size()) {
            last_passed.store(1, std::memory_order_relaxed);
            last_sweep.store(sweep, std::memory_order_release);
        }
    }

    // Sweeps fully done by every band, for the progress line.
    std::int32_t sweeps_done() const {
        std::int32_t done = INT32_MAX;
        for (const auto& band : bands) {
            done = std::min(done, band->progress.load(std::memory_order_relaxed).sweeps_finished());
        }
        return std::max(done, 0);
    }
};

// Sweep k's gate for one band: the waits above before each diagonal, the ghost copies and the progress
// word after it, the decision at the first failure.
struct BandGate {
    BandRelaxation& relaxation;
    Band& band;
    Band* below;  // none for the lowest band
    Band* above;  // none for the highest band
    std::int32_t sweep;
    Progress below_known;  // the neighbours' progress last read
    Progress above_known;
    std::int32_t done = 0;         // the last diagonal swept
    std::int32_t published = 0;    // the last diagonal in the progress word
    std::int32_t block_last = 0;   // the last diagonal of the block under way
    std::int32_t block_first = 0;  // its first, on the band's own (local) diagonals
    bool claims = false;           // edge lines are claimed ahead (write_prefetch_available)
    bool failure_known = false;    // some band has a failing point in this sweep
    bool failure_told = false;     // failed_sweep says so

    // Waits until the neighbour's progress reaches `needed`; once it has to wait, it waits on until
    // `wanted`, so that the bands settle some diagonals apart and look at each other rarely.
    static void wait_for(const Band* neighbour, Progress& known, Progress needed, Progress wanted) {
        if (neighbour == nullptr || known >= needed) return;
        known = spin_until([neighbour, needed, wanted]() -> std::optional<Progress> {
            const Progress now = neighbour->progress.load(std::memory_order_acquire);
            if (now >= wanted || (now >= needed && now.sweep_finished())) return now;
            return std::nullopt;
        });
    }
    // Before diagonal t: at the start of a block, the waits and the ghost copies for all of it.
    void before(std::int32_t local_diagonal) {
        if (local_diagonal + band.offset > block_last) begin_block(local_diagonal);
    }
    // After diagonal t: at the end of a block, its edge values handed on and the progress stored.
    void after(std::int32_t local_diagonal) {
        const std::int32_t t = local_diagonal + band.offset;
        done = t;
        if (claims && t == block_last - progress_claim_lead) claim_line(&band.progress);
        if (t == block_last) end_block(local_diagonal);
    }

    // The block from local diagonal `first` to the next block boundary (or the band's last diagonal):
    // once the band below has done the block's diagonals but its last of this sweep and the band above
    // the block's diagonals and one more of the sweep before, every ghost value the block reads is final,
    // and neither neighbour can store the next one into the same place before this band has read it
    // (each waits for this band's progress past the block first, which is stored only after it).
    void begin_block(std::int32_t first) {
        DiagonalField& own = *band.field;
        const std::int32_t t = first + band.offset;
        const std::int32_t block_end = t - t % block_diagonals + block_diagonals - 1;
        block_last = std::min(block_end, own.last_diagonal + band.offset);
        block_first = first;
        const Progress below_needed(sweep, block_last - 1);
        const Progress above_needed(sweep - 1, block_last + 1);
        if (below != nullptr && below_known < below_needed) {
            wait_for(below, below_known, below_needed, Progress(sweep, block_last - 1 + band_lag));
            // The word's line has just come: what the band below knew of a failure comes with it.
            learn_failure_from_below();
        }
        wait_for(above, above_known, above_needed, Progress(sweep - 1, block_last + 1 + band_lag));
        if (claims) claim_edge_lines(t - t % block_diagonals);
        const std::int32_t n = own.radial_points;
        const std::int32_t top = own.height_points - 1;
        const std::int32_t last_local = block_last - band.offset;
        // The lower neighbour of the first row on diagonal d-1, the upper one of the last row on d+1.
        if (below != nullptr) {
            for (std::int32_t d = std::max(first, 1); d <= std::min(last_local, n); ++d) {
                own.values[own.origin[d - 1]] = band.from_below[d - 1 + band.offset];
            }
        }
        if (above != nullptr) {
            for (std::int32_t d = std::max(first, top - 1); d <= std::min(last_local, top + n - 2); ++d) {
                own.values[own.origin[d + 1] + top] = band.from_above[d + 1 + band.offset];
            }
        }
    }
    // The first row's points of the block for the band below, the last row's for the band above, then
    // the progress that tells them so.
    void end_block(std::int32_t last_local) {
        const DiagonalField& own = *band.field;
        const std::int32_t n = own.radial_points;
        const std::int32_t last = own.height_points - 2;
        if (below != nullptr) {
            for (std::int32_t d = std::max(block_first, 1); d <= std::min(last_local, n); ++d) {
                below->from_above[d + band.offset] = own.values[own.origin[d] + 1];
            }
        }
        if (above != nullptr) {
            for (std::int32_t d = std::max(block_first, last); d <= std::min(last_local, last + n - 1); ++d) {
                above->from_below[d + band.offset] = own.values[own.origin[d] + last];
            }
        }
        publish();
    }
    // The lines that will hold the edge values of the block from diagonal t, claimed ahead of their
    // stores. A claim never costs a move that would not happen anyway: the neighbour must fetch each line
    // from this core once per sweep, to read the values this band wrote into it; if it does so after the
    // claim, the store finds the line gone, as it would have without the claim.
    void claim_edge_lines(std::int32_t t) {
        for (std::int32_t d = t; d < t + block_diagonals; d += static_cast<std::int32_t>(edge_line_floats)) {
            if (below != nullptr) claim_line(&below->from_above[d]);
            if (above != nullptr) claim_line(&above->from_below[d]);
        }
    }
    // Diagonals up to `done` are swept and their edge values handed on: say so.
    void publish() {
        if (published == done) return;
        published = done;
        tell_failure();
        band.progress.store(Progress(sweep, done), std::memory_order_release);
    }
    // The whole sweep is done.
    void finish() {
        tell_failure();
        band.progress.store(Progress::finished(sweep), std::memory_order_release);
    }
    void tell_failure() {
        if (!failure_known || failure_told) return;
        failure_told = true;
        band.failed_sweep.store(sweep, std::memory_order_relaxed);
    }
    void learn_failure_from_below() {
        if (!failure_known && below->failed_sweep.load(std::memory_order_relaxed) == sweep) failure_known = true;
    }
    void failed() {
        failure_known = true;
        relaxation.after_failure(sweep);
    }
    // Once a band has failed this sweep, the others need not test the rest of theirs (a band that stops
    // early counts as passed, but the failed band never does, so the sweep cannot count as converged).
    // A band learns it from the band below (with the progress word it reads anyway) or from the
    // decisions line, which moves every sweep: it looks at that only while it still tests.
    bool testing() {
        if (failure_known) return false;
        if (relaxation.decided.load(std::memory_order_relaxed) >= sweep) failure_known = true;
        return !failure_known;
    }
};

// Waits until sweep k may run (true) or the relaxation has ended before it (false). A band with a band
// below it knows that sweep k was released once that band has begun it: it needs the decisions line only
// while the band below has not, to learn of a stop. `below_known` gets the progress read.
bool wait_for_sweep(BandRelaxation& relaxation, const Band* below, std::int32_t sweep, Progress& below_known) {
    return spin_until([&]() -> std::optional<bool> {
        if (below != nullptr) {
            below_known = below->progress.load(std::memory_order_acquire);
            if (below_known > Progress::finished(sweep - 1)) return true;
        }
        const std::int32_t released = relaxation.released.load(std::memory_order_acquire);
        if (released == stopping) return false;
        if (released >= sweep) return true;
        const std::int32_t last = relaxation.last_sweep.load(std::memory_order_acquire);
        if (last >= 0 && last < sweep) return false;
        return std::nullopt;
    });
}

void run_band(BandRelaxation& relaxation, std::size_t index) {
    Band& band = *relaxation.bands[index];
    Band* const below = index > 0 ? relaxation.bands[index - 1].get() : nullptr;
    Band* const above = index + 1 < relaxation.bands.size() ? relaxation.bands[index + 1].get() : nullptr;
    for (std::int32_t sweep = 1;; ++sweep) {
        // Only the lowest band reads the release of each sweep; the others follow the band below.
        Progress below_known;
        if (!wait_for_sweep(relaxation, below, sweep, below_known)) break;
        BandGate gate{relaxation,       band,       below,       above,       sweep,
                      below_known,      Progress(), band.offset, band.offset, band.offset,
                      relaxation.claims};
        if (below != nullptr) gate.learn_failure_from_below();
        const bool passed = sweep_diagonals_on(relaxation.path, *band.field, relaxation.limit, gate);
        gate.finish();
        // A pass counts only while no band has failed this sweep: once one has, the count could never
        // reach every band, and counting would move the shared line for nothing.
        if (passed && !gate.failure_known && relaxation.decided.load(std::memory_order_acquire) < sweep) {
            relaxation.after_pass(sweep);
        }
    }
    if (relaxation.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::lock_guard<std::mutex> hold(relaxation.finished_lock);
        relaxation.finished = true;
        relaxation.finished_signal.notify_one();
    }
}

// The rows r0-1 .. r1+1 of the grid as a grid of their own, for build_diagonal_field: row tables only,
// pointing into the grid's rows; the first and last rows are ghosts, held, without runs.
std::unique_ptr<DiagonalField> build_band_field(const base::Grid& grid, std::int32_t first_row, std::int32_t last_row) {
    const std::int32_t height = last_row - first_row + 3;
    base::Grid rows;
    rows.radial_points = grid.radial_points;
    rows.height_points = height;
    rows.voltage_rows = try_obtain<float*>(static_cast<std::size_t>(height));
    rows.guard_rows = try_obtain<std::int32_t*>(static_cast<std::size_t>(height));
    rows.range_rows = try_obtain<base::Range*>(static_cast<std::size_t>(height));
    rows.range_counts = try_obtain<std::int32_t>(static_cast<std::size_t>(height));
    // The ghost rows' guard row: every point held.
    rows.guard = try_obtain<std::int32_t>(static_cast<std::size_t>(grid.radial_points));
    if (!rows.voltage_rows || !rows.guard_rows || !rows.range_rows || !rows.range_counts || !rows.guard) {
        return nullptr;
    }
    std::fill_n(rows.guard.get(), grid.radial_points, 1);
    for (std::int32_t local = 0; local < height; ++local) {
        const std::int32_t global = first_row - 1 + local;
        const bool ghost = local == 0 || local == height - 1;
        rows.voltage_rows[local] = grid.voltage_rows[global];
        rows.guard_rows[local] = ghost ? rows.guard.get() : grid.guard_rows[global];
        rows.range_rows[local] = grid.range_rows[global];
        rows.range_counts[local] = ghost ? 0 : grid.range_counts[global];
    }
    return build_diagonal_field(rows);
}

// Each band's own rows back into the grid.
void write_band(const Band& band, base::Grid& grid) {
    const DiagonalField& field = *band.field;
    for (std::int32_t local = 1; local <= field.height_points - 2; ++local) {
        float* const row = grid.voltage_rows[band.first_row - 1 + local];
        for (std::int32_t j = 0; j < field.radial_points; ++j) row[j] = field.values[field.origin[local + j] + local];
    }
}

}  // namespace

std::optional<SweepCount> relax_in_bands(base::Grid& grid, SweepPath path, float max_residual, std::int32_t max_sweeps,
                                         std::int32_t threads, const std::function<bool()>& may_start,
                                         const std::function<void(std::int32_t)>& sweeps_done) {
    BandRelaxation relaxation(path, static_cast<double>(max_residual), max_sweeps, may_start);
    const std::int32_t interior_rows = grid.height_points - 2;
    const std::int32_t band_count = std::min(threads, interior_rows);
    try {
        std::int32_t next_row = 1;
        for (std::int32_t b = 0; b < band_count; ++b) {
            const std::int32_t rows = interior_rows / band_count + (b < interior_rows % band_count ? 1 : 0);
            auto band = std::make_unique<Band>();
            band->first_row = next_row;
            band->last_row = next_row + rows - 1;
            band->offset = next_row - 1;
            band->field = build_band_field(grid, band->first_row, band->last_row);
            const std::int32_t diagonals = grid.radial_points + grid.height_points;
            if (test_seams::refuse_working_copy || !band->field || !band->from_below.obtain(diagonals) ||
                !band->from_above.obtain(diagonals)) {
                return std::nullopt;
            }
            for (std::int32_t t = 0; t < diagonals; ++t) {
                const std::int32_t below_column = t - (band->first_row - 1);
                const std::int32_t above_column = t - (band->last_row + 1);
                const bool below_inside = below_column >= 0 && below_column < grid.radial_points;
                const bool above_inside = above_column >= 0 && above_column < grid.radial_points;
                band->from_below[t] = below_inside ? grid.voltage_rows[band->first_row - 1][below_column] : 0.0f;
                band->from_above[t] = above_inside ? grid.voltage_rows[band->last_row + 1][above_column] : 0.0f;
            }
            next_row += rows;
            relaxation.bands.push_back(std::move(band));
        }
    } catch (const std::exception&) {
        return std::nullopt;  // no room for the bands: the caller sweeps on this thread
    }

    std::vector<std::thread> workers;
    bool started = true;
    relaxation.running.store(band_count);
    try {
        workers.reserve(static_cast<std::size_t>(band_count));
        for (std::int32_t b = 0; b < band_count; ++b) {
            workers.emplace_back(run_band, std::ref(relaxation), static_cast<std::size_t>(b));
        }
    } catch (const std::exception&) {
        started = false;  // no thread or no room for one: the caller sweeps on this thread
    }
    if (started) {
        relaxation.released.store(1, std::memory_order_release);
        std::unique_lock<std::mutex> hold(relaxation.finished_lock);
        while (!relaxation.finished) {
            if (sweeps_done) {
                relaxation.finished_signal.wait_for(hold, std::chrono::milliseconds(20));
                sweeps_done(relaxation.sweeps_done());
            } else {
                relaxation.finished_signal.wait(hold);
            }
        }
    } else {
        relaxation.released.store(stopping, std::memory_order_release);
    }
    for (std::thread& worker : workers) worker.join();
    if (!started) return std::nullopt;
    for (const auto& band : relaxation.bands) write_band(*band, grid);
    return SweepCount{relaxation.last_sweep.load(), relaxation.last_passed.load()};
}

}  // namespace solve
