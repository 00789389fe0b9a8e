// The kernels that sum spans of a row's pixels (see span_sums.h), for one
// instruction set: included by kernels-inl.h.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// A span's lanes sum at most this many vectors before they are added up,
// so that no lane and no sum of lanes overflows 32 bits: a lane (two YUV
// pixels to a lane) sums at most 2 x 64 x 65535 < 2^23 depths, and its
// running sums (see sumSpan) 2 x 65535 x 64 x 65 / 2 < 2^28.1, of which
// the 8 lanes of the widest vector hold less than 2^32; a lane's place in
// its vector (at most 15) times its running sum stays below 2^26.
constexpr size_t kSpanChunkVectors = 64;

// A vector of pixels as 32-bit lanes of depths: RGBA pixels one to a lane,
// YUV pixels in two parts, the even and the odd ones. Part k's lane l holds
// the pixel l x kParts + k of the vector.
template <typename Isa, typename Format>
struct SpanLanes {
    using Vector = VectorOf<Isa, Format>;
    using Words = LanesLike<uint32_t, Vector>;
    using Columns = LanesLike<int32_t, Vector>;
    static constexpr size_t kPixels = Isa::kVectorBytes / Format::kBytes;
    static constexpr size_t kParts = Format::kBytes == 4 ? 1 : 2;
    static constexpr size_t kWordLanes = Isa::kVectorBytes / sizeof(uint32_t);
    // A depth's key for the nearest: 1..65535 from INT32_MIN on, in order,
    // and 0 wrapped to the largest, so that one signed minimum finds the
    // smallest depth above 0.
    static constexpr uint32_t kNearKey = INT32_MAX;

    static KELVANE_INLINE void depths(const Vector& word, Words (&d)[kParts])
    {
        const Words lanes = reinterpret_cast<Words>(Format::template depth<Isa>(word));
        if constexpr (kParts == 1) {
            d[0] = lanes;
        } else {
            d[0] = lanes & 0xFFFF;
            d[1] = lanes >> 16;
        }
    }
    static KELVANE_INLINE Columns keyOf(const Words& d)
    {
        return reinterpret_cast<Columns>(d + kNearKey);
    }
    // The column of each lane of part k within its vector.
    template <size_t... kLane>
    static KELVANE_INLINE Columns positions(size_t k, std::index_sequence<kLane...>)
    {
        return Columns{static_cast<int32_t>(kLane * kParts + k)...};
    }
    static KELVANE_INLINE Columns positions(size_t k)
    {
        return positions(k, std::make_index_sequence<kWordLanes>());
    }
};

// A vector's lanes folded into its first by `f` (a sum or a minimum),
// halving the lanes each step.
template <size_t kHalf, typename V, typename Fold, size_t... kLane>
KELVANE_INLINE V foldHalves(const V& v, Fold f, std::index_sequence<kLane...> lanes)
{
    constexpr size_t kLanes = sizeof...(kLane);
    const V folded =
        f(v, __builtin_shufflevector(v, v, static_cast<int>((kLane + kHalf) % kLanes)...));
    if constexpr (kHalf == 1)
        return folded;
    else
        return foldHalves<kHalf / 2>(folded, f, lanes);
}
template <typename V, typename Fold>
KELVANE_INLINE auto fold(const V& v, Fold f)
{
    constexpr size_t kLanes = sizeof(V) / sizeof(v[0]);
    return foldHalves<kLanes / 2>(v, f, std::make_index_sequence<kLanes>())[0];
}

// Over the span's vectors, chunk by chunk: each part's lanes of depths,
// `running`, and the sum of the parts' running sums after each vector,
// `summed`. The columns' share follows: over n vectors, the sum of v x d_v
// is n x running - summed, and a lane's place in its vector times its
// running sum adds the rest.
template <typename Isa, typename Format>
KELVANE_INLINE SpanSums sumSpan(const uint8_t* row, size_t width, uint32_t first, uint32_t end)
{
    using L = SpanLanes<Isa, Format>;
    using Vector = typename L::Vector;
    using Words = typename L::Words;
    using Columns = typename L::Columns;
    const auto add = [](const auto& a, const auto& b) KELVANE_LAMBDA_INLINE { return a + b; };
    const auto least = [](const auto& a, const auto& b) KELVANE_LAMBDA_INLINE {
        return vectorMin(a, b);
    };
    Columns position[L::kParts];
    for (size_t k = 0; k < L::kParts; ++k)
        position[k] = L::positions(k);
    const Columns from = static_cast<int32_t>(first) - Columns{};
    const Columns to = static_cast<int32_t>(end) - Columns{};
    // Each lane's smallest key and the first column at it.
    Columns nearest = INT32_MAX - Columns{}, nearestColumn{};
    SpanSums sums;
    const size_t firstVector = first / L::kPixels, endVector = (end + L::kPixels - 1) / L::kPixels;
    const size_t whole = width / L::kPixels;
    for (size_t chunk = firstVector; chunk < endVector; chunk += kSpanChunkVectors) {
        const size_t chunkEnd = std::min(endVector, chunk + kSpanChunkVectors);
        Words running[L::kParts] = {}, summed{};
        for (size_t v = chunk; v < chunkEnd; ++v) {
            Vector word{};
            const uint8_t* at = row + v * Isa::kVectorBytes;
            if (v < whole)
                std::memcpy(&word, at, sizeof word);
            else
                copyPart<Isa::kVectorBytes>(reinterpret_cast<uint8_t*>(&word), at,
                                            (width - v * L::kPixels) * Format::kBytes);
            Words d[L::kParts];
            L::depths(word, d);
            // Only the first and the last vector hold pixels outside.
            const bool edge = v == firstVector || v + 1 == endVector;
            const Columns base = static_cast<int32_t>(v * L::kPixels) - Columns{};
            Words parts{};
            for (size_t k = 0; k < L::kParts; ++k) {
                const Columns column = position[k] + base;
                if (edge)
                    d[k] &= reinterpret_cast<Words>((column >= from) & (column < to));
                running[k] += d[k];
                parts += running[k];
                const Columns key = L::keyOf(d[k]);
                const Columns nearer = key < nearest;
                nearest = nearer ? key : nearest;
                nearestColumn = nearer ? column : nearestColumn;
            }
            summed += parts;
        }
        Words all{}, placed{};
        for (size_t k = 0; k < L::kParts; ++k) {
            all += running[k];
            placed += reinterpret_cast<Words>(position[k]) * running[k];
        }
        const uint64_t vectors = chunkEnd - chunk, chunkFirst = chunk * L::kPixels;
        const uint64_t depths = fold(all, add);
        sums.depths += depths;
        sums.columnDepths += chunkFirst * depths + fold(placed, add) +
                             L::kPixels * (vectors * depths - fold(summed, add));
    }
    const int32_t key = fold(nearest, least);
    if (key != INT32_MAX) {
        const Columns at = nearest == key ? nearestColumn : INT32_MAX - Columns{};
        sums.nearest = static_cast<uint32_t>(key) - L::kNearKey;
        sums.nearestColumn = static_cast<uint32_t>(fold(at, least));
    }
    return sums;
}

template <typename Format>
KELVANE_TARGET_ATTRIBUTES SpanSums spanSumsKernel(const uint8_t* row, size_t width, uint32_t first,
                                                  uint32_t end)
{
    return sumSpan<KELVANE_TARGET_POLICY, Format>(row, width, first, end);
}

// By the size of pixel: the depth decoded as it is read (YUV's other forms
// offset their lanes).
template <>
struct KernelsOf<SpanSumsKernels> {
    template <size_t kForm, size_t>
    static constexpr SpanSumsKernels::Kernel at =
        &spanSumsKernel<std::conditional_t<kForm == 0, RGBA, YUVNear>>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
