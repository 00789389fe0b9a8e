// The lines of an axis whose ranges settle side by side, for one
// instruction set: included by kernels-inl.h, in its target's namespace.
// The lines are the tables' widest work where a bound moves, and take as
// many lines at once as the instruction set's vectors hold.
//
// above() and below() for lines side by side, without branches, in single
// precision. A line's crossing, bound / factor, is estimated by bound x (the
// inverse rounded to a float) within 2^-23 of itself; where the estimate
// lies farther than kCrossingDoubt of itself from every depth, the depths on
// either side of it are settled, and so is a line whose crossing lies beyond
// all depths or whose bound lies on the other side of 0. The other lines, a
// few next to the middle or with a crossing next to a depth, go through
// above() or below().
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

constexpr float kCrossingDoubt = 0x1p-21f;  // four times the estimate's error
// Added to a float in 0..2^22 and taken away again, it rounds the float to
// an integer.
constexpr float kRoundingShift = 0x1p23f;

// In bits: a choice by lanes would first test each mask for 0.
template <typename Floats, typename Ints>
KELVANE_INLINE Floats select(const Ints& mask, const Floats& yes, const Floats& no)
{
    return reinterpret_cast<Floats>((mask & reinterpret_cast<Ints>(yes)) |
                                    (~mask & reinterpret_cast<Ints>(no)));
}

// Half `kHalf` of the ranges whose ends are the lanes of `lo` and `hi`, one
// range after the other.
template <size_t kHalf, typename Ints, size_t... kLane>
KELVANE_INLINE Ints interleaved(const Ints& lo, const Ints& hi, std::index_sequence<kLane...>)
{
    constexpr size_t lanes = sizeof...(kLane);
    return __builtin_shufflevector(lo, hi, (kHalf * lanes / 2 + kLane / 2 + kLane % 2 * lanes)...);
}

// The lines whose bound lies on the side of 0 that the coordinate grows
// toward as the depth grows (kGrowing) hold the depths beyond their
// crossing, or none; the others the depths before it, or all. On a bound
// of 0 or above, the lines whose coordinate grows away hold no depths, and
// below 0 those that grow toward it hold all: one of the two kinds
// searches. A line of factor 0 has an infinite inverse, whose sign, taken
// as the factor's, gives it the all or none that its coordinate of 0 gets.
template <typename Isa, int kSign, bool kGrowing>
KELVANE_INLINE void settleLinesOf(const LineFactors& lines, float bound, DepthRange* out,
                                  size_t from, size_t end)
{
    using Floats = Vec<float, Isa::kVectorBytes>;
    using Ints = Vec<int32_t, Isa::kVectorBytes>;
    constexpr size_t kLinesAtOnce = sizeof(Floats) / sizeof(float);
    const auto beyond = [&](size_t line) {
        return kSign > 0 ? above(lines[line], bound) : below(lines[line], bound);
    };
    const Floats zero{}, one = zero + 1, deepest = zero + kMaxDepth;
    const size_t vectored = from + (end - from) / kLinesAtOnce * kLinesAtOnce;
    const float* inverses = lines.inverseEstimates();
    for (size_t first = from; first < vectored; first += kLinesAtOnce) {
        Floats inverse;
        std::memcpy(&inverse, inverses + first, sizeof inverse);
        const Ints positive = inverse > zero;
        const Ints grows = kSign > 0 ? positive : ~positive;
        const Floats crossing = bound * inverse;
        const Ints inReach = (crossing >= zero) & (crossing < deepest);
        const Ints pastDeepest = crossing * (1 - kCrossingDoubt) > deepest;
        const Floats start = reinterpret_cast<Floats>(inReach & reinterpret_cast<Ints>(crossing));
        const Floats doubt = start * kCrossingDoubt;
        const Floats nearest = (start + kRoundingShift) - kRoundingShift;
        const Floats before = nearest - select(nearest > start, one, zero);
        const Floats past = start - before;  // exact: they lie within 1 of each other
        const Ints clear = (past > doubt) & (past < one - doubt);
        Ints settled, lo, hi;
        const Ints depthBefore = __builtin_convertvector(before, Ints);
        if constexpr (kGrowing) {
            const Ints none = ~grows | pastDeepest;
            settled = none | clear;
            lo = none ? 1 : depthBefore + 1;
            hi = none ? 0 : kMaxDepth;
        } else {
            const Ints all = grows | pastDeepest;
            settled = all | clear;
            lo = Ints{};
            hi = all ? kMaxDepth : depthBefore;
        }
        constexpr auto lanes = std::make_index_sequence<kLinesAtOnce>();
        // Each half stored from its own vector: copied as an array of two,
        // they would go through the stack.
        const Ints firstHalf = interleaved<0>(lo, hi, lanes);
        const Ints secondHalf = interleaved<1>(lo, hi, lanes);
        std::memcpy(out + first, &firstHalf, sizeof firstHalf);
        std::memcpy(out + first + kLinesAtOnce / 2, &secondHalf, sizeof secondHalf);
        if (!noneSet<Isa>(~settled))
            for (size_t k = 0; k < kLinesAtOnce; ++k)
                if (!settled[k])
                    out[first + k] = beyond(first + k);
    }
    for (size_t line = vectored; line < end; ++line)
        out[line] = beyond(line);
}

// As the passes' kernels, the only function built for the instruction set,
// into which all of the vector work is inlined (see kernels-inl.h).
template <int kSign, bool kGrowing>
KELVANE_TARGET_ATTRIBUTES void settleLines(const LineFactors& lines, float bound, DepthRange* out,
                                           size_t from, size_t end)
{
    settleLinesOf<KELVANE_TARGET_POLICY, kSign, kGrowing>(lines, bound, out, from, end);
}

template <>
struct KernelsOf<SettleKernels> {
    template <size_t, size_t kRule>
    static constexpr SettleKernels::Kernel at =
        &settleLines<SettleKernels::signOf(kRule), SettleKernels::growingOf(kRule)>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
