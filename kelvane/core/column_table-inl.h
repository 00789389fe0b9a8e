// The box's columns from their halves, for one instruction set: included by
// kernels-inl.h, in its target's namespace. Its loops are the tables' widest
// per-column work, and the ones that gain most from wider vectors and from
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
    // Where the ranges nest: the widest column is the first that the one
    // after it does not hold (or the last), and they nest where each column
    // from it on holds the one after it. Found as the first column that does
    // not grow into the next and the last that the one before does not
    // hold, so that this loop too runs in vectors. An empty column is held
    // as a range that every column's holds, so that no pair needs asking
    // whether it is empty.
    const int32_t last = static_cast<int32_t>(count) - 1;
    int32_t widest = std::max(last, 0), notHeld = 0;
    for (int32_t c = 0; c < last; ++c) {
        const DepthRange a = columns[c], b = columns[c + 1];
        const bool grows = (a.lo >= b.lo) & (a.hi <= b.hi);
        const bool shrinks = (b.lo >= a.lo) & (b.hi <= a.hi);
        // Values, not the choice of `last` or `c` itself, which std::min
        // would take by reference, and GCC then not build in vectors.
        const int32_t ifGrowing = grows ? last : c;
        const int32_t ifHolding = shrinks ? 0 : c + 1;
        widest = std::min(widest, ifGrowing);
        notHeld = std::max(notHeld, ifHolding);
    }
    return {loMax, {everyLo, everyHi}, static_cast<size_t>(widest),
            count != 0 && notHeld <= widest};
}

template <>
struct KernelsOf<ColumnTableKernels> {
    template <size_t, size_t>
    static constexpr ColumnTableKernels::Kernel at = &columnTable;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
