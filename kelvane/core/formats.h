// The pixel formats and the lane forms the passes hold them in.
#ifndef KELVANE_CORE_FORMATS_H
#define KELVANE_CORE_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "lane_forms.h"
#include "switches.h"
#include "vectors.h"

namespace depthmask {

// How a lane holds the ends of a range: the depths just outside it, to
// compare strictly with, or the ends themselves. Strict lanes also take the
// test for a depth below the band, one comparison with a lane of its own,
// for inverting with labels.
struct StrictLanes {
    template <typename Vector>
    static KELVANE_INLINE Vector atLeast(const Vector& v, const Vector& lo) { return v > lo; }
    template <typename Vector>
    static KELVANE_INLINE Vector atMost(const Vector& v, const Vector& hi) { return hi > v; }
    static int32_t belowLane(int32_t lo) { return lo + 1; }
    template <typename Vector>
    static KELVANE_INLINE Vector below(const Vector& v, const Vector& lo) { return lo > v; }
};

struct InclusiveLanes {
    template <typename Vector>
    static KELVANE_INLINE Vector atLeast(const Vector& v, const Vector& lo) { return v >= lo; }
    template <typename Vector>
    static KELVANE_INLINE Vector atMost(const Vector& v, const Vector& hi) { return v <= hi; }
};

// The pixel formats. A format says how a pixel's bytes hold the depth and
// the label, which switches apply, and how its lanes hold a range.
struct RGBA : StrictLanes {
    static constexpr LaneForm kForm = LaneForm::kRGBA;
    using Lane = int32_t;
    static constexpr size_t kBytes = 4;
    static constexpr unsigned kSwitches = kWhitening | kTrim | kInvert | kUserColoring;
    static constexpr bool kShiftedBand = true;  // see ShiftedBand

    // Bytes 0 and 1 hold the depth high byte first; byte 2 the label.
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word)
    {
        return Isa::labelledDepthRGBA(word) & 0xFFFF;
    }
    // All-ones where byte 2 is 0, from the same lanes as the depth: one
    // comparison, where its complement would take two.
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector unlabelled(const Vector& word, const Vector& depth)
    {
        return Isa::labelledDepthRGBA(word) == depth;
    }

    // All-ones where byte 2 is 0 and the depth lies beyond the band: where
    // the lanes of the labelled depth lie in farthest + 1..0xFFFF, tested as
    // a shifted range of their own (the moved lane below its limit).
    // `beyond` is the lane that `bounds` gives the band's upper end.
    static Bounds unlabelledBeyond(int32_t beyond)
    {
        const Bounds lanes{beyond - 1, kMaxDepth + 1};
        return {shiftedBand(lanes).offset, shiftedLimit(lanes, kMaxDepth + 1)};
    }
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector unlabelledBeyond(const Vector& word, const Vector& offset,
                                                 const Vector& limit)
    {
        return limit > wrappingAdd(Isa::labelledDepthRGBA(word), offset);
    }

    static Bounds bounds(DepthRange r) { return strictBounds32(r); }
    // The largest lower end of a column that a row's own lower end must
    // reach for the columns' lower ends to go untested (see TrimTables).
    static int32_t columnLoMax(int32_t tablesLoMax) { return tablesLoMax; }
};

// RGBA for a band that ends below 2^15 - 1, without labels: the depth in the
// lanes' upper half.
struct RGBANear : RGBA {
    static constexpr LaneForm kForm = LaneForm::kRGBANear;
    static constexpr unsigned kSwitches = kWhitening | kTrim | kInvert;
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word) { return Isa::upperDepthRGBA(word); }
    static Bounds bounds(DepthRange r) { return nearBounds32(r); }
};

struct YUV : StrictLanes {
    static constexpr LaneForm kForm = LaneForm::kYUV;
    using Lane = int16_t;
    static constexpr size_t kBytes = 2;
    static constexpr unsigned kSwitches = kWhitening | kTrim;
    static constexpr bool kShiftedBand = false;

    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word)
    {
        return Isa::rawDepthYUV(word) ^ static_cast<Lane>(kLaneOffset16);
    }
    static Bounds bounds(DepthRange r) { return strictBounds16(r); }
    static int32_t columnLoMax(int32_t tablesLoMax) { return tablesLoMax; }
};

// YUV for a band that ends below 2^15 - 1: depths as they are.
struct YUVNear : YUV {
    static constexpr LaneForm kForm = LaneForm::kYUVNear;
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word) { return Isa::rawDepthYUV(word); }
    static Bounds bounds(DepthRange r) { return nearBounds16(r); }
};

// YUV for a band that reaches depth 0 or 65535.
struct YUVFullRange : YUV, InclusiveLanes {
    static constexpr LaneForm kForm = LaneForm::kYUVFullRange;
    using InclusiveLanes::atLeast;
    using InclusiveLanes::atMost;
    static Bounds bounds(DepthRange r) { return inclusiveBounds16(r); }
    // Inclusive lanes cannot shut a column by its upper end alone: an empty
    // column's upper end is depth 0.
    static int32_t columnLoMax(int32_t) { return INT32_MAX; }
};

// The formats of the lane forms, in the order of LaneForm.
using LaneFormats = std::tuple<RGBA, RGBANear, YUV, YUVNear, YUVFullRange>;
template <size_t kForm>
using FormatAt = std::tuple_element_t<kForm, LaneFormats>;
static_assert(std::tuple_size_v<LaneFormats> == kLaneFormCount);
static_assert(FormatAt<kLaneFormCount - 1>::kForm == LaneForm::kYUVFullRange);

// A format's lanes in the vectors of an instruction set.
template <typename Isa, typename Format>
using VectorOf = Vec<typename Format::Lane, Isa::kVectorBytes>;

}  // namespace depthmask

#endif
