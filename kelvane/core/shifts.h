// How an instruction set without a byte shuffle decodes a pixel: with
// shifts, which SSE2 and NEON do on whole vectors (the compiler would take
// a shuffle byte by byte).
//
// Each instruction set's kernels take a policy like this one for what
// depends on the instruction set: the width of a vector, decoding the
// big-endian depth, choosing between two words by a mask, and whether two
// vectors load and store at once.
#ifndef KELVANE_CORE_SHIFTS_H
#define KELVANE_CORE_SHIFTS_H

#include "vectors.h"

namespace depthmask {

struct Shifts {
    // Vectors of 16 bytes, which SSE2 and NEON hold in one register: wider
    // ones the compiler would take apart lane by lane.
    static constexpr size_t kVectorBytes = 16;
    static constexpr bool kShufflesBytes = false;  // SSE2 has no byte shuffle
    // The depth in the lower half; the label in the top byte, the byte below
    // it clear. One swap of the bytes of each 16-bit half.
    template <typename V>
    static KELVANE_INLINE V labelledDepthRGBA(const V& word)
    {
        constexpr uint32_t kLabelAndDepth = 0xFF00FFFF;
        const auto w = reinterpret_cast<LanesLike<uint32_t, V>>(rawDepthYUV(word));
        return reinterpret_cast<V>(w & kLabelAndDepth);
    }
    template <typename V>
    static KELVANE_INLINE V upperDepthRGBA(const V& word)
    {
        const auto w = reinterpret_cast<LanesLike<uint32_t, V>>(word);
        return reinterpret_cast<V>(w << 24 | (w & 0xFF00) << 8);
    }
    template <typename V>
    static KELVANE_INLINE V rawDepthYUV(const V& word)
    {
        using U = LanesLike<uint16_t, V>;
        const U w = reinterpret_cast<U>(word);
        return reinterpret_cast<V>(static_cast<U>(w << 8 | w >> 8));
    }
    // SSE2 has no single test of bits (see byte_shuffle.h).
    static constexpr bool kTestsBits = false;
    template <typename Vector>
    static bool noBitsInCommon(const Vector&, const Vector&);
    // The kernels gather the lanes' top bits themselves (see byte_shuffle.h).
    static constexpr bool kLaneSignBits = false;
    template <typename Lane, typename Vector>
    static uint32_t laneSignBits(const Vector&);
    // None loads or stores two vectors at once.
    static constexpr bool kPairs = false;
    template <typename Vector>
    static void loadPair(const uint8_t*, Vector&, Vector&);
    template <typename Vector>
    static void storePair(uint8_t*, const Vector&, const Vector&);
    template <typename Vector>
    static KELVANE_INLINE void holdInRegister(Vector&)
    {
    }
    // Keeps the compiler from reasoning about a value (see the depth in the
    // kernels), on x86-64, whose baseline has SSE2 registers for it.
    template <typename Vector>
    static KELVANE_INLINE void hideFromCompiler([[maybe_unused]] Vector& v)
    {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
        asm("" : "+x"(v));
#endif
    }
    // SSE2 has a minimum and a maximum of 16-bit lanes, none of 32-bit ones.
    template <typename Lane>
    static constexpr bool kMinMax = sizeof(Lane) == 2;
    // `set` where the mask is, `clear` elsewhere, in 32-bit lanes that the
    // kernels hold alike across a run: the difference of the two is made
    // once, so that a choice takes two operations, where and, and-not and
    // or take three and a copy.
    template <typename Vector>
    static KELVANE_INLINE Vector choose(const Vector& mask, const Vector& set, const Vector& clear)
    {
        return wrappingAdd(clear, mask & wrappingSub(set, clear));
    }
    // The word where `keep` is set, `out` elsewhere; the two never overlap.
    template <typename Vector>
    static KELVANE_INLINE Vector keepOrOut(const Vector& keep, const Vector& word, const Vector& out)
    {
        return out | (keep & word);
    }
};

}  // namespace depthmask

#endif
