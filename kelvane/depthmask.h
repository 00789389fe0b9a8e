// The per-pixel work of [kelvane], free of Pd and Gem so that it can be
// tested and benchmarked on plain byte buffers.
//
// A depth pixel carries an unsigned 16-bit depth, high byte first, in its
// first two bytes: RGBA pixels (four bytes, the third a user label) and YUV
// pixels (two bytes). A pass keeps what lies inside the distance band and,
// with trimming on, inside a box in back-projected scene coordinates; it
// clears, whitens or keeps each pixel in place.
#ifndef KELVANE_DEPTHMASK_H
#define KELVANE_DEPTHMASK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extended.h"

namespace depthmask {

// The object's parameters as the pass reads them, with the defaults of a
// new [kelvane].
struct Params {
    float lo_thresh = 10.1f;    // near limit, compared after truncation
    float hi_thresh = 3000.0f;  // far limit, compared after truncation
    bool whitening = false;
    bool trim = false;
    bool invert = false;        // RGBA only
    bool usercoloring = false;  // RGBA only
    float x_min = -2000.0f, x_max = 2000.0f;
    float y_min = -2000.0f, y_max = 2000.0f;
};

constexpr int kMaxDepth = 0xFFFF;

// Truncates a limit toward zero to a 32-bit signed integer. Values beyond
// the range saturate; NaN, which no message lets through, acts as 0.
int32_t truncateLimit(float limit);

// A creation argument of 0 (what Pd passes for a missing one) or NaN keeps
// the default.
float creationLimit(float argument, float fallback);

// The back-projection through the fixed 640 x 480 pinhole view, in the x87
// extended format and in the fixed order of evaluation: the factor of a row
// (or column) first, then its product with the depth. `row` and `column`
// count from 1 at the start of the buffer.
Extended rowFactor(int64_t row);
Extended columnFactor(int64_t column);
Extended sceneY(int64_t row, int32_t depth);
Extended sceneX(int64_t column, int32_t depth);

// A closed range of depths; empty when lo > hi.
struct DepthRange {
    int32_t lo;
    int32_t hi;
};

// Caches, per row and per column, the depths whose back-projection lies
// strictly inside the trim box. The scene coordinate along one row (or
// column) is a rounded product of a fixed factor and the depth, hence
// monotone in the depth, so each set of depths is a single range.
class TrimTables {
public:
    TrimTables();
    ~TrimTables();

    // Rebuilds the rows when the height or a y bound has changed, the
    // columns when the width or an x bound has.
    void update(int width, int height, const Params& params);
    // Counts the rebuilds, so that what is made from the tables can tell
    // whether they are still the ones it was made from.
    uint64_t generation() const { return m_generation; }
    size_t width() const { return m_columns.size(); }
    size_t height() const { return m_rows.size(); }
    const DepthRange* rows() const { return m_rows.data(); }
    const DepthRange* columns() const { return m_columns.data(); }

    // The column ranges as the vector passes read them: lower and upper
    // ends apart, padded to whole vectors, in the lane forms of the .cpp.
    template <typename Lane>
    struct Columns {
        std::vector<Lane> lo, hi;
    };
    const Columns<int32_t>& columns32() const { return m_columns32; }
    const Columns<int32_t>& columns32Near() const { return m_columns32Near; }
    const Columns<int16_t>& columns16() const { return m_columns16; }
    const Columns<int16_t>& columns16Near() const { return m_columns16Near; }
    const Columns<int16_t>& columns16FullRange() const { return m_columns16FullRange; }
    // The largest lower end of a column that holds any depth: a row whose
    // own lower end reaches it needs no column's lower end. An empty column
    // is held as {kMaxDepth + 1, -1}, so its upper end alone shuts it.
    int32_t columnLoMax() const { return m_columnLoMax; }

    // Whether every column's range holds all of `r`, so that testing the
    // columns changes nothing for depths in `r`. True for an empty `r`.
    bool everyColumnHolds(DepthRange r) const;

    // The columns first..end - 1 whose ranges hold all of a non-empty `r`,
    // where they lie next to each other: as they do when the ranges nest,
    // each holding the one beside it toward a widest column (a box across
    // the line of sight). Otherwise, or when no column holds `r`, an empty
    // span.
    struct ColumnSpan {
        size_t first, end;
    };
    ColumnSpan columnsHolding(DepthRange r) const;
    // The columns first..end - 1 outside which no column's range meets a
    // non-empty `r`: where the ranges nest, the narrowest such span;
    // otherwise every column.
    ColumnSpan columnsMeeting(DepthRange r) const;

private:
    void findNesting();
    template <typename Predicate>
    ColumnSpan nestedSpan(Predicate holds) const;

    std::vector<DepthRange> m_rows;
    std::vector<DepthRange> m_columns;
    Columns<int32_t> m_columns32;
    Columns<int32_t> m_columns32Near;
    Columns<int16_t> m_columns16;
    Columns<int16_t> m_columns16Near;
    Columns<int16_t> m_columns16FullRange;
    int32_t m_columnLoMax = 0;
    DepthRange m_everyColumn{};  // the depths that every column's range holds
    size_t m_widestColumn = 0;
    bool m_columnsNest = false;
    uint64_t m_generation = 0;
    int m_width = -1;
    int m_height = -1;
    float m_xBounds[2] = {};
    float m_yBounds[2] = {};
};

// The numbers a row's lanes are made of, in the lane form of a pass: the
// band (`nearest`..`farthest`), the depths the row lets through (`lo`..`hi`)
// and the upper end of those for labelled pixels.
struct RowBounds {
    int32_t nearest, farthest, lo, hi, hiLabelled;
    bool operator==(const RowBounds& o) const
    {
        return nearest == o.nearest && farthest == o.farthest && lo == o.lo && hi == o.hi &&
               hiLabelled == o.hiLabelled;
    }
};

// Rows next to each other that a pass with the box masks alike.
struct RowRun {
    enum class Kind : uint8_t { kCleared, kNoColumn, kColumnUpperEnds, kColumnBothEnds };
    size_t first = 0, count = 0;
    RowBounds bounds{};
    // Cleared whole, or which ends of the columns' ranges are tested.
    Kind kind = Kind::kCleared;
    // Testing the columns: those before meetFirst and from meetEnd on hold
    // none of what the row lets through, those from freeFirst to
    // freeEnd - 1 all of it; only the others are tested.
    size_t meetFirst = 0, freeFirst = 0, freeEnd = 0, meetEnd = 0;
};

// The runs of rows of a pass, kept while the tables, the band, the form of
// the lanes and the rules that shape the runs (invert, user colouring) stay
// as they were.
struct RowPlan {
    std::vector<RowRun> runs;
    // Keeping the labelled pixels (not inverting), each row's own upper end
    // for them, in the lane form of the pass: the runs' bounds leave it out,
    // so that rows that differ in it alone share a run.
    std::vector<int32_t> hiLabelled;
    // The column lanes that the pass reads, lower ends from `columnLo` on
    // and upper ends from `columnHi` (those of RGBA in the form of a band
    // tested as one range), each on a vector boundary, so that no vector of
    // them straddles two cache lines. Padded like the column lanes.
    std::vector<uint8_t> columnBytes;
    size_t columnLo = 0, columnHi = 0;
    uint64_t tables = 0;
    DepthRange band{};
    unsigned form = 0;
    unsigned rules = 0;
};

// The instruction sets the passes are built for. Every build has its
// baseline (SSE2 on x86-64, NEON on 64-bit ARM, portable code elsewhere)
// and, where a processor of its kind may have more, kernels for those,
// chosen at run time.
enum class InstructionSet { kPortable, kSse2, kAvx2, kNeon };

const char* nameOf(InstructionSet set);
// Those this build has and this processor runs, narrowest first.
std::vector<InstructionSet> availableInstructionSets();
// The passes use the widest available, unless one of the others is chosen
// here (the tests and the benchmark do, to run every path on one machine);
// false, and nothing changes, for one that is not available.
bool useInstructionSet(InstructionSet set);
InstructionSet instructionSet();

// Rewrites images in place. Holds the trim tables and the rows' runs between
// passes, so a pass allocates only when the image size, the box, the limits
// or the switches have changed.
class DepthMask {
public:
    DepthMask();
    ~DepthMask();

    void processRGBA(uint8_t* pixels, int width, int height, const Params& params);
    void processYUV(uint8_t* pixels, int width, int height, const Params& params);

private:
    TrimTables m_trim;
    RowPlan m_rows;
};

}  // namespace depthmask

#endif
