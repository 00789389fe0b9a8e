// kvclip: the bundled depth clip and the demo's pictures.
//
//   kvclip make <folder> <frames> <width> <height>
//       writes <folder>/depth-0.png ... as 8-bit RGBA PNGs in kelvane's
//       pixel format (depth high byte, depth low byte, user label, 255)
//   kvclip room <folder> <frames> <width> <height> <tilt> <camera height>
//       writes <folder>/room-0.png ...: the room seen from <camera height>
//       mm up through a camera tilted down by <tilt> degrees
//   kvclip noisy <folder> <frames> <width> <height>
//       writes <folder>/noisy-0.png ...: one still scene through a noisy
//       sensor, frame after frame (noise and short holes)
//   kvclip furnished <folder> <empty frames> <frames> <width> <height>
//       writes <folder>/furnished-0.png ...: a room with furniture through
//       a noisy sensor, empty for the first frames, then a figure walks in
//   kvclip real <folder> <width> <height> <frame.be16> ...
//       writes <folder>/real-0.png ...: frames of a real sensor (16-bit
//       depths, high byte first, row by row, as tests/data/real-depth
//       holds them)
//   kvclip check <input.png> <output.png> <lo> <hi> <whitening> <trim>
//                <invert> <usercoloring> <x_min> <x_max> <y_min> <y_max> [<tilt>]
//       masks the input with the core and compares it with the output
//   kvclip kept <output.png>
//       prints the share of pixels that were not cleared
//   kvclip flicker <output.png> ...
//       prints the share of pixels whose outcome (white or not) changes
//       from one picture to the next, over the pictures in order
//   kvclip changes <changes.png> <output.png> <output.png>
//       writes white where the two pictures' outcomes differ, clear elsewhere
//   kvclip boxes <boxed.png> <output.png> [<id> <col0> <row0> <col1> <row1>] ...
//       writes the output as a person sees it (see sheet), with each
//       region's box drawn in the colour of its id
//   kvclip sheet <sheet.png> <columns> <scale> <image.png> ...
//       lays the images out in a grid, shrunk by <scale>, depth shown as
//       grey (near is bright), white and clear as they are; an image named
//       with a leading '=' (a picture of boxes) is shown as it is
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "depthmask.h"
#include "scene.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool writePng(const std::string& path, const Picture& p)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < p.height; ++r)
        png_write_row(png, p.rgba.data() + size_t(r) * p.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool readPng(const std::string& path, Picture& p)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) != 0;
}

// The frames of a clip, frame(i) for i in 0 .. frames - 1.
template <typename Frame>
int make(const std::string& folder, const char* name, int frames, int width, int height,
         Frame frame)
{
    for (int i = 0; i < frames; ++i) {
        const Picture p{width, height, encode(frame(i), 4)};
        const std::string path = folder + "/" + name + "-" + std::to_string(i) + ".png";
        if (!writePng(path, p)) {
            std::fprintf(stderr, "kvclip: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("kvclip: %d frames of %d x %d in %s\n", frames, width, height, folder.c_str());
    return 0;
}

int check(int argc, char** argv)
{
    Picture in, out;
    if (!readPng(argv[0], in) || !readPng(argv[1], out)) {
        std::fprintf(stderr, "kvclip: cannot read %s or %s\n", argv[0], argv[1]);
        return 1;
    }
    const auto f = [&](int i) { return std::strtof(argv[2 + i], nullptr); };
    depthmask::Params params{f(0), f(1), f(2) >= 0.5f, f(3) >= 0.5f, f(4) >= 0.5f,
                             f(5) >= 0.5f, f(6), f(7), f(8), f(9), {}};
    constexpr int kWithTilt = 13;  // the pictures, ten numbers and the tilt
    if (argc == kWithTilt)
        params.view.tilt = f(10);
    depthmask::DepthMask().processRGBA(in.rgba.data(), in.width, in.height, params);
    if (in.width != out.width || in.height != out.height) {
        std::printf("kvclip: sizes differ\n");
        return 1;
    }
    size_t differ = 0;
    for (size_t i = 0; i < in.rgba.size(); ++i)
        differ += in.rgba[i] != out.rgba[i];
    std::printf("kvclip: %zu of %zu bytes differ from the core's result\n", differ, in.rgba.size());
    return differ ? 1 : 0;
}

int kept(const char* path)
{
    Picture p;
    if (!readPng(path, p))
        return 1;
    size_t count = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        count += p.rgba[i] || p.rgba[i + 1] || p.rgba[i + 2] || p.rgba[i + 3];
    std::printf("%.1f %%\n", 100.0 * count / (p.rgba.size() / 4));
    return 0;
}

bool isWhite(const Picture& p, size_t pixel)
{
    const uint8_t* px = p.rgba.data() + 4 * pixel;
    return px[0] == 255 && px[1] == 255 && px[2] == 255 && px[3] == 255;
}

int flicker(int count, char** paths)
{
    Picture before, now;
    if (!readPng(paths[0], before))
        return 1;
    const size_t pixels = before.rgba.size() / 4;
    size_t changed = 0;
    for (int i = 1; i < count; ++i) {
        if (!readPng(paths[i], now) || now.rgba.size() != before.rgba.size())
            return 1;
        for (size_t k = 0; k < pixels; ++k)
            changed += isWhite(before, k) != isWhite(now, k);
        std::swap(before, now);
    }
    std::printf("%.3f %%\n", 100.0 * changed / (pixels * std::max(count - 1, 1)));
    return 0;
}

int changes(const char* path, const char* first, const char* second)
{
    Picture a, b;
    if (!readPng(first, a) || !readPng(second, b) || a.rgba.size() != b.rgba.size())
        return 1;
    Picture out{a.width, a.height, std::vector<uint8_t>(a.rgba.size(), 0)};
    for (size_t k = 0; k < a.rgba.size() / 4; ++k)
        if (isWhite(a, k) != isWhite(b, k))
            std::memset(out.rgba.data() + 4 * k, 255, 4);
    return writePng(path, out) ? 0 : 1;
}

// Grey for a depth (near is bright), so that a person can read it.
void viewPixel(const uint8_t* px, uint8_t* out)
{
    constexpr int kFarthestShown = 4000;
    const bool white = px[0] == 255 && px[1] == 255 && px[2] == 255 && px[3] == 255;
    const int depth = px[0] << 8 | px[1];
    uint8_t grey = 0;
    if (white)
        grey = 255;
    else if (depth > 0)
        grey = uint8_t(40 + 200 * std::max(0, kFarthestShown - depth) / kFarthestShown);
    out[0] = out[1] = out[2] = grey;
    // A tracked user shows a little warmer.
    if (!white && px[2] != 0 && depth > 0)
        out[0] = uint8_t(std::min(255, grey + 50));
    out[3] = 255;
}

// The colour of a region's id: a few that tell apart at a glance, again
// and again.
void idColour(int id, uint8_t* out)
{
    static const uint8_t kColours[][3] = {{230, 60, 50},  {60, 170, 75},  {255, 200, 40},
                                          {70, 110, 230}, {245, 130, 50}, {150, 60, 180},
                                          {70, 220, 220}, {240, 50, 230}};
    const uint8_t* c = kColours[size_t(std::max(id, 1) - 1) % std::size(kColours)];
    std::copy(c, c + 3, out);
    out[3] = 255;
}

int boxes(const char* path, const char* output, int count, char** numbers)
{
    constexpr int kBoxNumbers = 5, kLine = 8;  // wide enough to outlast the sheet's shrinking
    Picture in;
    if (!readPng(output, in) || count % kBoxNumbers != 0)
        return 1;
    Picture out{in.width, in.height, std::vector<uint8_t>(in.rgba.size())};
    for (size_t k = 0; k < in.rgba.size() / 4; ++k)
        viewPixel(in.rgba.data() + 4 * k, out.rgba.data() + 4 * k);
    for (int b = 0; b < count; b += kBoxNumbers) {
        const int id = std::atoi(numbers[b]);
        const int c0 = std::atoi(numbers[b + 1]), r0 = std::atoi(numbers[b + 2]);
        const int c1 = std::atoi(numbers[b + 3]), r1 = std::atoi(numbers[b + 4]);
        for (int r = std::max(r0, 0); r <= std::min(r1, in.height - 1); ++r)
            for (int c = std::max(c0, 0); c <= std::min(c1, in.width - 1); ++c) {
                const bool edge = r < r0 + kLine || r > r1 - kLine || c < c0 + kLine || c > c1 - kLine;
                if (edge)
                    idColour(id, out.rgba.data() + (size_t(r) * in.width + c) * 4);
            }
    }
    return writePng(path, out) ? 0 : 1;
}

int sheet(const char* path, int columns, int scale, int count, char** images)
{
    std::vector<Picture> cells(count);
    std::vector<bool> asItIs(count);
    for (int i = 0; i < count; ++i) {
        asItIs[i] = images[i][0] == '=';
        const char* name = images[i] + (asItIs[i] ? 1 : 0);
        if (!readPng(name, cells[i])) {
            std::fprintf(stderr, "kvclip: cannot read %s\n", name);
            return 1;
        }
    }
    const int cw = cells[0].width / scale, ch = cells[0].height / scale, gap = 4;
    const int rows = (count + columns - 1) / columns;
    Picture s{columns * cw + (columns + 1) * gap, rows * ch + (rows + 1) * gap, {}};
    s.rgba.assign(size_t(s.width) * s.height * 4, 255);
    for (int i = 0; i < count; ++i) {
        const int x0 = gap + (i % columns) * (cw + gap), y0 = gap + (i / columns) * (ch + gap);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const Picture& c = cells[i];
                const uint8_t* px = c.rgba.data() + (size_t(y * scale) * c.width + x * scale) * 4;
                uint8_t* to = s.rgba.data() + (size_t(y0 + y) * s.width + x0 + x) * 4;
                if (asItIs[i])
                    std::copy(px, px + 4, to);
                else
                    viewPixel(px, to);
            }
    }
    return writePng(path, s) ? 0 : 1;
}

}  // namespace

// A real sensor's frame of 16-bit depths, high byte first.
DepthFrame readDepths(const char* path, int width, int height)
{
    DepthFrame f;
    f.width = width;
    f.height = height;
    f.depth.assign(size_t(width) * height, 0);
    f.label.assign(f.depth.size(), 0);
    std::vector<uint8_t> bytes(f.depth.size() * 2);
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        std::fprintf(stderr, "kvclip: cannot read %s whole\n", path);
    if (in != nullptr)
        std::fclose(in);
    for (size_t i = 0; i < f.depth.size(); ++i)
        f.depth[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return f;
}

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const auto number = [&](int i) { return std::atoi(argv[i]); };
    if (command == "make" && argc == 6) {
        const int frames = number(3), width = number(4), height = number(5);
        return make(argv[2], "depth", frames, width, height, [&](int i) {
            return sceneFrame(width, height, double(i) / frames, 1000 + i);
        });
    }
    if (command == "room" && argc == 8) {
        const int frames = number(3), width = number(4), height = number(5);
        const RoomView view{std::atof(argv[6]), std::atof(argv[7])};
        return make(argv[2], "room", frames, width, height, [&](int i) {
            return roomFrame(width, height, view, double(i) / frames, 2000 + i, true);
        });
    }
    if (command == "noisy" && argc == 6) {
        const int frames = number(3), width = number(4), height = number(5);
        const DepthFrame still = sceneFrame(width, height, 0.3, 7);
        return make(argv[2], "noisy", frames, width, height,
                    [&](int i) { return noisyFrame(still, i, 11); });
    }
    if (command == "furnished" && argc == 7) {
        const int empty = number(3), frames = number(4), width = number(5), height = number(6);
        constexpr int kFigureStart = 120, kFigureStep = 12;
        return make(argv[2], "furnished", frames, width, height, [&](int i) {
            const int figureX = i < empty ? -1 : kFigureStart + kFigureStep * (i - empty);
            return noisyFrame(furnishedRoom(width, height, figureX), i, 21);
        });
    }
    if (command == "real" && argc >= 6) {
        const int width = number(3), height = number(4);
        return make(argv[2], "real", argc - 5, width, height,
                    [&](int i) { return readDepths(argv[5 + i], width, height); });
    }
    if (command == "flicker" && argc >= 4)
        return flicker(argc - 2, argv + 2);
    if (command == "changes" && argc == 5)
        return changes(argv[2], argv[3], argv[4]);
    if (command == "check" && (argc == 14 || argc == 15))
        return check(argc - 2, argv + 2);
    if (command == "kept" && argc == 3)
        return kept(argv[2]);
    if (command == "boxes" && argc >= 4)
        return boxes(argv[2], argv[3], argc - 4, argv + 4);
    if (command == "sheet" && argc >= 6)
        return sheet(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc - 5, argv + 5);
    std::fprintf(stderr, "usage: see the top of clip/kvclip.cpp\n");
    return 2;
}
