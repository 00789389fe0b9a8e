#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/column_spans.h"
#include "core/dispatch.h"
#include "core/geometry.h"
#include "core/trim_tables.h"
#include "depthmask.h"
#include "../image.h"

using depthmask::Params;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Boxes whose columns nest (across the line of sight, or beside it and
// open beyond) and boxes whose columns do not.
struct ColumnCase {
    int width;
    float x_min, x_max;
    bool nest;
};
const ColumnCase kColumnCases[] = {
    {640, -1000, 1000, true}, {1920, -1000, 1000, true}, {643, -300, 2000, true},
    {7, -1000, 1000, true},   {640, -kInf, 50, true},    {640, 200, kInf, true},
    {640, -kInf, -150, true}, {640, 200, 1000, false},   {640, -500, -100, false},
    {640, kNaN, 1000, false}, {640, 0, 0, false},
};

depthmask::TrimTables columnsOf(const ColumnCase& c)
{
    const float box[4] = {c.x_min, c.x_max, -1, 1};
    depthmask::TrimTables tables;
    tables.update(c.width, 480, withBox(defaultParams(), box), depthmask::tableKernels());
    return tables;
}

// Ranges to ask the columns about, among them upper ends alone, as a row
// whose lower end lies above every column's tests them.
std::vector<depthmask::DepthRange> rangesToAsk()
{
    std::vector<depthmask::DepthRange> ranges;
    for (int32_t lo : {0, 1, 499, 500, 1800, 3000, 65535})
        for (int32_t hi : {lo, lo + 1, 2999, 3000, 4000, 20000, 65535})
            if (hi >= lo && hi <= depthmask::kMaxDepth)
                ranges.push_back({lo, hi});
    for (int32_t hi : {0, 2999, 3000, 20000, 65535})
        ranges.push_back({INT32_MIN, hi});
    return ranges;
}

}  // namespace

// Each cached range must hold exactly the depths whose coordinate lies
// strictly inside the bounds, checked depth by depth.
TEST(TrimTables, RangesHoldExactlyTheDepthsInside)
{
    const float boxes[][4] = {
        // x_min, x_max, y_min, y_max
        {-2000, 2000, -2000, 2000},
        {0, 0, 0, 0},
        {-0.0f, 1e-30f, -1e-30f, 0.0f},
        {-443.2f, 500.5f, 100.25f, 332.05f},
        {-12.5f, -12.0f, 0.001f, 0.002f},
        {500, 400, 300, -300},
        {kNaN, 2000, -2000, kNaN},
        {-kInf, kInf, -1e30f, 1e30f},
    };
    const int width = 640, height = 480;
    const std::vector<int> lines{1, 2, 239, 240, 241, 319, 320, 321, 333, 479, 480};
    for (const auto& box : boxes) {
        const Params p = withBox(defaultParams(), box);
        depthmask::TrimTables tables;
        tables.update(width, height, p, depthmask::tableKernels());
        for (int line : lines) {
            const depthmask::DepthRange row = tables.rows()[line - 1];
            const depthmask::DepthRange column = tables.columns()[line - 1];
            for (int32_t v = 0; v <= depthmask::kMaxDepth; ++v) {
                const depthmask::Extended y = depthmask::sceneY(line, v);
                const depthmask::Extended x = depthmask::sceneX(line, v);
                ASSERT_EQ(v >= row.lo && v <= row.hi, y > p.y_min && y < p.y_max)
                    << "row " << line << " depth " << v << " box " << box[0] << " " << box[1]
                    << " " << box[2] << " " << box[3];
                ASSERT_EQ(v >= column.lo && v <= column.hi, x > p.x_min && x < p.x_max)
                    << "column " << line << " depth " << v;
            }
        }
    }
}

// The span of columns that hold a range must hold it in every column; no
// column outside the span of those that meet it may meet it, and none
// outside the span of those that exceed it (whose ranges do not lie within
// it) may exceed it; where the columns nest, the spans are
// exactly the columns that do. In whole blocks, as a pass tests them, they
// are those spans rounded, whichever range's spans the check starts from.
TEST(TrimTables, ColumnsHoldingMeetingOrExceedingARange)
{
    const auto holds = [](depthmask::DepthRange column, depthmask::DepthRange r) {
        return column.lo <= r.lo && column.hi >= r.hi;
    };
    const auto meets = [](depthmask::DepthRange column, depthmask::DepthRange r) {
        return column.lo <= r.hi && column.hi >= r.lo;
    };
    // An empty column lies within every range.
    const auto within = [](depthmask::DepthRange column, depthmask::DepthRange r) {
        return column.lo > column.hi || (column.lo >= r.lo && column.hi <= r.hi);
    };
    for (const ColumnCase& c : kColumnCases) {
        const depthmask::TrimTables tables = columnsOf(c);
        const depthmask::DepthRange* columns = tables.columns();
        const std::vector<depthmask::DepthRange> ranges = rangesToAsk();
        constexpr size_t kBlocks[] = {8, 16};
        std::vector<depthmask::BlockSpans> spansOf[2];
        for (size_t b = 0; b < 2; ++b) {
            const depthmask::ColumnSpans spans(tables, kBlocks[b]);
            for (const depthmask::DepthRange r : ranges) {
                depthmask::BlockSpans& found = spansOf[b].emplace_back();
                spans.find(depthmask::Meets{r}, found.meet, false);
                spans.find(depthmask::Holds{r}, found.free, false);
                spans.find(depthmask::Exceeds{r}, found.exceed, false);
            }
        }
        const depthmask::ColumnSpans exactSpans(tables, 1);
        for (const depthmask::DepthRange r : ranges) {
            const auto span = exactSpans.exact(depthmask::Holds{r});
            const auto meeting = exactSpans.exact(depthmask::Meets{r});
            const auto exceeding = exactSpans.exact(depthmask::Exceeds{r});
            const std::string where = "width " + std::to_string(c.width) + " x " +
                                      std::to_string(c.x_min) + ".." + std::to_string(c.x_max) +
                                      " range " + std::to_string(r.lo) + ".." +
                                      std::to_string(r.hi);
            ASSERT_LE(span.first, span.end) << where;
            ASSERT_LE(span.end, size_t(c.width)) << where;
            ASSERT_LE(meeting.first, meeting.end) << where;
            ASSERT_LE(meeting.end, size_t(c.width)) << where;
            ASSERT_LE(exceeding.first, exceeding.end) << where;
            ASSERT_LE(exceeding.end, size_t(c.width)) << where;
            for (size_t col = 0; col < size_t(c.width); ++col) {
                const bool inSpan = col >= span.first && col < span.end;
                const bool inMeeting = col >= meeting.first && col < meeting.end;
                const bool inExceeding = col >= exceeding.first && col < exceeding.end;
                ASSERT_TRUE(!inSpan || holds(columns[col], r)) << where << " column " << col;
                ASSERT_TRUE(inMeeting || !meets(columns[col], r)) << where << " column " << col;
                ASSERT_TRUE(inExceeding || within(columns[col], r)) << where << " column " << col;
                if (c.nest) {
                    ASSERT_EQ(holds(columns[col], r), inSpan) << where << " column " << col;
                    ASSERT_EQ(meets(columns[col], r), inMeeting) << where << " column " << col;
                    ASSERT_EQ(within(columns[col], r), !inExceeding) << where << " column " << col;
                }
            }
            // In whole blocks, found afresh or from the spans of any of the
            // ranges: the exact spans rounded.
            for (size_t b = 0; b < 2; ++b) {
                const size_t block = kBlocks[b];
                const depthmask::ColumnSpans spans(tables, block);
                const auto roundUp = [&](size_t col) { return (col + block - 1) / block * block; };
                for (size_t n = 0; n <= spansOf[b].size(); ++n) {
                    const bool near = n < spansOf[b].size();
                    depthmask::BlockSpans blocks = near ? spansOf[b][n] : spansOf[b][0];
                    spans.find(depthmask::Exceeds{r}, blocks.exceed, near);
                    ASSERT_EQ(blocks.exceed.blocks.first, exceeding.first / block * block)
                        << where;
                    ASSERT_EQ(blocks.exceed.blocks.end,
                              std::min(roundUp(exceeding.end), size_t(c.width)))
                        << where;
                    spans.find(depthmask::Meets{r}, blocks.meet, near);
                    spans.find(depthmask::Holds{r}, blocks.free, near);
                    ASSERT_EQ(blocks.meet.blocks.first, meeting.first / block * block) << where;
                    ASSERT_EQ(blocks.meet.blocks.end,
                              std::min(roundUp(meeting.end), size_t(c.width)))
                        << where;
                    ASSERT_EQ(blocks.free.blocks.first, roundUp(span.first)) << where;
                    ASSERT_EQ(blocks.free.blocks.end, span.end / block * block) << where;
                    // What was found for a range stays for it, without a
                    // search.
                    ASSERT_TRUE(blocks.meet.checks.pass(columns, depthmask::Meets{r})) << where;
                    ASSERT_TRUE(blocks.free.checks.pass(columns, depthmask::Holds{r})) << where;
                    ASSERT_TRUE(blocks.exceed.checks.pass(columns, depthmask::Exceeds{r}))
                        << where;
                }
            }
        }
    }
}

// Wherever the box of the spans found for a range holds, for the held range
// and the range `within` each anywhere in it, the spans found afresh are the
// same: at the box's corners, where an end one off would show, and at the
// other ranges asked.
TEST(TrimTables, SpanBoxesHoldOnlyWhereTheSpansStay)
{
    using depthmask::BlockSpans;
    using depthmask::ColumnSpan;
    using depthmask::DepthRange;
    using depthmask::SpanBox;
    using depthmask::TrimTables;
    const auto spansOf = [](const depthmask::ColumnSpans& spans, DepthRange held,
                            DepthRange within) {
        BlockSpans blocks;
        spans.find(depthmask::Meets{held}, blocks.meet, false);
        spans.find(depthmask::Holds{held}, blocks.free, false);
        spans.find(depthmask::Exceeds{within}, blocks.exceed, false);
        return blocks;
    };
    const auto same = [](const BlockSpans& a, const BlockSpans& b) {
        const auto sameSpan = [](ColumnSpan x, ColumnSpan y) {
            return x.first == y.first && x.end == y.end;
        };
        return sameSpan(a.meet.blocks, b.meet.blocks) && sameSpan(a.free.blocks, b.free.blocks) &&
               sameSpan(a.exceed.blocks, b.exceed.blocks);
    };
    // The depths a box end reaches to, and one step beyond where that is
    // still a depth.
    const auto near = [](const SpanBox& box, SpanBox::End e) {
        std::vector<int32_t> ends;
        for (int64_t v : {int64_t{box.min[e]}, int64_t{box.max[e]}, int64_t{box.min[e]} - 1,
                          int64_t{box.max[e]} + 1})
            if (v >= -1 && v <= depthmask::kMaxDepth + 1)
                ends.push_back(int32_t(v));
        return ends;
    };
    const std::vector<DepthRange> ranges = rangesToAsk();
    for (const ColumnCase& c : kColumnCases) {
        const TrimTables tables = columnsOf(c);
        for (size_t block : {8, 16}) {
            const depthmask::ColumnSpans spans(tables, block);
            for (const DepthRange r : ranges) {
                const DepthRange held{std::max(r.lo, 0), r.hi};
                const BlockSpans found = spansOf(spans, held, r);
                const SpanBox box = spans.boxOf(found, held, r, true);
                ASSERT_TRUE(box.holds(held, r));
                std::vector<std::pair<DepthRange, DepthRange>> asked;
                for (int32_t hl : near(box, SpanBox::kHeldLo))
                    for (int32_t hh : near(box, SpanBox::kHeldHi))
                        for (int32_t wl : near(box, SpanBox::kWithinLo))
                            for (int32_t wh : near(box, SpanBox::kWithinHi))
                                asked.push_back({{hl, hh}, {wl, wh}});
                for (const DepthRange q : ranges)
                    asked.push_back({{std::max(q.lo, 0), q.hi}, q});
                for (const auto& [h, w] : asked) {
                    if (h.lo > h.hi || !box.holds(h, w))
                        continue;
                    ASSERT_TRUE(same(spansOf(spans, h, w), found))
                        << "width " << c.width << " x " << c.x_min << ".." << c.x_max
                        << " block " << block << " found for " << r.lo << ".." << r.hi
                        << ", asked " << h.lo << ".." << h.hi << " within " << w.lo << ".."
                        << w.hi;
                }
            }
        }
    }
}

// Tables kept across changes (one axis at a time, then the size) hold what
// tables built afresh hold.
TEST(TrimTables, PartialRebuildsMatchFreshTables)
{
    struct Step {
        int width, height;
        float box[4];
    };
    const Step steps[] = {
        {640, 480, {-2000, 2000, -2000, 2000}}, {640, 480, {-300, 2000, -2000, 2000}},
        {640, 480, {-300, 2000, 0, 50}},        {640, 480, {-300, kNaN, 0, 50}},
        {320, 480, {-300, kNaN, 0, 50}},        {320, 240, {-300, kNaN, 0, 50}},
        {320, 240, {-300, kNaN, -kInf, 50}},
        // The right half of the view cuts deeper than the left: the columns
        // held in common change with the width alone.
        {640, 240, {-2000, 300, -kInf, 50}},    {320, 240, {-2000, 300, -kInf, 50}},
        {640, 240, {-2000, 300, -kInf, 50}},
    };
    depthmask::TrimTables kept;
    for (const Step& s : steps) {
        const Params p = withBox(defaultParams(), s.box);
        kept.update(s.width, s.height, p, depthmask::tableKernels());
        depthmask::TrimTables fresh;
        fresh.update(s.width, s.height, p, depthmask::tableKernels());
        for (int r = 0; r < s.height; ++r) {
            ASSERT_EQ(kept.rows()[r].lo, fresh.rows()[r].lo) << "row " << r;
            ASSERT_EQ(kept.rows()[r].hi, fresh.rows()[r].hi) << "row " << r;
        }
        for (int c = 0; c < s.width; ++c) {
            ASSERT_EQ(kept.columns()[c].lo, fresh.columns()[c].lo) << "column " << c;
            ASSERT_EQ(kept.columns()[c].hi, fresh.columns()[c].hi) << "column " << c;
        }
        for (const depthmask::DepthRange r : {depthmask::DepthRange{500, 3000},
                                              depthmask::DepthRange{0, 65535}})
            ASSERT_EQ(kept.everyColumnHolds(r), fresh.everyColumnHolds(r));
        ASSERT_EQ(kept.columnLoMax(), fresh.columnLoMax());
        ASSERT_EQ(kept.height(), size_t(s.height));
    }
}
