// The box's columns from their halves, for one instruction set: included by
// kernels-inl.h, in its target's namespace. The loop is the tables' widest
// per-column work, and the one that gains most from wider vectors and from
// the minima and maxima of 32-bit lanes that SSE2 lacks.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// An empty column, held as a range that every range holds and that meets
// none (see TrimTables).
constexpr DepthRange kEmptyColumn{kMaxDepth + 1, -1};

// Each step a choice of values, none a branch, so that the loop runs in
// vectors: an empty column counts 0 toward the largest lower end, which
// starts there. Restricted, so that it is built once, without a check for
// overlap.
KELVANE_TARGET_ATTRIBUTES ColumnSummary columnTable(const DepthRange* __restrict above,
                                                    const DepthRange* __restrict below,
                                                    size_t count, DepthRange* __restrict columns)
{
    int32_t loMax = 0, everyLo = kAllDepths.lo, everyHi = kAllDepths.hi;
    for (size_t c = 0; c < count; ++c) {
        const int32_t lo = std::max(above[c].lo, below[c].lo);
        const int32_t hi = std::min(above[c].hi, below[c].hi);
        const bool empty = lo > hi;
        const int32_t heldLo = empty ? kEmptyColumn.lo : lo;
        const int32_t heldHi = empty ? kEmptyColumn.hi : hi;
        loMax = std::max(loMax, empty ? 0 : lo);
        everyLo = std::max(everyLo, heldLo);
        everyHi = std::min(everyHi, heldHi);
        columns[c] = {heldLo, heldHi};
    }
    return {loMax, {everyLo, everyHi}};
}

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
