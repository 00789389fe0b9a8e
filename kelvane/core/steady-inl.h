// The sweep that keeps a mask steady (see steady.h), for one instruction
// set: included by kernels-inl.h. It runs before the pass, over the frame
// and each pixel's mark and last depth, and rewrites a pixel only where a
// hole is filled (its depth bytes) or the hysteresis shuts it out (all of
// its bytes).
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// The frame goes in blocks of a vector's bytes of pixels (4 vectors of RGBA
// pixels, 2 of YUV ones), whose marks make one vector and whose last depths
// make two, laid out so that each vector of pixels finds its own in every
// lane by a shift: the marks of the block's vector j in byte j of each
// lane, the last depths of RGBA vectors 2k and 2k + 1 in the halves of the
// lanes of vector k.
template <typename Isa, size_t kPixelBytes, bool kLabels, SteadyRules kRules>
struct Steadier {
    static constexpr bool kRGBA = kPixelBytes == 4;
    static constexpr bool kHoles = kRules != SteadyRules::kHysteresis;
    static constexpr bool kHysteresis = kRules != SteadyRules::kHoles;
    static constexpr size_t kVectorBytes = Isa::kVectorBytes;
    static constexpr size_t kBlock = kVectorBytes;  // pixels
    static_assert(kBlock <= kSteadyBlock && kSteadyBlock % kBlock == 0);
    static constexpr size_t kGroup = kPixelBytes;   // vectors of pixels in a block
    static constexpr size_t kLastVectors = 2;  // lo and hi
    static constexpr size_t kGroupsInLast = kGroup / kLastVectors;
    using Lane = std::conditional_t<kRGBA, int32_t, int16_t>;
    using Vector = Vec<Lane, kVectorBytes>;
    using Units = Vec<std::make_unsigned_t<Lane>, kVectorBytes>;
    static constexpr int kLaneBits = 8 * sizeof(Lane);
    static constexpr int kMarkBits = 8, kDepthBits = 16;
    // YUV lanes compare depths offset by 2^15, as the YUV passes do; RGBA
    // lanes compare strictly with the depths just outside a band.
    static constexpr Lane kKeyOffset = kRGBA ? 0 : static_cast<Lane>(kLaneOffset16);
    static constexpr Lane kLabelBits = kRGBA ? 0xFF0000 : 0;
    static constexpr Lane kDepthBytes = kRGBA ? 0xFFFF : -1;

    // RGBA lanes without labels test each band in one comparison, as the
    // passes test theirs (see ShiftedBand); the label rule takes the ends
    // apart, and 16-bit lanes have no value left over for an empty band.
    static constexpr bool kShifted = kRGBA && !kLabels;

    // A pixel that is not in the band becomes `beyond` whole: the pass
    // writes the same bytes for every pixel out of its band, whatever they
    // held, and `beyond` has no label that could let it in. The bands'
    // lanes are their ends, or in the shifted form its offset and the limit
    // a moved lane stays below (last + 1, which cannot overflow).
    Vector holes, innerLo, innerHi, outerLo, outerHi, beyond;

    KELVANE_INLINE explicit Steadier(const SteadyPass& pass)
    {
        const Bounds inner = boundsOf(pass.inner), outer = boundsOf(pass.outer);
        holes = Vector{} + static_cast<Lane>(pass.holes);
        if constexpr (kShifted) {
            const ShiftedBand in = shiftedOrEmpty(inner), out = shiftedOrEmpty(outer);
            innerLo = Vector{} + in.offset;
            innerHi = Vector{} + (in.last + 1);
            outerLo = Vector{} + out.offset;
            outerHi = Vector{} + (out.last + 1);
        } else {
            innerLo = Vector{} + static_cast<Lane>(inner.lo);
            innerHi = Vector{} + static_cast<Lane>(inner.hi);
            outerLo = Vector{} + static_cast<Lane>(outer.lo);
            outerHi = Vector{} + static_cast<Lane>(outer.hi);
        }
        beyond = Vector{} + static_cast<Lane>(pass.beyond);
    }

    // A band without a depth moves every depth (0 .. 65535) above -1.
    static ShiftedBand shiftedOrEmpty(Bounds b)
    {
        constexpr ShiftedBand kEmpty{0, -1};
        return holdsDepth(b) ? shiftedBand(b) : kEmpty;
    }

    static Bounds boundsOf(DepthRange r)
    {
        if constexpr (kRGBA)
            return strictBounds32(r);
        else
            return inclusiveBounds16(r);
    }

    // Whether a key is in the band (RGBA: strict ends) or out of it (YUV:
    // inclusive ends), whichever the lanes say without a complement, which
    // GCC would otherwise build from a minimum and a comparison.
    static constexpr bool kTestsOut = !kRGBA;
    static KELVANE_INLINE Vector bandTest(const Vector& key, const Vector& lo, const Vector& hi,
                                          const Vector& labelled)
    {
        if constexpr (kTestsOut)
            return (lo > key) | (key > hi);
        else if constexpr (kLabels)
            return (key > lo) & ((hi > key) | labelled);
        else
            return (key > lo) & (hi > key);
    }

    // The block's vector j: its word and depth, and the block's marks, to
    // which it adds its own (in byte j of each lane); its last depths, in
    // the lanes' low half, and what it keeps of them. Where every pixel of
    // the block has a reading (kAllRead), none is filled and each keeps its
    // depth, with an age of 0.
    template <size_t kJ, bool kAllRead>
    KELVANE_INLINE void step(Vector& word, const Vector& depth, const Units& marks,
                             const Units& lastDepth, Units& newMarks, Units& newLast) const
    {
        constexpr int kMarkShift = kMarkBits * static_cast<int>(kJ);
        Vector decided = depth;
        if constexpr (kHoles && kAllRead) {
            newLast = reinterpret_cast<Units>(depth);
        } else if constexpr (kHoles) {
            const Vector age = reinterpret_cast<Vector>(marks >> kMarkShift) & kAgeMask;
            const Vector hole = depth == 0;
            const Vector fill = hole & (age < holes);
            const Vector older = age != static_cast<Lane>(kAgeMask);
            newLast = reinterpret_cast<Units>(depth | (hole & reinterpret_cast<Vector>(lastDepth)));
            newMarks |= reinterpret_cast<Units>(hole & (age - older)) << kMarkShift;
            const Vector filled = fill & reinterpret_cast<Vector>(lastDepth);
            decided |= filled;
            word |= Isa::rawDepthYUV(filled);
        }
        if constexpr (kHysteresis) {
            // In the band by its own ends, or by the widened ones where it
            // was in before; a pixel that is not becomes `beyond`.
            constexpr int kToSign = kLaneBits - kMarkBits - kMarkShift;
            const Vector was = reinterpret_cast<Vector>(marks << kToSign) < 0;
            const Vector lo = was ? outerLo : innerLo, hi = was ? outerHi : innerHi;
            // Set where the pixel is in the band by the rules, or where it
            // is out (kTestsOut).
            Vector test;
            if constexpr (kShifted) {
                test = hi > wrappingAdd(decided, lo);
            } else {
                Vector labelled{};
                if constexpr (kLabels)
                    labelled = (word & kLabelBits) != 0;
                test = bandTest(decided ^ kKeyOffset, lo, hi, labelled);
            }
            const auto bit = static_cast<std::make_unsigned_t<Lane>>(unsigned{kWasInBand}
                                                                     << kMarkShift);
            const Units tested = reinterpret_cast<Units>(test);
            newMarks |= (kTestsOut ? ~tested : tested) & bit;
            word = kTestsOut ? (test ? beyond : word) : (test ? word : beyond);
        }
    }

    KELVANE_INLINE void block(uint8_t* pixels, uint16_t* last, uint8_t* marks) const
    {
        block(pixels, last, marks, std::make_index_sequence<kGroup>());
    }

    template <size_t... kJ>
    KELVANE_INLINE void block(uint8_t* pixels, uint16_t* last, uint8_t* marks,
                              std::index_sequence<kJ...>) const
    {
        Units markLanes, newMarks{};
        std::memcpy(&markLanes, marks, sizeof markLanes);
        Units lastLo{}, lastHi{}, newLo{}, newHi{};
        if constexpr (kHoles) {
            std::memcpy(&lastLo, last, sizeof lastLo);
            std::memcpy(&lastHi, last + kBlock / kLastVectors, sizeof lastHi);
        }
        // Unrolled by the index, which keeps the vectors in registers. Filling
        // holes, the whole block is read first, to see whether it has any;
        // otherwise each vector is read as it is swept, which needs fewer.
        Vector words[kGroup], depths[kGroup];
        Vector unread{};
        const auto read = [&](auto j) KELVANE_LAMBDA_INLINE {
            constexpr size_t kJth = decltype(j)::value;
            std::memcpy(&words[kJth], pixels + kJth * kVectorBytes, sizeof words[kJth]);
            depths[kJth] = Isa::rawDepthYUV(words[kJth]) & kDepthBytes;
            if constexpr (kHoles)
                unread |= depths[kJth] == 0;
        };
        if constexpr (kHoles)
            (read(std::integral_constant<size_t, kJ>()), ...);
        const auto each = [&](auto j, auto allRead) KELVANE_LAMBDA_INLINE {
            constexpr size_t kJth = decltype(j)::value;
            if constexpr (!kHoles)
                read(j);
            constexpr bool kInLo = kJth / kGroupsInLast == 0;
            constexpr int kLastShift = kDepthBits * static_cast<int>(kJth % kGroupsInLast);
            const Units lastDepth = (kInLo ? lastLo : lastHi) >> kLastShift & 0xFFFF;
            Units lastOut{};
            step<kJth, decltype(allRead)::value>(words[kJth], depths[kJth], markLanes, lastDepth,
                                                 newMarks, lastOut);
            std::memcpy(pixels + kJth * kVectorBytes, &words[kJth], sizeof words[kJth]);
            (kInLo ? newLo : newHi) |= lastOut << kLastShift;
        };
        // Most blocks have a reading in every pixel: they take the short way.
        // On 32-bit ARM, with its 16 vector registers, GCC works ahead on the
        // long way unless told which is likely, and spills for both (YUV
        // took a third more instructions than without the short way); told
        // so elsewhere, it does worse.
        bool allRead = !kHoles || noneSet<Isa>(unread);
#if defined(__arm__)
        allRead = __builtin_expect(allRead, true);
#endif
        if (allRead)
            (each(std::integral_constant<size_t, kJ>(), std::true_type()), ...);
        else
            (each(std::integral_constant<size_t, kJ>(), std::false_type()), ...);
        std::memcpy(marks, &newMarks, sizeof newMarks);
        if constexpr (kHoles) {
            std::memcpy(last, &newLo, sizeof newLo);
            std::memcpy(last + kBlock / kLastVectors, &newHi, sizeof newHi);
        }
    }

    KELVANE_INLINE void sweep(const SteadyPass& pass) const
    {
        uint8_t* const pixels = pass.pixels;
        uint16_t* const last = pass.last;
        uint8_t* const marks = pass.marks;
        const size_t count = pass.count;
        size_t i = 0;
        for (; i + kBlock <= count; i += kBlock)
            block(pixels + i * kPixelBytes, last + i, marks + i);
        if (i == count)
            return;
        // The last pixels in a block of their own; the marks and depths
        // have room for a whole one.
        const size_t rest = (count - i) * kPixelBytes;
        uint8_t tail[kBlock * kPixelBytes] = {};
        std::memcpy(tail, pixels + i * kPixelBytes, rest);
        block(tail, last + i, marks + i);
        std::memcpy(pixels + i * kPixelBytes, tail, rest);
    }
};

template <size_t kPixelBytes, bool kLabels, SteadyRules kRules>
KELVANE_TARGET_ATTRIBUTES void steadyKernel(const SteadyPass& pass)
{
    const Steadier<KELVANE_TARGET_POLICY, kPixelBytes, kLabels, kRules> steadier(pass);
    steadier.sweep(pass);
}

template <>
struct KernelsOf<SteadyKernels> {
    template <size_t kForm, size_t kRule>
    static constexpr SteadyKernels::Kernel at =
        &steadyKernel<SteadyForm(kForm) == SteadyForm::kYUV ? YUV::kBytes : RGBA::kBytes,
                      SteadyForm(kForm) == SteadyForm::kRGBALabels, SteadyRules(kRule)>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
