// The kernels that count and sum the pixels that pass, for one instruction
// set: included by kernels-inl.h, whose lanes and tests they share. They
// read the frame before the masking pass rewrites it and decide each pixel
// as a whitening pass that does not invert: its outcome is all-ones exactly
// where a pixel passes, whatever the pass that follows writes. They find
// the nearest depth and its row; the column is the caller's to find.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// A row's lanes sum at most this many vectors before they are added up, so
// that none overflows: a lane's depths reach at most 2 x 256 x 65535.
constexpr size_t kRowSumVectors = 256;
// The columns' lanes sum the rows of at most one chunk of this many before
// they are added up: a column's depths reach at most 65535 x 65535 < 2^32,
// its count 65535.
constexpr size_t kColumnSumRows = 65535;

// In the 16-bit lanes of the nearest depth, depth + kNearKey wraps 0 to the
// largest key and 1..65535 onto the ones below it, in order, so that one
// signed minimum finds the smallest depth above 0.
constexpr int16_t kNearKey = 0x7FFF;

// The sums of the passing pixels: a row's in registers, lane by lane, for
// the rows' share of the sums and the nearest depth; each column's in
// memory, added to by every row, for the columns' share and the bounds.
template <typename Isa, typename Format>
struct Tally {
    using Vector = VectorOf<Isa, Format>;
    using Words = LanesLike<uint32_t, Vector>;
    using Units = LanesLike<uint16_t, Vector>;
    using Halves = LanesLike<int16_t, Vector>;
    static constexpr size_t kLanes = Isa::kVectorBytes / Format::kBytes;
    // RGBA pixels fill 32-bit lanes; YUV pixels 16-bit ones, whose depths
    // are summed as the even and the odd ones of each 32-bit lane.
    static constexpr bool kWordLanes = Format::kBytes == 4;
    static constexpr size_t kDepthVectors = kWordLanes ? 1 : 2;

    // Counts in unsigned lanes: a YUV column's reaches 65535.
    using Counts = LanesLike<std::make_unsigned_t<typename Format::Lane>, Vector>;
    // The lanes of one vector's columns.
    struct Columns {
        Counts counts;
        Words depths[kDepthVectors];
    };
    static constexpr size_t columnBytes(size_t vectors) { return vectors * sizeof(Columns); }

    Counts counts{};
    Words depths{};
    Halves nearest = kNearKey - Halves{};

    KELVANE_INLINE void add(const Vector& word, const Vector& keep, Columns& columns)
    {
        counts -= reinterpret_cast<Counts>(keep);
        columns.counts -= reinterpret_cast<Counts>(keep);
        Halves key;
        if constexpr (kWordLanes) {
            const Words d = depthOf(word) & reinterpret_cast<Words>(keep);
            depths += d;
            columns.depths[0] += d;
            key = reinterpret_cast<Halves>(d);
        } else {
            const Units d = reinterpret_cast<Units>(Isa::rawDepthYUV(word)) &
                            reinterpret_cast<Units>(keep);
            const Words pairs = reinterpret_cast<Words>(d);
            const Words even = pairs & 0xFFFF, odd = pairs >> 16;
            depths += even + odd;
            columns.depths[0] += even;
            columns.depths[1] += odd;
            key = reinterpret_cast<Halves>(d);
        }
        nearest = vectorMin(nearest, reinterpret_cast<Halves>(reinterpret_cast<Units>(key) +
                                                              static_cast<uint16_t>(kNearKey)));
    }

    // The depth as the pass's own test decodes it, so that the compiler
    // decodes each word once for both.
    static KELVANE_INLINE Words depthOf(const Vector& word)
    {
        if constexpr (Format::kForm == LaneForm::kRGBANear)
            return reinterpret_cast<Words>(Format::template depth<Isa>(word)) >> 16;
        else
            return reinterpret_cast<Words>(Format::template depth<Isa>(word));
    }

    // The row's lanes added up: its count, its depths and its nearest depth
    // above 0 (0 for none); the lanes start again.
    struct Sums {
        uint64_t count, depths;
        uint32_t nearest;
    };
    KELVANE_INLINE Sums take()
    {
        Sums sums{laneSum(counts), 0, 0};
        if (sums.count != 0) {
            sums.depths = laneSum(depths);
            int16_t keys[sizeof(Halves) / sizeof(int16_t)];
            std::memcpy(keys, &nearest, sizeof keys);
            // In RGBA's 32-bit lanes the depth is the lower half.
            constexpr size_t step = kWordLanes ? 2 : 1;
            int16_t least = kNearKey;
            for (size_t i = 0; i < std::size(keys); i += step)
                least = std::min(least, keys[i]);
            if (least != kNearKey)
                sums.nearest = static_cast<uint16_t>(least - kNearKey);
        }
        *this = Tally();
        return sums;
    }

    template <typename V>
    static KELVANE_INLINE uint64_t laneSum(const V& v)
    {
        using Lane = std::decay_t<decltype(v[0])>;
        Lane lanes[sizeof(V) / sizeof(Lane)];
        std::memcpy(lanes, &v, sizeof lanes);
        uint64_t sum = 0;
        for (const Lane lane : lanes)
            sum += static_cast<std::make_unsigned_t<Lane>>(lane);
        return sum;
    }

    // Adds the columns' lanes of a row of `width` pixels to the stats and
    // clears them.
    static void addColumns(Columns* columns, size_t width, Stats& stats)
    {
        const size_t vectors = (width + kLanes - 1) / kLanes;
        for (size_t j = 0; j < vectors; ++j) {
            std::make_unsigned_t<typename Format::Lane> counts[kLanes];
            uint32_t depthLanes[kDepthVectors][kLanes / kDepthVectors];
            std::memcpy(counts, &columns[j].counts, sizeof counts);
            std::memcpy(depthLanes, columns[j].depths, sizeof depthLanes);
            for (size_t l = 0; l < kLanes; ++l) {
                if (counts[l] == 0)
                    continue;
                const uint32_t column = static_cast<uint32_t>(j * kLanes + l);
                const uint64_t depth = depthLanes[l % kDepthVectors][l / kDepthVectors];
                stats.columns += uint64_t{column} * counts[l];
                stats.columnDepths += column * depth;
                stats.firstColumn = std::min(stats.firstColumn, column);
                stats.lastColumn = std::max(stats.lastColumn, column);
            }
        }
        std::memset(static_cast<void*>(columns), 0, columnBytes(vectors));
    }
};

// Calls `visit(row, pixels, lanes, columnLo, columnHi)` for every row of
// the pass's block that may hold a passing pixel, with the lanes that
// decide it (no column lanes without the box).
template <typename Isa, typename Format, unsigned kSwitches, typename Visit>
KELVANE_INLINE void visitRows(const Pass& pass, Visit&& visit)
{
    using Lane = typename Format::Lane;
    const size_t rowBytes = pass.width * Format::kBytes;
    if constexpr (kSwitches & kTrim) {
        const uint8_t* columnBytes = pass.rows->columnBytes.data();
        const auto* columnLo = reinterpret_cast<const Lane*>(columnBytes + pass.rows->columnLo);
        const auto* columnHi = reinterpret_cast<const Lane*>(columnBytes + pass.rows->columnHi);
        RowLanes<Isa, Format> lanes(Format::bounds(pass.band));
        const size_t endRow = pass.rowsEnd();
        const auto [firstRun, endRun] = pass.rows->runsWithin(pass.firstRow, endRow);
        for (const RowRun* at = firstRun; at != endRun; ++at) {
            const RowRun& run = *at;
            if (run.columns.kind == RowColumns::Kind::kCleared)
                continue;
            lanes.setRow(run.bounds);
            const auto [first, end] = run.rowsWithin(pass.firstRow, endRow);
            for (size_t r = first; r < end; ++r) {
                if constexpr (kOwnLabelledEnds<kSwitches>)
                    lanes.setLabelledEnd(pass.rows->hiLabelled[r]);
                visit(r, pass.pixels + r * rowBytes, lanes, columnLo, columnHi);
            }
        }
    } else {
        const RowLanes<Isa, Format> lanes(
            rowBounds<Format>(pass.band, kAllDepths, false, kSwitches & kUserColoring));
        for (size_t r = pass.firstRow; r < pass.rowsEnd(); ++r)
            visit(r, pass.pixels + r * rowBytes, lanes, static_cast<const Lane*>(nullptr),
                  static_cast<const Lane*>(nullptr));
    }
}

constexpr size_t kSkipGroup = 2;  // vectors tested at once for a passing pixel

// Calls `each(vector, word, keep)` for the vectors of a row, in order, that
// hold a passing pixel (most of a scene lies outside the zone: one test
// leaves out a group of kSkipGroup that holds none), the last one cut short
// (lanes beyond the row neither read nor passing), and `end()` after each
// kRowSumVectors of them and the last.
template <typename Isa, typename Format, unsigned kSwitches, typename Each, typename End>
KELVANE_INLINE void walkRow(const uint8_t* pixels, size_t width, const RowLanes<Isa, Format>& lanes,
                            const typename Format::Lane* columnLo,
                            const typename Format::Lane* columnHi, Each&& each, End&& end)
{
    using Vector = VectorOf<Isa, Format>;
    constexpr size_t kLanes = Isa::kVectorBytes / Format::kBytes;
    constexpr ColumnTest columns = (kSwitches & kTrim) ? ColumnTest::kBothEnds : ColumnTest::kNone;
    const auto keepOf = [&](const Vector& word, size_t vector) KELVANE_LAMBDA_INLINE {
        return maskVector<Isa, Format, kSwitches, columns, LowerEnd::kTested>(
            word, lanes, columnLo, columnHi, vector * kLanes);
    };
    const size_t whole = width / kLanes, part = width % kLanes;
    const size_t vectors = whole + (part != 0);
    for (size_t from = 0; from < vectors; from += kRowSumVectors) {
        const size_t to = std::min(vectors, from + kRowSumVectors);
        const auto load = [&](size_t j) KELVANE_LAMBDA_INLINE {
            Vector word;
            std::memcpy(&word, pixels + j * Isa::kVectorBytes, sizeof word);
            return word;
        };
        const size_t last = std::min(to, whole);
        size_t j = from;
        for (; j + kSkipGroup <= last; j += kSkipGroup) {
            const Vector a = load(j), b = load(j + 1);
            const Vector ka = keepOf(a, j), kb = keepOf(b, j + 1);
            if (noneSet<Isa>(ka | kb))
                continue;
            each(j, a, ka);
            each(j + 1, b, kb);
        }
        for (; j < last; ++j) {
            const Vector word = load(j);
            each(j, word, keepOf(word, j));
        }
        if (to > whole) {
            Vector word{};
            copyPart<Isa::kVectorBytes>(reinterpret_cast<uint8_t*>(&word),
                                        pixels + whole * Isa::kVectorBytes, part * Format::kBytes);
            Vector lane{};
            for (size_t l = 0; l < kLanes; ++l)
                lane[l] = static_cast<typename Format::Lane>(l);
            const Vector inRow = lane < static_cast<typename Format::Lane>(part);
            each(whole, word, keepOf(word, whole) & inRow);
        }
        end();
    }
}

// Sums the rows of the pass's block into `stats` and the columns' lanes,
// which the first block clears and the last adds up: a caller that takes
// the image in blocks calls it for each, in order.
template <typename Isa, typename Format, unsigned kSwitches>
KELVANE_INLINE void tallyImage(const Pass& pass, uint8_t* columnBytes, Stats& stats)
{
    using Vector = VectorOf<Isa, Format>;
    using Lanes = RowLanes<Isa, Format>;
    using Lane = typename Format::Lane;
    using RowTally = Tally<Isa, Format>;
    using Columns = typename RowTally::Columns;
    constexpr size_t kLanes = Isa::kVectorBytes / Format::kBytes;
    const size_t misalignment = reinterpret_cast<uintptr_t>(columnBytes) % Isa::kVectorBytes;
    auto* columns = reinterpret_cast<Columns*>(
        columnBytes + (Isa::kVectorBytes - misalignment) % Isa::kVectorBytes);
    if (pass.firstRow == 0) {
        std::memset(static_cast<void*>(columns), 0,
                    RowTally::columnBytes((pass.width + kLanes - 1) / kLanes));
        stats = Stats{};
        stats.pixels = uint64_t{pass.width} * pass.height;
    }
    // The columns hold the rows of one chunk at a time: the block's first
    // row stands for those before it, whose chunk a block that ends on one's
    // end has added up.
    size_t chunk = pass.firstRow / kColumnSumRows;
    visitRows<Isa, Format, kSwitches>(pass, [&](size_t r, const uint8_t* pixels, const Lanes& lanes,
                                                const Lane* columnLo, const Lane* columnHi)
                                                KELVANE_LAMBDA_INLINE {
        if (r / kColumnSumRows != chunk) {
            RowTally::addColumns(columns, pass.width, stats);
            chunk = r / kColumnSumRows;
        }
        RowTally tally;
        uint64_t count = 0, depths = 0;
        uint32_t nearest = 0;
        walkRow<Isa, Format, kSwitches>(
            pixels, pass.width, lanes, columnLo, columnHi,
            [&](size_t vector, const Vector& word, const Vector& keep)
                KELVANE_LAMBDA_INLINE { tally.add(word, keep, columns[vector]); },
            [&]() KELVANE_LAMBDA_INLINE {
                const typename RowTally::Sums part = tally.take();
                count += part.count;
                depths += part.depths;
                if (part.nearest != 0 && (nearest == 0 || part.nearest < nearest))
                    nearest = part.nearest;
            });
        if (count == 0)
            return;
        stats.count += count;
        stats.rows += count * r;
        stats.depths += depths;
        stats.rowDepths += depths * r;
        stats.firstRow = std::min(stats.firstRow, static_cast<uint32_t>(r));
        stats.lastRow = static_cast<uint32_t>(r);
        if (nearest != 0 && (stats.nearestDepth == 0 || nearest < stats.nearestDepth)) {
            stats.nearestDepth = nearest;
            stats.nearestRow = static_cast<uint32_t>(r);
        }
    });
    const size_t end = pass.rowsEnd();
    if (end == pass.height || end % kColumnSumRows == 0)
        RowTally::addColumns(columns, pass.width, stats);
}

// The first byte of each lane: a lane all ones or all zero as one byte.
// (A conversion of the lanes would keep their values, which GCC does a
// lane at a time.)
template <typename Vector, size_t... kLane>
KELVANE_INLINE Vec<int8_t, sizeof...(kLane)> firstBytes(const Vector& v,
                                                        std::index_sequence<kLane...>)
{
    using Bytes = LanesLike<int8_t, Vector>;
    constexpr size_t kStride = sizeof(Vector) / sizeof...(kLane);
    const Bytes bytes = reinterpret_cast<Bytes>(v);
    return __builtin_shufflevector(bytes, bytes, static_cast<int>(kLane * kStride)...);
}

// Eight bytes, each all ones or 0, as eight bits: bit i for byte i (the
// multiplication gathers the lowest bit of each byte into the top byte).
KELVANE_INLINE uint8_t bitsOfBytes(uint64_t bytes)
{
    constexpr uint64_t kLowestBits = 0x0101010101010101, kGather = 0x0102040810204080;
    constexpr unsigned kTopByte = 56;
    return static_cast<uint8_t>(((bytes & kLowestBits) * kGather) >> kTopByte);
}

// Marks the pixels that pass, as the numbers decide them (see
// PassingKernels): a bit a lane, so a vector's marks are half a byte
// where it holds four pixels, else a byte or more.
template <typename Isa, typename Format, unsigned kSwitches>
KELVANE_INLINE void markImage(const Pass& pass, uint8_t* marks)
{
    using Vector = VectorOf<Isa, Format>;
    using Lane = typename Format::Lane;
    constexpr size_t kLanes = Isa::kVectorBytes / Format::kBytes;
    constexpr size_t kByteBits = 8;
    static_assert(kLanes % kByteBits == 0 || kByteBits % kLanes == 0);
    using Bytes = Vec<int8_t, kLanes>;
    const size_t rowBytes = PassingKernels::rowBytes(pass.width);
    const size_t first = std::min(pass.firstRow, pass.rowsEnd());
    std::memset(marks + first * rowBytes, 0, (pass.rowsEnd() - first) * rowBytes);
    visitRows<Isa, Format, kSwitches>(pass, [&](size_t r, const uint8_t* pixels,
                                                const RowLanes<Isa, Format>& lanes,
                                                const Lane* columnLo, const Lane* columnHi)
                                                KELVANE_LAMBDA_INLINE {
        uint8_t* row = marks + r * rowBytes;
        walkRow<Isa, Format, kSwitches>(
            pixels, pass.width, lanes, columnLo, columnHi,
            [&](size_t vector, const Vector&, const Vector& keep) KELVANE_LAMBDA_INLINE {
                const size_t bit = vector * kLanes;
                if constexpr (Isa::kLaneSignBits) {
                    const uint32_t bits = Isa::template laneSignBits<Lane>(keep);
                    if constexpr (kLanes < kByteBits) {
                        row[bit / kByteBits] |= static_cast<uint8_t>(bits << (bit % kByteBits));
                    } else {
                        uint8_t bytes[kLanes / kByteBits];
                        for (size_t i = 0; i < std::size(bytes); ++i)
                            bytes[i] = static_cast<uint8_t>(bits >> (i * kByteBits));
                        std::memcpy(row + bit / kByteBits, bytes, sizeof bytes);
                    }
                } else {
                    const Bytes bytes = firstBytes(keep, std::make_index_sequence<kLanes>());
                    uint64_t words[(kLanes + kByteBits - 1) / kByteBits] = {};
                    std::memcpy(words, &bytes, sizeof bytes);
                    if constexpr (kLanes < kByteBits) {
                        row[bit / kByteBits] |= static_cast<uint8_t>(bitsOfBytes(words[0])
                                                                     << (bit % kByteBits));
                    } else {
                        for (size_t i = 0; i < std::size(words); ++i)
                            row[bit / kByteBits + i] = bitsOfBytes(words[i]);
                    }
                }
            },
            []() KELVANE_LAMBDA_INLINE {});
    });
}

template <typename Format, unsigned kSwitches>
KELVANE_TARGET_ATTRIBUTES void markKernel(const Pass& pass, uint8_t* marks)
{
    markImage<KELVANE_TARGET_POLICY, Format, kSwitches>(pass, marks);
}

template <>
struct KernelsOf<PassingKernels> {
    template <size_t kForm, size_t kRule>
    static constexpr PassingKernels::Kernel at =
        &markKernel<FormatAt<kForm>, statsRules<FormatAt<kForm>>(StatsKernels::switchesOf(kRule))>;
};

// By the switches that the format obeys, so that rules it ignores share a
// kernel.
template <typename Format, unsigned kSwitches>
KELVANE_TARGET_ATTRIBUTES void statsKernel(const Pass& pass, uint8_t* columns, Stats& stats)
{
    tallyImage<KELVANE_TARGET_POLICY, Format, kSwitches>(pass, columns, stats);
}

template <>
struct KernelsOf<StatsKernels> {
    template <size_t kForm, size_t kRule>
    static constexpr StatsKernels::Kernel at =
        &statsKernel<FormatAt<kForm>, statsRules<FormatAt<kForm>>(StatsKernels::switchesOf(kRule))>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask
