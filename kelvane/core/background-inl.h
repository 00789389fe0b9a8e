// The sweeps of a learned background (see background.h), for one
// instruction set: included by kernels-inl.h. A step takes a vector of
// backgrounds (16-bit depths) and the pixels they belong to: one vector of
// YUV pixels, two of RGBA pixels, whose depths it gathers into 16-bit lanes
// alike.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

template <typename Isa, size_t kPixelBytes, BackgroundRule kRule>
struct BackgroundSweep {
    static constexpr bool kRGBA = kPixelBytes == RGBA::kBytes;
    static constexpr size_t kVectorBytes = Isa::kVectorBytes;
    static constexpr size_t kPixels = kVectorBytes / sizeof(uint16_t);  // in a step
    static constexpr size_t kWords = kPixels * kPixelBytes / kVectorBytes;  // vectors of pixels
    static_assert(kPixels <= kBackgroundBlock);
    using Depths = Vec<uint16_t, kVectorBytes>;
    using Masks = Vec<int16_t, kVectorBytes>;
    using Bytes = Vec<uint8_t, kVectorBytes>;
    using Lane = std::conditional_t<kRGBA, int32_t, int16_t>;
    using Vector = Vec<Lane, kVectorBytes>;

    Depths margin;
    Vector beyond;

    KELVANE_INLINE explicit BackgroundSweep(const BackgroundPass& pass)
    {
        constexpr int32_t kWidestMargin = kMaxDepth;  // no pixel stands further in front
        margin = Depths{} + static_cast<uint16_t>(std::min(pass.margin, kWidestMargin));
        // The bytes of a pixel at `beyond`, high byte first, without a label.
        const uint32_t high = pass.beyond >> 8, low = pass.beyond & 0xFF;
        beyond = Vector{} + static_cast<Lane>(high | low << 8);
    }

    // The depths of a step's pixels: bytes 1 and 0 of each, in order, by a
    // byte shuffle; without one, each vector's depths as the passes decode
    // them, the lower halves of their lanes then taken together.
    template <size_t... kPixel>
    static KELVANE_INLINE Depths depthsOf(const Bytes (&words)[kWords],
                                          std::index_sequence<kPixel...>)
    {
        if constexpr (kRGBA && !Isa::kShufflesBytes) {
            const Depths a = reinterpret_cast<Depths>(
                RGBA::depth<Isa>(reinterpret_cast<Vector>(words[0])));
            const Depths b = reinterpret_cast<Depths>(
                RGBA::depth<Isa>(reinterpret_cast<Vector>(words[1])));
            return __builtin_shufflevector(a, b, static_cast<int>(2 * kPixel)...);
        } else if constexpr (kRGBA) {
            constexpr int kBytes = static_cast<int>(kPixelBytes);
            const Bytes gathered = __builtin_shufflevector(
                words[0], words[1],
                (kPixel % 2 == 0 ? kBytes * static_cast<int>(kPixel / 2) + 1
                                 : kBytes * static_cast<int>(kPixel / 2))...);
            return reinterpret_cast<Depths>(gathered);
        } else {
            return reinterpret_cast<Depths>(Isa::rawDepthYUV(reinterpret_cast<Vector>(words[0])));
        }
    }

    // A 16-bit mask as the lanes of the step's vector kW of pixels (each
    // 16-bit mask twice over in RGBA's 32-bit lanes).
    template <size_t kW, size_t... kLane>
    static KELVANE_INLINE Vector widened(const Masks& m, std::index_sequence<kLane...>)
    {
        if constexpr (kRGBA) {
            constexpr int kFirst = static_cast<int>(kW * kPixels / kWords);
            const Masks doubled =
                __builtin_shufflevector(m, m, (kFirst + static_cast<int>(kLane / 2))...);
            return reinterpret_cast<Vector>(doubled);
        } else {
            return m;
        }
    }

    template <size_t... kW>
    KELVANE_INLINE void step(uint8_t* __restrict pixels, uint16_t* __restrict depths,
                             std::index_sequence<kW...>) const
    {
        Bytes words[kWords];
        (std::memcpy(&words[kW], pixels + kW * kVectorBytes, kVectorBytes), ...);
        Depths background;
        std::memcpy(&background, depths, sizeof background);
        const Depths depth = depthsOf(
            words, std::make_index_sequence<Isa::kShufflesBytes ? kVectorBytes : kPixels>());
        if constexpr (kRule == BackgroundRule::kLearn) {
            const Depths larger = depth > background ? depth : background;
            std::memcpy(depths, &larger, sizeof larger);
        } else {
            // Held in a register: GCC would read the backgrounds from memory
            // again for each use.
            Isa::holdInRegister(background);
            // In front: a depth of 1 up to the background less the margin
            // (none where the background lies within the margin). Less 1, a
            // reading of 0 wraps to the largest depth, so that one unsigned
            // comparison tests both ends.
            const Depths farthest = background > margin ? background - margin : Depths{};
            const Masks out = reinterpret_cast<Masks>((background != 0) &
                                                      (depth - 1 >= farthest));
            const auto lanes = std::make_index_sequence<kVectorBytes / sizeof(Lane) * 2>();
            const auto write = [&](auto w) KELVANE_LAMBDA_INLINE {
                constexpr size_t kWord = decltype(w)::value;
                const Vector word = reinterpret_cast<Vector>(words[kWord]);
                // The mask's lanes are all ones or 0: its sign makes one blend.
                const Vector written = widened<kWord>(out, lanes) < 0 ? beyond : word;
                std::memcpy(pixels + kWord * kVectorBytes, &written, kVectorBytes);
            };
            (write(std::integral_constant<size_t, kW>()), ...);
        }
    }

    KELVANE_INLINE void sweep(const BackgroundPass& pass) const
    {
        uint8_t* const pixels = pass.pixels;
        uint16_t* const depths = pass.depths;
        const size_t count = pass.count;
        const auto words = std::make_index_sequence<kWords>();
        size_t i = 0;
        for (; i + kPixels <= count; i += kPixels)
            step(pixels + i * kPixelBytes, depths + i, words);
        if (i == count)
            return;
        // The last pixels through a copy; the background has room for them.
        const size_t rest = (count - i) * kPixelBytes;
        uint8_t tail[kWords * kVectorBytes] = {};
        std::memcpy(tail, pixels + i * kPixelBytes, rest);
        step(tail, depths + i, words);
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
