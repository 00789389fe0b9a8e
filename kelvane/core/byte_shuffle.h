// How an instruction set with a byte shuffle decodes a pixel (AVX-512 on
// 64-byte vectors, AVX2 on 32-byte ones, NEON on 16-byte ones): one
// shuffle, and one blend to choose between two words by a mask (see
// shifts.h for the policy's shape).
#ifndef KELVANE_CORE_BYTE_SHUFFLE_H
#define KELVANE_CORE_BYTE_SHUFFLE_H

#include <utility>

#include "vectors.h"

namespace depthmask {

// kVex: the kernels are built for AVX or more (three-operand instructions).
template <size_t kBytes, bool kVex = (kBytes > 16)>
struct ByteShuffle {
    static constexpr size_t kVectorBytes = kBytes;
    static constexpr bool kShufflesBytes = true;
    using Bytes = Vec<uint8_t, kBytes>;

    // Byte i of each group of four takes the group's byte `from[i]`.
    template <int k0, int k1, int k2, int k3, typename Vector, size_t... kByte>
    static KELVANE_INLINE Vector shuffleGroups(const Vector& word, std::index_sequence<kByte...>)
    {
        constexpr int from[4] = {k0, k1, k2, k3};
        const Bytes b = reinterpret_cast<Bytes>(word);
        return reinterpret_cast<Vector>(
            __builtin_shufflevector(b, b, static_cast<int>(kByte & ~size_t{3}) + from[kByte & 3]...));
    }
    template <int k0, int k1, int k2, int k3, typename Vector>
    static KELVANE_INLINE Vector shuffleGroups(const Vector& word)
    {
        return shuffleGroups<k0, k1, k2, k3>(word, std::make_index_sequence<kBytes>());
    }

    // The depth in the lower half, the label in both bytes of the upper.
    template <typename Vector>
    static KELVANE_INLINE Vector labelledDepthRGBA(const Vector& word)
    {
        return shuffleGroups<1, 0, 2, 2>(word);
    }
    // The depth in the upper half, bytes 2 and 3 below it.
    template <typename Vector>
    static KELVANE_INLINE Vector upperDepthRGBA(const Vector& word)
    {
        return shuffleGroups<2, 3, 1, 0>(word);
    }
    template <typename Vector>
    static KELVANE_INLINE Vector rawDepthYUV(const Vector& word)
    {
        return shuffleGroups<1, 0, 3, 2>(word);
    }
    // One blend each, where shifts take two operations or more.
    template <typename Vector>
    static KELVANE_INLINE Vector choose(const Vector& mask, const Vector& set, const Vector& clear)
    {
        return mask ? set : clear;
    }
    template <typename Vector>
    static KELVANE_INLINE Vector keepOrOut(const Vector& keep, const Vector& word, const Vector& out)
    {
        return keep ? word : out;
    }
    // Two vectors load and store in one instruction on 64-bit ARM (`ldp`,
    // `stp`), where a pass executes about a dozen a vector: the kernels go
    // in pairs there. GCC forms such pairs of the pixels' loads only now and
    // then, as its unrolled loops address each vector from a register of
    // its own.
#if defined(__aarch64__) && defined(__GNUC__)
    static constexpr bool kPairs = kBytes == 16;
    struct Pair {
        uint8_t bytes[2 * kBytes];
    };
    template <typename Vector>
    static KELVANE_INLINE void loadPair(const uint8_t* at, Vector& a, Vector& b)
    {
        asm("ldp %q0, %q1, [%2]"
            : "=w"(a), "=w"(b)
            : "r"(at), "m"(*reinterpret_cast<const Pair*>(at)));
    }
    template <typename Vector>
    static KELVANE_INLINE void storePair(uint8_t* at, const Vector& a, const Vector& b)
    {
        asm("stp %q1, %q2, [%3]" : "=m"(*reinterpret_cast<Pair*>(at)) : "w"(a), "w"(b), "r"(at));
    }
#else
    static constexpr bool kPairs = false;
    template <typename Vector>
    static void loadPair(const uint8_t*, Vector&, Vector&);
    template <typename Vector>
    static void storePair(uint8_t*, const Vector&, const Vector&);
#endif
    // Whether two vectors have no bit set in both: `ptest` on x86, where
    // the kernels take this policy from SSE4.1 on. In assembly, as the
    // intrinsics are functions built for the instruction set, which the
    // helpers are not until they are inlined into a kernel; elsewhere (and
    // for Clang, which sizes the operand before that) by the lanes.
#if defined(__x86_64__) || defined(__i386__)
    static constexpr bool kTestsBits = true;
#else
    static constexpr bool kTestsBits = false;
#endif
    template <typename Vector>
    static KELVANE_INLINE bool noBitsInCommon(const Vector& a, const Vector& b)
    {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
        bool none;
        // AVX-512 tests 64-byte vectors into a mask register.
        if constexpr (kBytes == 64)
            asm("vptestmq %1, %2, %%k7\n\tkortestb %%k7, %%k7"
                : "=@ccz"(none)
                : "v"(a), "v"(b)
                : "k7");
        else if constexpr (kVex)
            asm("vptest %1, %2" : "=@ccz"(none) : "x"(a), "x"(b));
        else
            asm("ptest %1, %2" : "=@ccz"(none) : "x"(a), "x"(b));
        return none;
#else
        using Quads = LanesLike<uint64_t, Vector>;
        const Quads both = reinterpret_cast<Quads>(a & b);
        uint64_t any = 0;
        for (size_t i = 0; i < kBytes / sizeof(uint64_t); ++i)
            any |= both[i];
        return any == 0;
#endif
    }
    // The top bit of each lane of 32 or 16 bits, lane i in bit i: on x86
    // a mask instruction or two (`movmskps`; `packsswb` and `pmovmskb`;
    // AVX-512's `vpmovd2m`, `vpmovw2m`), in assembly for the reason above;
    // elsewhere the kernels gather the bits themselves.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
    static constexpr bool kLaneSignBits = true;
#else
    static constexpr bool kLaneSignBits = false;
#endif
    template <typename Lane, typename Vector>
    static KELVANE_INLINE uint32_t laneSignBits([[maybe_unused]] const Vector& v)
    {
        static_assert(sizeof(Lane) == 4 || sizeof(Lane) == 2);
        uint32_t bits = 0;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
        constexpr bool kWords = sizeof(Lane) == 4;
        if constexpr (kBytes == 64 && kWords) {
            asm("vpmovd2m %1, %%k7\n\tkmovw %%k7, %0" : "=r"(bits) : "v"(v) : "k7");
        } else if constexpr (kBytes == 64) {
            asm("vpmovw2m %1, %%k7\n\tkmovd %%k7, %0" : "=r"(bits) : "v"(v) : "k7");
        } else if constexpr (kWords && kVex) {
            asm("vmovmskps %1, %0" : "=r"(bits) : "x"(v));
        } else if constexpr (kWords) {
            asm("movmskps %1, %0" : "=r"(bits) : "x"(v));
        } else {
            // Packed to bytes within each 16-byte half, each half's bytes
            // twice over: every other group of eight bits.
            Vector packed = v;
            if constexpr (kVex)
                asm("vpacksswb %0, %0, %0\n\tvpmovmskb %0, %1" : "+x"(packed), "=r"(bits));
            else
                asm("packsswb %0, %0\n\tpmovmskb %0, %1" : "+x"(packed), "=r"(bits));
            constexpr uint32_t kGroup = 0xFF;
            constexpr int kGroupBits = 8;
            bits = (bits & kGroup) | (bits >> kGroupBits & kGroup << kGroupBits);
        }
#endif
        return bits;
    }
    template <typename Lane>
    static constexpr bool kMinMax = true;
    // GCC reads the pixels from memory a second time for the final `and`
    // where it may, and loads are what limits these passes: an empty asm
    // that may change the register keeps it from doing so. (Clang takes the
    // operand's size before the function is inlined into AVX2 code, and
    // refuses it.)
    template <typename Vector>
    static KELVANE_INLINE void holdInRegister([[maybe_unused]] Vector& v)
    {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
        if constexpr (kBytes == 64)
            asm("" : "+v"(v));  // any of AVX-512's 32 registers
        else
            asm("" : "+x"(v));
#endif
    }
    template <typename Vector>
    static KELVANE_INLINE void hideFromCompiler(Vector& v)
    {
        holdInRegister(v);
    }
};

}  // namespace depthmask

#endif
