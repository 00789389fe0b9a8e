// libFuzzer target: the core against the straightforward reference on an
// image size, format, parameters and pixels taken from the input; every
// byte, number and region must agree, and the buffer is exactly the
// image's size, so that the sanitizers see any byte written outside it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "../core/instruction_set.h"
#include "../core/reference.h"
#include "../core/reference_regions.h"
#include "depthmask.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }

    // Either a raw float (any bit pattern: NaN, infinities, subnormals) or
    // one of the values where the rules turn.
    float number()
    {
        static const float special[] = {0.0f, -0.0f, 0.5f, 10.1f, 3000.0f, 65535.0f, 65536.0f,
                                        -2000.0f, 2000.0f, 1e30f, -1e30f, 2147483648.0f,
                                        -2147483904.0f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN()};
        const uint8_t kind = byte();
        if (kind < 64)
            return special[kind % (sizeof special / sizeof special[0])];
        if (kind < 160) {
            const uint32_t bits = word();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        // A depth-sized number with a fraction.
        return static_cast<float>(static_cast<int32_t>(word() % 140000) - 70000) / 16.0f;
    }

    // The rest of the input, repeated to fill `out`, from `shift` bytes in.
    void fill(std::vector<uint8_t>& out, size_t shift = 0)
    {
        const size_t left = m_size - std::min(m_pos, m_size);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = left ? m_data[m_pos + (i + shift) % left] : 0;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr int kMaxWidth = 700;  // wide enough to cross the view's middle
constexpr int kMaxHeight = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!useInstructionSetFromEnvironment())
        std::exit(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One core across inputs, as one object across frames: its cached
    // tables must follow every change.
    static depthmask::DepthMask core;
    Input in(data, size);
    const int width = static_cast<int>((in.byte() << 8 | in.byte()) % (kMaxWidth + 2)) - 1;
    const int height = static_cast<int>(in.byte() % (kMaxHeight + 2)) - 1;
    const uint8_t form = in.byte();
    const bool rgba = form & 1;
    const uint8_t switches = in.byte();
    depthmask::Params p;
    p.lo_thresh = in.number();
    p.hi_thresh = in.number();
    p.whitening = switches & 1;
    p.trim = switches & 2;
    p.invert = switches & 4;
    p.usercoloring = switches & 8;
    p.x_min = in.number();
    p.x_max = in.number();
    p.y_min = in.number();
    p.y_max = in.number();
    // A camera of every kind, sensible or not, and a tilt, by the switches'
    // high bits.
    using Kind = depthmask::View::Kind;
    const Kind kinds[] = {Kind::kFixed, Kind::kIntrinsics, Kind::kAngles, Kind::kFixed};
    p.view.kind = kinds[(switches >> 4) & 3];
    if (p.view.kind == Kind::kIntrinsics) {
        p.view.fx = in.number();
        p.view.fy = in.number();
        p.view.cx = in.number();
        p.view.cy = in.number();
    } else if (p.view.kind == Kind::kAngles) {
        p.view.horizontal = in.number();
        p.view.vertical = in.number();
    }
    if (switches & 64)
        p.view.tilt = in.number();
    p.stats = form & 2;
    // Steadying: a short sequence of frames of its own, through an object
    // of its own, the frames made of the input shifted and holed.
    const bool steady = form & 4;
    int frames = 1;
    if (steady) {
        p.hysteresis = in.number();
        p.holes = in.number();
        frames = 2 + (form >> 3) % 4;
    }

    // The regions and the speckles, by two bits of their own.
    const bool regions = form & 32, speckles = form & 64;
    if (regions) {
        p.blobs = in.number();
        p.blob_gap = in.number();
        p.blob_min = in.number();
    }
    if (speckles)
        p.speckles = in.number();
    // The background: learned from the first frames of a sequence of their
    // own, then kept in front of by a margin.
    const bool background = form & 128;
    int learnFrames = 0;
    if (background) {
        learnFrames = 1 + in.byte() % 3;
        p.foreground = in.number();
        frames = std::max(frames, learnFrames + 2);
    }

    const size_t pixelSize = rgba ? 4 : 2;
    const size_t bytes = width > 0 && height > 0 ? size_t(width) * height * pixelSize : 0;
    depthmask::DepthMask sequenceCore;
    depthmask::DepthMask& object = steady || background ? sequenceCore : core;
    reference::Memory memory;
    reference::Background learned;
    if (background) {
        object.learn(static_cast<float>(learnFrames));
        learned.learn(learnFrames);
    }
    const int32_t margin = std::max(reference::truncateLimit(p.foreground), 0);
    constexpr size_t kShift = 5, kHoleEvery = 5;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> image(bytes);
        in.fill(image, f * kShift);
        if (f > 0)
            for (size_t i = f % kHoleEvery; i < bytes / pixelSize; i += kHoleEvery)
                image[i * pixelSize] = image[i * pixelSize + 1] = 0;
        std::vector<uint8_t> expected = image;
        reference::Memory* remembered = steady ? &memory : nullptr;
        const reference::Background::Frame seen =
            learned.take(image.data(), width, height, pixelSize, margin);
        const reference::InFront inFront = seen.inFront;
        const reference::Labels labels =
            p.stats || regions || speckles
                ? reference::labels(image.data(), width, height, p, pixelSize, remembered, inFront)
                : reference::Labels{};
        const depthmask::Stats wantStats =
            p.stats ? reference::keptNumbers(labels, p) : depthmask::Stats{};
        const std::vector<depthmask::Stats> wantRegions = reference::regions(labels, p);
        reference::mask(expected.data(), width, height, p, pixelSize, remembered, inFront);
        reference::clearSpeckles(expected.data(), labels, p, pixelSize);
        if (rgba)
            object.processRGBA(image.data(), width, height, p);
        else
            object.processYUV(image.data(), width, height, p);
        for (size_t i = 0; i < bytes; ++i) {
            if (image[i] != expected[i]) {
                std::fprintf(stderr,
                             "mismatch at byte %zu of %d x %d %s, frame %d: core %d, reference %d\n",
                             i, width, height, rgba ? "RGBA" : "YUV", f, image[i], expected[i]);
                std::abort();
            }
        }
        if (p.stats && !(object.stats() == wantStats)) {
            std::fprintf(stderr, "stats of %d x %d %s, frame %d: core %llu pixels of %llu, "
                         "reference %llu\n",
                         width, height, rgba ? "RGBA" : "YUV", f,
                         static_cast<unsigned long long>(object.stats().count),
                         static_cast<unsigned long long>(object.stats().pixels),
                         static_cast<unsigned long long>(wantStats.count));
            std::abort();
        }
        if (object.learned().now != seen.learnedNow ||
            (seen.learnedNow && object.learned().withBackground != seen.withBackground)) {
            std::fprintf(stderr, "learned of %d x %d %s, frame %d\n", width, height,
                         rgba ? "RGBA" : "YUV", f);
            std::abort();
        }
        const std::vector<depthmask::Region>& found = object.regions();
        bool sameRegions = found.size() == wantRegions.size();
        for (size_t k = 0; sameRegions && k < found.size(); ++k)
            sameRegions = found[k].stats == wantRegions[k];
        if (!sameRegions) {
            std::fprintf(stderr, "regions of %d x %d %s, frame %d: core %zu, reference %zu\n",
                         width, height, rgba ? "RGBA" : "YUV", f, found.size(),
                         wantRegions.size());
            std::abort();
        }
    }
    return 0;
}
