// The kernels that count and sum the pixels that pass, for one instruction
// set: included by kernels-inl.h, whose lanes and tests they share. They
// read the frame before the masking pass rewrites it and decide each pixel
// as a whitening pass that does not invert: its outcome is all-ones exactly
// where a pixel passes, whatever the pass that follows writes.
namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// A row's lanes hold the sums of at most this many vectors before they are
// added up: then a lane's running sum of depths, at most n (n + 1) / 2 x
// 65535, stays below 2^32, a running count below 2^16, and the vector
// numbers that find the first and last pixel fit 16-bit lanes.
constexpr size_t kTallyVectors = 256;

// What the rows add up to. Columns count from 0 at the start of the row.
struct RowTotals {
    uint64_t count = 0, columns = 0, depths = 0, columnDepths = 0;
    uint32_t first = UINT32_MAX, last = 0;
    uint32_t nearest = 0;  // the smallest depth above 0; 0 for none
};

// In the 16-bit lanes of the nearest depth, depth + kNearKey wraps 0 to the
// largest key and 1..65535 onto the ones below it, in order, so that one
// signed minimum finds the smallest depth above 0.
constexpr int16_t kNearKey = 0x7FFF;

// The sums of the passing pixels of up to kTallyVectors vectors of a row,
// lane by lane. Column weights come from running sums: after n vectors,
// the running sum of a lane's depths is the sum over vectors j of
// (n - j) x depth_j, so the sum of j x depth_j is n x sum - running.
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
    // RGBA: the vector number j + 1 in the upper half of each lane and
    // kTallyVectors - j in the lower, so that one maximum of 16-bit lanes
    // finds the last and the first vector where the lane passed.
    static constexpr uint32_t kFirstOrder = (1u << 16) | kTallyVectors;
    static constexpr uint32_t kOrderStep = (1u << 16) - 1;

    Vector counts{}, runningCounts{};
    Words depths[2]{}, running[2]{};
    Words order = kFirstOrder - Words{};
    Halves places{};                      // RGBA: the maxima of `order`
    Vector after = 1 - Vector{}, before = static_cast<int16_t>(kTallyVectors) - Vector{};
    Vector last{}, first{};               // YUV: the maxima of `after` and `before`
    Halves nearest = kNearKey - Halves{};

    KELVANE_INLINE void add(const Vector& word, const Vector& keep)
    {
        counts -= keep;
        runningCounts += counts;
        Halves key;
        if constexpr (kWordLanes) {
            const Words d = reinterpret_cast<Words>(RGBA::depth<Isa>(word)) &
                            reinterpret_cast<Words>(keep);
            depths[0] += d;
            running[0] += depths[0];
            places = vectorMax(places, reinterpret_cast<Halves>(reinterpret_cast<Words>(keep) & order));
            order += kOrderStep;
            key = reinterpret_cast<Halves>(d);
        } else {
            const Units d = reinterpret_cast<Units>(Isa::rawDepthYUV(word)) &
                            reinterpret_cast<Units>(keep);
            const Words pairs = reinterpret_cast<Words>(d);
            depths[0] += pairs & 0xFFFF;
            depths[1] += pairs >> 16;
            running[0] += depths[0];
            running[1] += depths[1];
            last = vectorMax(last, keep & after);
            first = vectorMax(first, keep & before);
            after += 1;
            before -= 1;
            key = reinterpret_cast<Halves>(d);
        }
        nearest = vectorMin(nearest, wrappingAdd16(key, kNearKey - Halves{}));
    }

    static KELVANE_INLINE Halves wrappingAdd16(const Halves& a, const Halves& b)
    {
        return reinterpret_cast<Halves>(reinterpret_cast<Units>(a) + reinterpret_cast<Units>(b));
    }

    // Adds the lanes of `vectors` vectors, the first of them the row's
    // vector `firstVector`, to the row's totals.
    KELVANE_INLINE void addTo(RowTotals& row, size_t firstVector, size_t vectors) const
    {
        uint32_t countLanes[kLanes], runningCountLanes[kLanes];
        uint16_t halves[2 * kLanes];
        uint32_t depthLanes[2][kLanes / (kWordLanes ? 1 : 2)];
        uint32_t runningLanes[2][kLanes / (kWordLanes ? 1 : 2)];
        int16_t nearLanes[2 * kLanes / (kWordLanes ? 1 : 2)];
        lanesOf(counts, countLanes);
        lanesOf(runningCounts, runningCountLanes);
        std::memcpy(depthLanes, depths, sizeof depthLanes);
        std::memcpy(runningLanes, running, sizeof runningLanes);
        std::memcpy(nearLanes, &nearest, sizeof nearLanes);
        if constexpr (kWordLanes) {
            std::memcpy(halves, &places, sizeof places);
        } else {
            std::memcpy(halves, &first, sizeof first);
            std::memcpy(halves + kLanes, &last, sizeof last);
        }
        const uint64_t n = vectors;
        for (size_t l = 0; l < kLanes; ++l) {
            const uint64_t c = countLanes[l];
            if (c == 0)
                continue;
            const uint64_t column = firstVector * kLanes + l;
            const size_t word = kWordLanes ? l : l / 2, half = kWordLanes ? 0 : l % 2;
            const uint64_t s = depthLanes[half][word], t = runningLanes[half][word];
            row.count += c;
            row.columns += c * column + kLanes * (n * c - runningCountLanes[l]);
            row.depths += s;
            row.columnDepths += s * column + kLanes * (n * s - t);
            const uint32_t fromFirst = kWordLanes ? halves[2 * l] : halves[l];
            const uint32_t toLast = kWordLanes ? halves[2 * l + 1] : halves[kLanes + l];
            row.first = std::min<uint32_t>(
                row.first, static_cast<uint32_t>(column + (kTallyVectors - fromFirst) * kLanes));
            row.last = std::max<uint32_t>(row.last,
                                          static_cast<uint32_t>(column + (toLast - 1) * kLanes));
            const int16_t key = nearLanes[kWordLanes ? 2 * l : l];
            if (key != kNearKey) {
                const uint32_t depth = static_cast<uint16_t>(key - kNearKey);
                row.nearest = row.nearest == 0 ? depth : std::min(row.nearest, depth);
            }
        }
    }

    template <typename V>
    static KELVANE_INLINE void lanesOf(const V& v, uint32_t (&out)[kLanes])
    {
        using Lane = std::decay_t<decltype(v[0])>;
        Lane lanes[kLanes];
        std::memcpy(lanes, &v, sizeof lanes);
        for (size_t l = 0; l < kLanes; ++l)
            out[l] = static_cast<std::make_unsigned_t<Lane>>(lanes[l]);
    }
};

// Calls `visit(row, pixels, lanes, columnLo, columnHi)` for every row that
// may hold a passing pixel, with the lanes that decide it (no column lanes
// without the box).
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
        for (const RowRun& run : pass.rows->runs) {
            if (run.kind == RowRun::Kind::kCleared)
                continue;
            lanes.setRow(run.bounds);
            for (size_t r = run.first; r < run.first + run.count; ++r) {
                if constexpr (kOwnLabelledEnds<kSwitches>)
                    lanes.setLabelledEnd(pass.rows->hiLabelled[r]);
                visit(r, pass.pixels + r * rowBytes, lanes, columnLo, columnHi);
            }
        }
    } else {
        const RowLanes<Isa, Format> lanes(
            rowBounds<Format>(pass.band, kAllDepths, false, kSwitches & kUserColoring));
        for (size_t r = 0; r < pass.height; ++r)
            visit(r, pass.pixels + r * rowBytes, lanes, static_cast<const Lane*>(nullptr),
                  static_cast<const Lane*>(nullptr));
    }
}

// Calls `each(vector, word, keep)` for the vectors of a row in order, the
// last one cut short (lanes beyond the row neither read nor passing), and
// `end(firstVector, vectors)` after each kTallyVectors of them and the last.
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
    for (size_t from = 0; from < vectors; from += kTallyVectors) {
        const size_t to = std::min(vectors, from + kTallyVectors);
        for (size_t j = from; j < std::min(to, whole); ++j) {
            Vector word;
            std::memcpy(&word, pixels + j * Isa::kVectorBytes, sizeof word);
            each(j, word, keepOf(word, j));
        }
        if (to > whole) {
            Vector word{};
            copyPart(reinterpret_cast<uint8_t*>(&word), pixels + whole * Isa::kVectorBytes,
                     part * Format::kBytes);
            Vector lane{};
            for (size_t l = 0; l < kLanes; ++l)
                lane[l] = static_cast<typename Format::Lane>(l);
            const Vector inRow = lane < static_cast<typename Format::Lane>(part);
            each(whole, word, keepOf(word, whole) & inRow);
        }
        end(from, to - from);
    }
}

template <typename Isa, typename Format, unsigned kSwitches>
KELVANE_INLINE void tallyImage(const Pass& pass, Stats& stats)
{
    using Vector = VectorOf<Isa, Format>;
    using Lanes = RowLanes<Isa, Format>;
    using Lane = typename Format::Lane;
    constexpr size_t kLanes = Isa::kVectorBytes / Format::kBytes;
    stats = Stats{};
    stats.pixels = uint64_t{pass.width} * pass.height;
    size_t nearestRow = 0;
    visitRows<Isa, Format, kSwitches>(pass, [&](size_t r, const uint8_t* pixels, const Lanes& lanes,
                                                const Lane* columnLo, const Lane* columnHi)
                                                KELVANE_LAMBDA_INLINE {
        RowTotals row;
        Tally<Isa, Format> tally;
        walkRow<Isa, Format, kSwitches>(
            pixels, pass.width, lanes, columnLo, columnHi,
            [&](size_t, const Vector& word, const Vector& keep)
                KELVANE_LAMBDA_INLINE { tally.add(word, keep); },
            [&](size_t first, size_t vectors) KELVANE_LAMBDA_INLINE {
                tally.addTo(row, first, vectors);
                tally = Tally<Isa, Format>();
            });
        if (row.count == 0)
            return;
        stats.count += row.count;
        stats.columns += row.columns;
        stats.rows += row.count * r;
        stats.depths += row.depths;
        stats.columnDepths += row.columnDepths;
        stats.rowDepths += row.depths * r;
        stats.firstColumn = std::min(stats.firstColumn, row.first);
        stats.lastColumn = std::max(stats.lastColumn, row.last);
        stats.firstRow = std::min(stats.firstRow, static_cast<uint32_t>(r));
        stats.lastRow = static_cast<uint32_t>(r);
        if (row.nearest != 0 && (stats.nearestDepth == 0 || row.nearest < stats.nearestDepth)) {
            stats.nearestDepth = row.nearest;
            nearestRow = r;
        }
    });
    if (stats.nearestDepth == 0)
        return;
    // The nearest pixel's column: the first in its row that passes at that
    // depth.
    stats.nearestRow = static_cast<uint32_t>(nearestRow);
    bool found = false;
    visitRows<Isa, Format, kSwitches>(pass, [&](size_t r, const uint8_t* pixels, const Lanes& lanes,
                                                const Lane* columnLo, const Lane* columnHi)
                                                KELVANE_LAMBDA_INLINE {
        if (r != nearestRow)
            return;
        walkRow<Isa, Format, kSwitches>(
            pixels, pass.width, lanes, columnLo, columnHi,
            [&](size_t vector, const Vector&, const Vector& keep) KELVANE_LAMBDA_INLINE {
                Lane keeps[kLanes];
                std::memcpy(keeps, &keep, sizeof keeps);
                for (size_t l = 0; l < kLanes && !found; ++l) {
                    const uint8_t* pixel = pixels + (vector * kLanes + l) * Format::kBytes;
                    if (keeps[l] != 0 && pixel[0] * 256u + pixel[1] == stats.nearestDepth) {
                        stats.nearestColumn = static_cast<uint32_t>(vector * kLanes + l);
                        found = true;
                    }
                }
            },
            [](size_t, size_t) KELVANE_LAMBDA_INLINE {});
    });
}

template <typename Format, unsigned kRules>
KELVANE_TARGET_ATTRIBUTES void statsKernel(const Pass& pass, Stats& stats)
{
    tallyImage<KELVANE_TARGET_POLICY, Format, passSwitches(kWhitening | kRules, Format::kSwitches)>(
        pass, stats);
}

template <typename Format>
constexpr StatsKernelTable statsTableOf()
{
    return {&statsKernel<Format, 0>, &statsKernel<Format, kTrim>,
            &statsKernel<Format, kUserColoring>, &statsKernel<Format, kTrim | kUserColoring>};
}

}  // namespace

// In the order of LaneForm.
const StatsKernelTables& statsKernels()
{
    static constexpr StatsKernelTables tables{statsTableOf<RGBA>(), statsTableOf<RGBANear>(),
                                              statsTableOf<YUV>(), statsTableOf<YUVNear>(),
                                              statsTableOf<YUVFullRange>()};
    return tables;
}

}  // namespace KELVANE_TARGET
}  // namespace depthmask
