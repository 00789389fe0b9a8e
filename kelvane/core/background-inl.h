// The sweeps of a learned background (see background.h), for one
// instruction set: included by kernels-inl.h. A vector of pixels goes with
// the backgrounds of its pixels, a 16-bit depth each.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

template <typename Isa, size_t kPixelBytes, BackgroundRule kRule>
struct BackgroundSweep {
    static constexpr bool kRGBA = kPixelBytes == RGBA::kBytes;
    static constexpr size_t kVectorBytes = Isa::kVectorBytes;
    static constexpr size_t kPixels = kVectorBytes / kPixelBytes;
    static_assert(kPixels <= kBackgroundBlock);
    using Lane = std::conditional_t<kRGBA, int32_t, int16_t>;
    using Vector = Vec<Lane, kVectorBytes>;
    // The backgrounds of a vector's pixels, and as the lanes of its depths.
    using Depths = Vec<uint16_t, kPixels * sizeof(uint16_t)>;
    using Lanes = std::conditional_t<kRGBA, Vec<int32_t, kVectorBytes>, Depths>;

    Lanes margin;
    Vector beyond;

    KELVANE_INLINE explicit BackgroundSweep(const BackgroundPass& pass)
    {
        constexpr int32_t kWidestMargin = kMaxDepth;  // no pixel stands further in front
        const int32_t widest = std::min(pass.margin, kWidestMargin);
        margin = Lanes{} + static_cast<std::decay_t<decltype(margin[0])>>(widest);
        // The bytes of a pixel at `beyond`, high byte first, without a label.
        const uint32_t high = pass.beyond >> 8, low = pass.beyond & 0xFF;
        beyond = Vector{} + static_cast<Lane>(high | low << 8);
    }

    static KELVANE_INLINE Lanes depthOf(const Vector& word)
    {
        if constexpr (kRGBA)
            return RGBA::depth<Isa>(word);
        else
            return reinterpret_cast<Depths>(Isa::rawDepthYUV(word));
    }
    static KELVANE_INLINE Lanes widen(const Depths& d)
    {
        if constexpr (kRGBA)
            return __builtin_convertvector(d, Lanes);
        else
            return d;
    }
    // The lower half of each lane: the depths, as they are kept.
    template <size_t... kLane>
    static KELVANE_INLINE Depths narrow(const Lanes& l, std::index_sequence<kLane...>)
    {
        if constexpr (kRGBA) {
            using Halves = LanesLike<uint16_t, Lanes>;
            const Halves h = reinterpret_cast<Halves>(l);
            return __builtin_shufflevector(h, h, static_cast<int>(2 * kLane)...);
        } else {
            return l;
        }
    }

    KELVANE_INLINE void vector(uint8_t* __restrict pixels, uint16_t* __restrict depths) const
    {
        Vector word;
        Depths kept;
        std::memcpy(&word, pixels, sizeof word);
        std::memcpy(&kept, depths, sizeof kept);
        const Lanes depth = depthOf(word), background = widen(kept);
        if constexpr (kRule == BackgroundRule::kLearn) {
            const Lanes larger = depth > background ? depth : background;
            const Depths learned = narrow(larger, std::make_index_sequence<kPixels>());
            std::memcpy(depths, &learned, sizeof learned);
        } else {
            // Not in front: a pixel with a background that reads 0, or lies
            // nearer to it than the margin (RGBA's lanes hold the margin's
            // difference without wrapping; YUV's compare it apart).
            Lanes behind;
            if constexpr (kRGBA)
                behind = depth > background - margin;
            else
                behind = (depth > background) | (background - depth < margin);
            const Vector out =
                reinterpret_cast<Vector>((background != 0) & ((depth == 0) | behind));
            word = out ? beyond : word;
            std::memcpy(pixels, &word, sizeof word);
        }
    }

    KELVANE_INLINE void sweep(const BackgroundPass& pass) const
    {
        uint8_t* const pixels = pass.pixels;
        uint16_t* const depths = pass.depths;
        const size_t count = pass.count;
        size_t i = 0;
        for (; i + kPixels <= count; i += kPixels)
            vector(pixels + i * kPixelBytes, depths + i);
        if (i == count)
            return;
        // The last pixels through a copy; the background has room for them.
        const size_t rest = (count - i) * kPixelBytes;
        uint8_t tail[kVectorBytes] = {};
        std::memcpy(tail, pixels + i * kPixelBytes, rest);
        vector(tail, depths + i);
        std::memcpy(pixels + i * kPixelBytes, tail, rest);
    }
};

template <size_t kPixelBytes, BackgroundRule kRule>
KELVANE_TARGET_ATTRIBUTES void backgroundKernel(const BackgroundPass& pass)
{
    const BackgroundSweep<KELVANE_TARGET_POLICY, kPixelBytes, kRule> sweep(pass);
    sweep.sweep(pass);
}

template <>
struct KernelsOf<BackgroundKernels> {
    template <size_t kForm, size_t kRule>
    static constexpr BackgroundKernels::Kernel at =
        &backgroundKernel<BackgroundForm(kForm) == BackgroundForm::kYUV ? YUV::kBytes
                                                                        : RGBA::kBytes,
                          BackgroundRule(kRule)>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
