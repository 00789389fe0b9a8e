// The box measured through a camera of the user's and a tilted one: what a
// patch sees of a scene at another size, and of a room seen from above.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../clip/scene.h"
#include "depthmask.h"
#include "image.h"
#include "reference.h"

using depthmask::Params;
using depthmask::View;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

// The fixed view's angles across and up, in degrees.
View fixedViewsAngles()
{
    View v;
    v.kind = View::Kind::kAngles;
    v.horizontal = static_cast<float>(2 * std::atan(kRoomExtentAcross / 2) / kRadiansPerDegree);
    v.vertical = static_cast<float>(2 * std::atan(kRoomExtentUp / 2) / kRadiansPerDegree);
    return v;
}

Image imageOf(const DepthFrame& frame)
{
    Image image(frame.width, frame.height, kRGBA);
    for (size_t i = 0; i < frame.depth.size(); ++i)
        image.setDepth(i, frame.depth[i], frame.label[i]);
    return image;
}

// Whitened, so that a kept pixel reads 255.
Params boxParams(float xMin, float xMax, float yMin, float yMax, View view)
{
    Params p;
    p.lo_thresh = 1;
    p.hi_thresh = 65535;
    p.whitening = true;
    p.trim = true;
    p.x_min = xMin;
    p.x_max = xMax;
    p.y_min = yMin;
    p.y_max = yMax;
    p.view = view;
    return p;
}

bool kept(const Image& image, size_t index)
{
    return image.pixels()[index * kRGBA] == 0xFF;
}

}  // namespace

// With a focal length of 2 and the axis at 0, X = (column / 2) x depth and
// Y = -(row / 2) x depth exactly: a bound equal to a pixel's coordinate
// shuts it out, the float next to it inward keeps it.
TEST(Camera, ABoundEqualToACoordinateShutsThePixelOut)
{
    View v;
    v.kind = View::Kind::kIntrinsics;
    v.fx = v.fy = 2;
    constexpr int kDepth = 1000, kColumns = 5, kRows = 3;
    const struct {
        float xMin, xMax, yMin, yMax;
        int firstColumn, lastColumn, lastRow;  // kept, counted from 1
    } cases[] = {
        {1500, kInf, -kInf, kInf, 4, 5, 3},  // column 3 lies at X = 1500
        {std::nextafter(1500.0f, -kInf), kInf, -kInf, kInf, 3, 5, 3},
        {-kInf, 2000, -kInf, kInf, 1, 3, 3},  // column 4 lies at 2000
        {-kInf, std::nextafter(2000.0f, kInf), -kInf, kInf, 1, 4, 3},
        {-kInf, kInf, -1000, kInf, 1, 5, 1},  // row 2 lies at Y = -1000
        {-kInf, kInf, std::nextafter(-1000.0f, -kInf), kInf, 1, 5, 2},
    };
    depthmask::DepthMask core;
    for (const auto& c : cases) {
        Image image(kColumns, kRows, kRGBA);
        for (size_t i = 0; i < size_t(kColumns) * kRows; ++i)
            image.setDepth(i, kDepth);
        image.mask(core, boxParams(c.xMin, c.xMax, c.yMin, c.yMax, v));
        for (int r = 1; r <= kRows; ++r)
            for (int col = 1; col <= kColumns; ++col)
                EXPECT_EQ(kept(image, size_t(r - 1) * kColumns + col - 1),
                          col >= c.firstColumn && col <= c.lastColumn && r <= c.lastRow)
                    << "box " << c.xMin << " " << c.xMax << " " << c.yMin << " " << c.yMax
                    << " at row " << r << " column " << col;
    }
}

// With a focal length of 3, the first column's factor is the double
// nearest 1/3, a hair below it; at depth 3 its exact product lies a hair
// below 1, but the double product is 1 itself. x_max 1 shuts it out, as
// double precision has it (the x87's 64-bit products would keep it).
TEST(Camera, ADoubleProductThatRoundsOntoABoundIsOnIt)
{
    View v;
    v.kind = View::Kind::kIntrinsics;
    v.fx = 3;
    v.fy = 1;
    depthmask::DepthMask core;
    for (const float xMax : {1.0f, std::nextafter(1.0f, kInf)}) {
        Image image(1, 1, kRGBA);
        image.setDepth(0, 3);
        const Params p = boxParams(-kInf, xMax, -kInf, kInf, v);
        Image expected = image;
        reference::mask(expected.pixels(), 1, 1, p, kRGBA);
        image.mask(core, p);
        EXPECT_EQ(kept(image, 0), xMax > 1) << xMax;
        EXPECT_EQ(kept(expected, 0), xMax > 1) << "the reference, at " << xMax;
    }
}

// The same scene at 640 x 480 and at 320 x 240 (each pixel of the small
// frame the depth of the large one's pixel at twice its column and row):
// under the fixed view's angles both keep the same part of it, to the
// pixel; under the fixed view, which does not follow the size, the small
// frame keeps a corner of what it should.
TEST(Camera, AQuarterFrameKeepsWhatTheFullFrameKeepsUnderTheAngles)
{
    const DepthFrame vga = roomFrame(640, 480, RoomView{0, 1200}, 0.3, 7, false);
    DepthFrame qvga{320, 240, std::vector<uint16_t>(320 * 240), std::vector<uint8_t>(320 * 240)};
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 320; ++c) {
            qvga.depth[size_t(r) * 320 + c] = vga.depth[size_t(2 * r + 1) * 640 + 2 * c + 1];
            qvga.label[size_t(r) * 320 + c] = vga.label[size_t(2 * r + 1) * 640 + 2 * c + 1];
        }
    const auto keptOf = [](const DepthFrame& frame, View view) {
        Image image = imageOf(frame);
        depthmask::DepthMask core;
        image.mask(core, boxParams(-900, 700, -800, 600, view));
        return image;
    };
    const Image large = keptOf(vga, fixedViewsAngles());
    const Image small = keptOf(qvga, fixedViewsAngles());
    const Image smallFixed = keptOf(qvga, View{});
    size_t differ = 0, differFixed = 0, keptLeft = 0, keptRight = 0;
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 320; ++c) {
            const bool inLarge = kept(large, size_t(2 * r + 1) * 640 + 2 * c + 1);
            differ += kept(small, size_t(r) * 320 + c) != inLarge;
            differFixed += kept(smallFixed, size_t(r) * 320 + c) != inLarge;
            (c < 160 ? keptLeft : keptRight) += inLarge;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(keptLeft, 5000u);
    EXPECT_GT(keptRight, 5000u);
    EXPECT_GT(differFixed, 5000u);
}

// A room seen from 2 m up through a camera tilted down by 20 degrees: a
// box whose y_min lies 6 cm above the floor, measured with the tilt, cuts
// the floor in every row that shows it and keeps the figures and the wall.
// Measured as the camera's own y (no tilt), the floor's pixels reach higher
// than the figures' feet, so no y_min does both.
TEST(Camera, ATiltedBoxCutsTheFloorAndKeepsTheFigures)
{
    const RoomView room{20, 2000};
    const DepthFrame frame = roomFrame(640, 480, room, 0.3, 7, false);
    View tilted;
    tilted.tilt = static_cast<float>(room.tilt);
    Image image = imageOf(frame);
    depthmask::DepthMask core;
    image.mask(core, boxParams(-1e30f, 1e30f, static_cast<float>(60 - room.height), 1e30f, tilted));
    const double cosine = std::cos(room.tilt * kRadiansPerDegree);
    const double sine = std::sin(room.tilt * kRadiansPerDegree);
    int floorRows = 0;
    double floorHighest = -1e30, figuresLowest = 1e30;
    for (int r = 0; r < 480; ++r) {
        bool floorSeen = false;
        for (int c = 0; c < 640; ++c) {
            const size_t i = size_t(r) * 640 + c;
            const double b = (0.5 - (r + 1.0) / 480) * kRoomExtentUp;
            const double height = room.height + frame.depth[i] * (b * cosine - sine);
            const bool floor = std::abs(height) < 5, figure = frame.label[i] != 0;
            floorSeen = floorSeen || floor;
            if (floor)
                floorHighest = std::max(floorHighest, frame.depth[i] * b);
            if (figure && height < 200)
                figuresLowest = std::min(figuresLowest, frame.depth[i] * b);
            if (floor) {
                ASSERT_FALSE(kept(image, i)) << "floor at row " << r << " column " << c;
            }
            if (height > 100) {
                ASSERT_TRUE(kept(image, i)) << "above the floor at row " << r << " column " << c;
            }
        }
        floorRows += floorSeen;
    }
    EXPECT_GT(floorRows, 100);
    EXPECT_GT(floorHighest, figuresLowest);
}
