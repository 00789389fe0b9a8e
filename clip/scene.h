// Deterministic synthetic depth frames, in millimetres: a back wall, a floor,
// two figures (the nearer one a tracked user), zero-depth holes and a shadow
// at the left edge, and sensor noise; the same room through a tilted camera;
// or plain uniform random depths.
#ifndef KELVANE_CLIP_SCENE_H
#define KELVANE_CLIP_SCENE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

struct DepthFrame {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> depth;
    std::vector<uint8_t> label;
};

inline DepthFrame uniformFrame(int width, int height, uint64_t seed)
{
    DepthFrame f{width, height, std::vector<uint16_t>(size_t(width) * height),
                 std::vector<uint8_t>(size_t(width) * height)};
    std::mt19937_64 random(seed);
    for (size_t i = 0; i < f.depth.size(); ++i) {
        f.depth[i] = static_cast<uint16_t>(random());
        f.label[i] = random() % 5 == 0 ? static_cast<uint8_t>(1 + random() % 4) : 0;
    }
    return f;
}

// `t` in 0..1 moves the figures through the room.
inline DepthFrame sceneFrame(int width, int height, double t, uint64_t seed)
{
    constexpr double kWall = 3500, kNearFloor = 800, kShadowShare = 0.04;
    constexpr double kNoise = 0.006;  // relative, as a structured-light sensor
    DepthFrame f{width, height, std::vector<uint16_t>(size_t(width) * height),
                 std::vector<uint8_t>(size_t(width) * height)};
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    constexpr double kTurn = 6.283185307179586;
    // The tracked user walks between 0.8 and 3 m, the other figure the
    // other way between 1.2 and 2.8 m.
    struct Figure {
        double x, depth, halfWidth, label;
    } const figures[] = {
        {0.35 + 0.1 * std::sin(kTurn * t), 800 + 2200 * (0.5 - 0.5 * std::cos(kTurn * t)), 0.07, 1},
        {0.7 - 0.1 * std::cos(kTurn * t), 1200 + 1600 * (0.5 + 0.5 * std::cos(kTurn * t)), 0.06, 0},
    };
    const int horizon = height * 6 / 10;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double x = (c + 0.5) / width, y = (r + 0.5) / height;
            double d = kWall * (1 + 0.05 * (x - 0.5));
            uint8_t label = 0;
            if (r > horizon)
                d = std::min(d, kNearFloor + (kWall - kNearFloor) * double(height - r) / (height - horizon));
            for (const Figure& fig : figures) {
                // A body and a head, seen from the front; the depth falls
                // off a little toward the silhouette.
                const double scale = 1500 / fig.depth;
                const double dx = (x - fig.x) / (fig.halfWidth * scale);
                const double body = 0.35 * scale, head = 0.08 * scale;
                const double top = 0.75 - body, headY = top - head;
                const bool inBody = std::abs(dx) < 1 && y > top && y < 0.75 + 0.2 * scale;
                const bool inHead = std::hypot(dx * 0.9, (y - headY) / head * 0.5) < 0.5;
                if ((inBody || inHead) && fig.depth < d) {
                    d = fig.depth + 60 * dx * dx;
                    label = static_cast<uint8_t>(fig.label);
                }
            }
            d *= 1 + kNoise * noise(random);
            const bool shadow = x < kShadowShare;
            const bool hole = (random() % 997) == 0 || ((c / 7 + r / 5) % 61 == 0 && random() % 3 == 0);
            const size_t i = size_t(r) * width + c;
            f.depth[i] = (shadow || hole) ? 0 : static_cast<uint16_t>(std::lround(std::min(d, 65535.0)));
            f.label[i] = (shadow || hole) ? 0 : label;
        }
    }
    return f;
}

// A room seen by a camera hung `height` mm above its floor and tilted down
// by `tilt` degrees, through the fixed view's angles at the frame's size
// (the axis in the middle): a floor, a back wall 4.5 m away and two
// figures standing on the floor (the nearer one a tracked user), found
// by casting each pixel's ray. `t` in 0..1 moves the figures; `noise` adds
// sensor noise and holes as in sceneFrame.
struct RoomView {
    double tilt = 20, height = 2000;
};

// The fixed view's extents at unit distance, across and up.
constexpr double kRoomExtentAcross = 1.1114666, kRoomExtentUp = 0.8336;

inline DepthFrame roomFrame(int width, int height, RoomView view, double t, uint64_t seed,
                            bool noisy)
{
    constexpr double kWall = 4500, kRadiansPerDegree = 3.14159265358979323846 / 180;
    constexpr double kNoise = 0.004, kTurn = 6.283185307179586;
    DepthFrame f{width, height, std::vector<uint16_t>(size_t(width) * height),
                 std::vector<uint8_t>(size_t(width) * height)};
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double cosine = std::cos(view.tilt * kRadiansPerDegree);
    const double sine = std::sin(view.tilt * kRadiansPerDegree);
    // Room x across, z ahead on the floor; a figure's front is a plane at z.
    struct Figure {
        double x0, x1, z, top;
        uint8_t label;
    } const figures[] = {
        {-700 + 500 * std::sin(kTurn * t), -250 + 500 * std::sin(kTurn * t), 2200, 1750, 1},
        {500 - 300 * std::cos(kTurn * t), 900 - 300 * std::cos(kTurn * t), 3200, 1600, 0},
    };
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // The ray of the pixel per unit of sensor depth, in the room:
            // across, up (from the camera) and ahead.
            const double a = ((c + 1.0) / width - 0.5) * kRoomExtentAcross;
            const double b = (0.5 - (r + 1.0) / height) * kRoomExtentUp;
            const double up = b * cosine - sine, ahead = b * sine + cosine;
            double depth = 0;
            uint8_t label = 0;
            const auto hit = [&](double v, uint8_t l) {
                if (v > 0 && (depth == 0 || v < depth)) {
                    depth = v;
                    label = l;
                }
            };
            if (up < 0)
                hit(-view.height / up, 0);
            if (ahead > 0)
                hit(kWall / ahead, 0);
            for (const Figure& fig : figures) {
                if (ahead <= 0)
                    continue;
                const double v = fig.z / ahead, x = a * v, y = view.height + up * v;
                if (x > fig.x0 && x < fig.x1 && y > 0 && y < fig.top)
                    hit(v, fig.label);
            }
            bool hole = false;
            if (noisy) {
                depth *= 1 + kNoise * noise(random);
                hole = (random() % 997) == 0;
            }
            const size_t i = size_t(r) * width + c;
            f.depth[i] = hole ? 0 : static_cast<uint16_t>(std::lround(std::min(depth, 65535.0)));
            f.label[i] = hole ? 0 : label;
        }
    }
    return f;
}

// A room with furniture in front of its wall (a table, a shelf, the floor),
// all of it between 0.9 and 2.9 m, the wall at 3.4 m; with a figure 80
// pixels wide at 1.3 m whose left edge is at column `figureX` (none where
// it is negative), laid out for 640 x 480 and scaled to the frame's size.
inline DepthFrame furnishedRoom(int width, int height, int figureX)
{
    constexpr int kWidth = 640, kHeight = 480;
    DepthFrame f{width, height, std::vector<uint16_t>(size_t(width) * height),
                 std::vector<uint8_t>(size_t(width) * height)};
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int x = c * kWidth / width, y = r * kHeight / height;
            int d = 3400;  // the wall
            if (y >= 400)
                d = 2900 - (y - 400) * 25;  // the floor, nearer toward the bottom
            if (x >= 100 && x < 300 && y >= 300 && y < 400)
                d = 1800;  // a table
            if (x >= 450 && x < 560 && y >= 100 && y < 400)
                d = 2500;  // a shelf
            if (figureX >= 0 && x >= figureX && x < figureX + 80 && y >= 120 && y < 400)
                d = 1300;  // a figure, standing where the floor lies behind it
            f.depth[size_t(r) * width + c] = static_cast<uint16_t>(d);
        }
    return f;
}

// The frame of a still scene as a depth sensor delivers it, again and again:
// noise whose spread grows with the square of the depth (as structured
// light and time-of-flight sensors show), and short holes, each pixel now
// and then without a reading for a frame or two. Frame `k` of the sequence.
inline DepthFrame noisyFrame(const DepthFrame& still, int k, uint64_t seed)
{
    constexpr double kSpread = 1.5e-6;     // per mm: 1.5 mm at 1 m, 6 mm at 2 m
    constexpr unsigned kHoleOdds = 100;    // a hole begins in 1 frame of 100
    constexpr unsigned kLongHoleOdds = 2;  // and lasts 2 frames in 1 of 2
    constexpr uint64_t kFrameSeeds = 1000003, kNoiseSeeds = 0x9E3779B97F4A7C15;
    // Each frame's holes come from a stream of their own, one draw a pixel,
    // so that frame k can draw frame k - 1's again.
    const auto holesOf = [&](int frame) {
        return std::mt19937_64(seed * kFrameSeeds + static_cast<uint64_t>(frame));
    };
    std::mt19937_64 holes = holesOf(k), holesBefore = holesOf(k - 1);
    std::mt19937_64 random((seed * kFrameSeeds + static_cast<uint64_t>(k)) ^ kNoiseSeeds);
    std::normal_distribution<double> noise(0.0, 1.0);
    DepthFrame f = still;
    for (size_t i = 0; i < f.depth.size(); ++i) {
        // A hole that began in frame k - 1 and lasts two frames goes on.
        const uint64_t draw = holes(), drawBefore = holesBefore();
        const bool hole = draw % kHoleOdds == 0 ||
                          (drawBefore % kHoleOdds == 0 && (drawBefore / kHoleOdds) % kLongHoleOdds == 0);
        const double d = still.depth[i];
        const double noisy = d + kSpread * d * d * noise(random);
        f.depth[i] = (hole || d == 0) ? 0 : static_cast<uint16_t>(std::lround(std::clamp(noisy, 1.0, 65535.0)));
        if (f.depth[i] == 0)
            f.label[i] = 0;
    }
    return f;
}

// The frame as kelvane reads it: RGBA (depth high, depth low, label, 255)
// or YUV (depth high, depth low).
inline std::vector<uint8_t> encode(const DepthFrame& f, size_t pixelSize)
{
    std::vector<uint8_t> bytes(f.depth.size() * pixelSize);
    for (size_t i = 0; i < f.depth.size(); ++i) {
        uint8_t* p = bytes.data() + i * pixelSize;
        p[0] = static_cast<uint8_t>(f.depth[i] >> 8);
        p[1] = static_cast<uint8_t>(f.depth[i]);
        if (pixelSize == 4) {
            p[2] = f.label[i];
            p[3] = 255;
        }
    }
    return bytes;
}

#endif
