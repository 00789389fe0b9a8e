// The plan's column lanes in a pass's lane form, for one instruction set:
// included by kernels-inl.h, in its target's namespace. Where the box moves
// sideways they are written again every frame, and the 32-bit minima and
// maxima of the forms' clamps are SSE2's slowest steps.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// One lane for each column, `laneOf` its range, into bytes that the
// columns' table does not share (restricted, so that the loop is built once,
// in vectors, and not again for when the two overlap: inlined, the
// restriction would be lost).
template <typename Lane, typename LaneOf>
__attribute__((noinline)) KELVANE_TARGET_ATTRIBUTES void writeLanes(
    uint8_t* __restrict to, const DepthRange* __restrict columns, size_t count, LaneOf laneOf)
{
    // Written once a plan at most: not worth the code of an unrolled loop.
#pragma GCC unroll 1
    for (size_t c = 0; c < count; ++c) {
        const Lane lane = static_cast<Lane>(laneOf(columns[c]));
        std::memcpy(to + c * sizeof(Lane), &lane, sizeof lane);
    }
}

template <typename Format>
KELVANE_TARGET_ATTRIBUTES void columnLanes(const DepthRange* columns, size_t count,
                                           const ColumnLanes& to)
{
    using Lane = typename Format::Lane;
    if (to.lo)
        writeLanes<Lane>(to.lo, columns, count,
                         [](DepthRange c) { return Format::bounds(c).lo; });
    if (to.shifted) {
        const Bounds band = to.band;
        writeLanes<Lane>(to.hi, columns, count, [band](DepthRange c) {
            return shiftedLimit(band, Format::bounds(c).hi);
        });
    } else {
        writeLanes<Lane>(to.hi, columns, count,
                         [](DepthRange c) { return Format::bounds(c).hi; });
    }
}

template <>
struct KernelsOf<ColumnLanesKernels> {
    template <size_t kForm, size_t>
    static constexpr ColumnLanesKernels::Kernel at = &columnLanes<FormatAt<kForm>>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
