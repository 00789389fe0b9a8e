// The sweep that keeps a mask steady (see steady.h), for one instruction
// set: included by kernels-inl.h. It runs before the pass, over the frame
// and each pixel's mark and last depth, and rewrites a pixel's depth bytes
// only where a hole is filled or the hysteresis shuts it out.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

enum class SteadyRules : unsigned { kHoles, kHysteresis, kBoth };

template <typename Isa, size_t kPixelBytes, bool kLabels, SteadyRules kRules>
struct Steadier {
    static constexpr bool kRGBA = kPixelBytes == 4;
    static constexpr bool kHoles = kRules != SteadyRules::kHysteresis;
    static constexpr bool kHysteresis = kRules != SteadyRules::kHoles;
    static constexpr size_t kLanes = Isa::kVectorBytes / kPixelBytes;
    using Lane = std::conditional_t<kRGBA, int32_t, int16_t>;
    using Vector = Vec<Lane, Isa::kVectorBytes>;
    using Units = Vec<std::make_unsigned_t<Lane>, Isa::kVectorBytes>;
    using Marks = Vec<uint8_t, kLanes>;
    using Depths = Vec<uint16_t, 2 * kLanes>;
    // YUV lanes compare depths offset by 2^15, as the YUV passes do.
    static constexpr Lane kKeyOffset = kRGBA ? 0 : static_cast<Lane>(kLaneOffset16);
    static constexpr Lane kLabelBits = kRGBA ? 0xFF0000 : 0;
    static constexpr Lane kLowHalf = kRGBA ? 0xFFFF : -1;

    Vector holes, innerLo, innerHi, outerLo, outerHi, beyond;

    KELVANE_INLINE explicit Steadier(const SteadyPass& pass)
    {
        const Bounds inner = boundsOf(pass.inner), outer = boundsOf(pass.outer);
        holes = Vector{} + static_cast<Lane>(pass.holes);
        innerLo = Vector{} + static_cast<Lane>(inner.lo);
        innerHi = Vector{} + static_cast<Lane>(inner.hi);
        outerLo = Vector{} + static_cast<Lane>(outer.lo);
        outerHi = Vector{} + static_cast<Lane>(outer.hi);
        beyond = Vector{} + static_cast<Lane>(pass.beyond);
    }

    // The ends themselves, in the lanes' terms.
    static Bounds boundsOf(DepthRange r)
    {
        if constexpr (kRGBA)
            return {std::clamp(r.lo, 0, kMaxDepth + 1), std::clamp(r.hi, -1, kMaxDepth)};
        else
            return inclusiveBounds16(r);
    }

    KELVANE_INLINE Vector inBand(const Vector& key, const Vector& labelled, const Vector& lo,
                                 const Vector& hi) const
    {
        const Vector nearEnough = key >= lo, farEnough = key <= hi;
        if constexpr (kLabels)
            return nearEnough & (farEnough | labelled);
        else
            return nearEnough & farEnough;
    }

    KELVANE_INLINE void step(uint8_t* pixels, uint16_t* last, uint8_t* marks) const
    {
        Vector word;
        std::memcpy(&word, pixels, sizeof word);
        Marks markBytes;
        std::memcpy(&markBytes, marks, sizeof markBytes);
        const Vector mark = reinterpret_cast<Vector>(__builtin_convertvector(markBytes, Units));
        Vector depth = Isa::rawDepthYUV(word) & kLowHalf;
        Vector newMark{}, changed{};
        if constexpr (kHoles) {
            Depths lastDepths;
            std::memcpy(&lastDepths, last, sizeof lastDepths);
            const Vector lastDepth =
                reinterpret_cast<Vector>(__builtin_convertvector(lastDepths, Units));
            const Vector age = mark & kAgeMask;
            const Vector hole = depth == 0;
            const Vector fill = hole & (age < holes);
            const Vector kept = hole & lastDepth;
            const Vector older = age != static_cast<Lane>(kAgeMask);
            lastDepths = __builtin_convertvector(reinterpret_cast<Units>(depth | kept), Depths);
            std::memcpy(last, &lastDepths, sizeof lastDepths);
            newMark = hole & (age - older);
            depth |= fill & lastDepth;
            changed = fill;
        }
        if constexpr (kHysteresis) {
            const Vector was = (mark & static_cast<Lane>(kWasInBand)) != 0;
            const Vector key = depth ^ kKeyOffset;
            Vector labelled{};
            if constexpr (kLabels)
                labelled = (word & kLabelBits) != 0;
            const Vector inner = inBand(key, labelled, innerLo, innerHi);
            const Vector outer = inBand(key, labelled, outerLo, outerHi);
            const Vector now = inner | (was & outer);
            const Vector shut = outer & ~now;
            newMark |= now & static_cast<Lane>(kWasInBand);
            depth = shut ? beyond : depth;
            changed |= shut;
        }
        const Vector rewritten = (word & ~kLowHalf) | Isa::rawDepthYUV(depth);
        word = changed ? rewritten : word;
        std::memcpy(pixels, &word, sizeof word);
        markBytes = __builtin_convertvector(reinterpret_cast<Units>(newMark), Marks);
        std::memcpy(marks, &markBytes, sizeof markBytes);
    }

    KELVANE_INLINE void sweep(const SteadyPass& pass) const
    {
        size_t i = 0;
        for (; i + kLanes <= pass.count; i += kLanes)
            step(pass.pixels + i * kPixelBytes, pass.last + i, pass.marks + i);
        if (i == pass.count)
            return;
        // The last pixels through a vector's worth of room of their own.
        const size_t rest = pass.count - i;
        uint8_t pixels[Isa::kVectorBytes] = {};
        uint16_t last[kLanes] = {};
        uint8_t marks[kLanes] = {};
        std::memcpy(pixels, pass.pixels + i * kPixelBytes, rest * kPixelBytes);
        std::memcpy(last, pass.last + i, rest * sizeof *last);
        std::memcpy(marks, pass.marks + i, rest);
        step(pixels, last, marks);
        std::memcpy(pass.pixels + i * kPixelBytes, pixels, rest * kPixelBytes);
        std::memcpy(pass.last + i, last, rest * sizeof *last);
        std::memcpy(pass.marks + i, marks, rest);
    }
};

template <size_t kPixelBytes, bool kLabels, SteadyRules kRules>
KELVANE_TARGET_ATTRIBUTES void steadyKernel(const SteadyPass& pass)
{
    const Steadier<KELVANE_TARGET_POLICY, kPixelBytes, kLabels, kRules> steadier(pass);
    steadier.sweep(pass);
}

template <size_t kPixelBytes, bool kLabels>
constexpr std::array<SteadyKernel, kSteadyRules> steadyRulesOf()
{
    return {&steadyKernel<kPixelBytes, kLabels, SteadyRules::kHoles>,
            &steadyKernel<kPixelBytes, kLabels, SteadyRules::kHysteresis>,
            &steadyKernel<kPixelBytes, kLabels, SteadyRules::kBoth>};
}

}  // namespace

// In the order of SteadyForm.
const SteadyKernelTable& steadyKernels()
{
    static constexpr SteadyKernelTable table{steadyRulesOf<RGBA::kBytes, false>(),
                                             steadyRulesOf<RGBA::kBytes, true>(),
                                             steadyRulesOf<YUV::kBytes, false>()};
    return table;
}

}  // namespace KELVANE_TARGET
}  // namespace depthmask
