// The object's four switches as the passes combine them.
#ifndef KELVANE_CORE_SWITCHES_H
#define KELVANE_CORE_SWITCHES_H


namespace depthmask {

constexpr unsigned kWhitening = 1, kTrim = 2, kInvert = 4, kUserColoring = 8;
constexpr unsigned kSwitchCombinations = 16;

// The switches that a pass of a format obeys. Inverted and whitened, the
// image shows the pixels out of the band alone, whatever the box says, so
// such a pass goes without it.
constexpr unsigned passSwitches(unsigned switches, unsigned formatSwitches)
{
    const unsigned s = switches & formatSwitches;
    return (s & kInvert) && (s & kWhitening) ? s & ~kTrim : s;
}

// Keeping labelled pixels, each row has an upper end of its own for them.
template <unsigned kSwitches>
constexpr bool kOwnLabelledEnds = (kSwitches & kUserColoring) && !(kSwitches & kInvert);

// Whether the plan finds the columns whose ranges lie within a row's, which
// a pass masks by their own ends alone: with labels, where that saves the
// choice of an end by the label; without them it saves too little to pay
// for the search.
constexpr bool masksColumnsAlone(unsigned switches)
{
    return (switches & kUserColoring) != 0;
}

// Whether a pass tests the band in the shifted form. Inverting with labels,
// a pixel out of the band is one that lies too near, or one without a label
// that lies too far, and the form would not save an operation.
template <typename Format>
constexpr bool testsShiftedBand(unsigned switches)
{
    return Format::kShiftedBand && !((switches & kInvert) && (switches & kUserColoring));
}
template <typename Format, unsigned kSwitches>
constexpr bool kShifted = testsShiftedBand<Format>(kSwitches);

}  // namespace depthmask

#endif
