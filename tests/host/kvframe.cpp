// [kvframe]: a test-only Gem object for the host tests, never installed.
//
//   [kvframe source] puts an exact frame into the chain on every render:
//       "frame <rgba|yuv|grey|rgb> <width> <height> <byte> ..." sets it
//       (missing bytes are 0); "pattern <format> <width> <height> <seed>"
//       sets one of deterministic pseudo-random bytes; "null" hands on the
//       same sizes with no pixel buffer, as Gem does after a bad frame.
//   [kvframe probe] sends out, for every frame it sees, the list
//       "<format> <width> <height> <byte> ..." (or "... null").
//   [kvframe checksum] sends out "<format> <width> <height> <hi> <lo>",
//       the FNV-1a hash of the bytes in two 16-bit halves (or "... null").
//   "read <format> <width> <height> <file>" sets a source's frame from the
//       file's bytes (the benchmark's frames through Gem).
//   [kvframe touch] flips every byte of the frame it sees, in place: the
//       least a pixel object does to a frame.
//   [kvframe start] and [kvframe stop] time what lies between them in the
//       chain: "report" to the stop sends out "<frames> <fastest> <median>"
//       (microseconds) of the renders since the last report.
#include "Base/GemBase.h"
#include "Gem/Image.h"
#include "Gem/State.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Pairs a message's format name with Gem's code. The table below is read both ways: setFormat goes
// from name to code, formatName from code to name.
struct FormatName {
    const char* name;
    unsigned int format;
};

// No entry may have code 0, because setFormat takes 0 to mean that the name was not found.
const FormatName kFormats[] = {
    {"rgba", GEM_RGBA}, {"yuv", GEM_YUV}, {"grey", GEM_GRAY}, {"rgb", GEM_RGB}};

const char* formatName(unsigned int format)
{
    for (const FormatName& f : kFormats)
        if (f.format == format)
            return f.name;
    return "other";
}

// When the last [kvframe start] saw its frame.
std::chrono::steady_clock::time_point g_started;

// The touch as the benchmark of the core does it: every byte read and
// written once.
__attribute__((noinline)) void touchBytes(unsigned char* bytes, size_t size)
{
    constexpr unsigned char kFlip = 0x5A;
    for (size_t i = 0; i < size; ++i)
        bytes[i] ^= kFlip;
}

}  // namespace

class GEM_EXPORT kvframe : public GemBase
{
    CPPEXTERN_HEADER(kvframe, GemBase);

public:
    explicit kvframe(t_symbol* mode);

protected:
    virtual ~kvframe() = default;
    virtual void render(GemState* state) override;
    virtual void postrender(GemState* state) override;

    bool setFormat(t_symbol* name, int width, int height);
    void frameMess(int argc, t_atom* argv);
    void patternMess(t_symbol* format, t_floatarg width, t_floatarg height, t_floatarg seed);
    void report(const imageStruct& image);

    void readMess(t_symbol* format, t_floatarg width, t_floatarg height, t_symbol* file);
    void reportMess();

    enum Mode { kSource, kProbe, kChecksum, kTouch, kStart, kStop } m_mode;
    std::vector<double> m_times;  // a stop's, in microseconds
    bool m_null = false;
    bool m_ready = false;  // a frame has been set
    // The state gets a pointer to this block, not a copy.
    pixBlock m_pixBlock;
    // Master copy of the frame, kept apart from the image's buffer so that each render can start
    // from the same bytes.
    std::vector<unsigned char> m_bytes;
    // Holds the buffer's address between render and postrender, while image.data may be nulled;
    // null otherwise.
    unsigned char* m_saved = nullptr;
    t_outlet* m_dump = nullptr;

private:
    static void frameMessCallback(void* data, t_symbol*, int argc, t_atom* argv);
    static void patternMessCallback(void* data, t_symbol* format, t_floatarg width,
                                    t_floatarg height, t_floatarg seed);
    static void nullMessCallback(void* data);
    static void readMessCallback(void* data, t_symbol* format, t_floatarg width,
                                 t_floatarg height, t_symbol* file);
    static void reportMessCallback(void* data);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
CPPEXTERN_NEW_WITH_ONE_ARG(kvframe, t_symbol*, A_DEFSYM);
#pragma GCC diagnostic pop

kvframe::kvframe(t_symbol* mode)
    : m_mode(mode == gensym("probe")      ? kProbe
             : mode == gensym("checksum") ? kChecksum
             : mode == gensym("touch")    ? kTouch
             : mode == gensym("start")    ? kStart
             : mode == gensym("stop")     ? kStop
                                          : kSource)
{
    if (m_mode == kProbe || m_mode == kChecksum || m_mode == kStop)
        m_dump = outlet_new(x_obj, 0);
}

// Checks everything before it changes anything, so a refused message leaves the previous frame in
// place. A width or height of 0 is accepted and gives an empty m_bytes.
bool kvframe::setFormat(t_symbol* name, int width, int height)
{
    unsigned int format = 0;
    for (const FormatName& f : kFormats)
        if (std::strcmp(f.name, name->s_name) == 0)
            format = f.format;
    if (format == 0 || width < 0 || height < 0)
        return false;
    imageStruct& image = m_pixBlock.image;
    image.xsize = width;
    image.ysize = height;
    // Has to come before the size is computed, as it sets csize: 3 x 2 in RGBA gives 3 * 2 * 4 =
    // 24 bytes.
    image.setCsizeByFormat(format);
    m_bytes.assign(static_cast<size_t>(width) * height * image.csize, 0);
    image.reallocate();
    m_null = false;
    m_ready = true;
    return true;
}

void kvframe::frameMess(int argc, t_atom* argv)
{
    // The count is tested first, so argv is not read past its end.
    if (argc < 3 || !setFormat(atom_getsymbol(argv), static_cast<int>(atom_getfloat(argv + 1)),
                               static_cast<int>(atom_getfloat(argv + 2))))
        return;
    // Values beyond the image's size are dropped.
    for (int i = 3; i < argc && static_cast<size_t>(i - 3) < m_bytes.size(); ++i)
        m_bytes[i - 3] = static_cast<unsigned char>(atom_getfloat(argv + i));
}

void kvframe::patternMess(t_symbol* format, t_floatarg width, t_floatarg height, t_floatarg seed)
{
    if (!setFormat(format, static_cast<int>(width), static_cast<int>(height)))
        return;
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on every run. Seed 0
    // starts the state at 1, and its first byte is 60.
    uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (unsigned char& b : m_bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits are poorly mixed: the lowest one merely
        // alternates.
        b = static_cast<unsigned char>(state >> 24);
    }
}

void kvframe::readMess(t_symbol* format, t_floatarg width, t_floatarg height, t_symbol* file)
{
    if (!setFormat(format, static_cast<int>(width), static_cast<int>(height)))
        return;
    FILE* f = std::fopen(file->s_name, "rb");
    if (!f) {
        pd_error(x_obj, "[kvframe]: cannot read %s", file->s_name);
        return;
    }
    if (std::fread(m_bytes.data(), 1, m_bytes.size(), f) != m_bytes.size())
        pd_error(x_obj, "[kvframe]: %s is shorter than the frame", file->s_name);
    std::fclose(f);
}

void kvframe::reportMess()
{
    std::vector<double> sorted = m_times;
    std::sort(sorted.begin(), sorted.end());
    t_atom out[3];
    SETFLOAT(&out[0], sorted.size());
    SETFLOAT(&out[1], sorted.empty() ? 0 : sorted.front());
    SETFLOAT(&out[2], sorted.empty() ? 0 : sorted[sorted.size() / 2]);
    outlet_list(m_dump, gensym("list"), 3, out);
    m_times.clear();
}

void kvframe::report(const imageStruct& image)
{
    const bool null = image.data == nullptr;
    const size_t size = null ? 0 : static_cast<size_t>(image.xsize) * image.ysize * image.csize;
    std::vector<t_atom> list(3);
    SETSYMBOL(&list[0], gensym(formatName(image.format)));
    SETFLOAT(&list[1], image.xsize);
    SETFLOAT(&list[2], image.ysize);
    if (null) {
        list.emplace_back();
        SETSYMBOL(&list.back(), gensym("null"));
    } else if (m_mode == kChecksum) {
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ image.data[i]) * 16777619u;
        list.resize(5);
        // A single-precision float holds whole numbers exactly only up to 2^24, so the hash goes
        // out in halves. With no bytes to hash, 2166136261 leaves as 33052 and 40389.
        SETFLOAT(&list[3], hash >> 16);
        SETFLOAT(&list[4], hash & 0xFFFF);
    } else {
        list.resize(3 + size);
        for (size_t i = 0; i < size; ++i)
            SETFLOAT(&list[3 + i], image.data[i]);
    }
    outlet_list(m_dump, gensym("list"), static_cast<int>(list.size()), list.data());
}

void kvframe::render(GemState* state)
{
    if (!state)
        return;
    if (m_mode == kStart) {
        g_started = std::chrono::steady_clock::now();
        return;
    }
    if (m_mode == kStop) {
        const std::chrono::duration<double, std::micro> elapsed =
            std::chrono::steady_clock::now() - g_started;
        m_times.push_back(elapsed.count());
        return;
    }
    if (m_mode == kTouch) {
        pixBlock* pix = nullptr;
        if (state->get(GemState::_PIX, pix) && pix && pix->image.data)
            touchBytes(pix->image.data, static_cast<size_t>(pix->image.xsize) *
                                            pix->image.ysize * pix->image.csize);
        return;
    }
    if (m_mode != kSource) {
        pixBlock* pix = nullptr;
        if (state->get(GemState::_PIX, pix) && pix)
            report(pix->image);
        return;
    }
    imageStruct& image = m_pixBlock.image;
    if (!m_ready)
        return;
    if (!m_bytes.empty() && image.data)
        std::memcpy(image.data, m_bytes.data(), m_bytes.size());
    m_saved = image.data;
    if (m_null)
        image.data = nullptr;
    m_pixBlock.newimage = true;
    state->set(GemState::_PIX, &m_pixBlock);
}

// Undoes render's changes to the block, so that a "null" frame loses its buffer for one pass only.
void kvframe::postrender(GemState*)
{
    if (m_saved)
        m_pixBlock.image.data = m_saved;
    m_saved = nullptr;
    m_pixBlock.newimage = false;
}

void kvframe::obj_setupCallback(t_class* classPtr)
{
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kvframe::frameMessCallback),
                    gensym("frame"), A_GIMME, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kvframe::nullMessCallback),
                    gensym("null"), A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kvframe::patternMessCallback),
                    gensym("pattern"), A_SYMBOL, A_FLOAT, A_FLOAT, A_FLOAT, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kvframe::readMessCallback),
                    gensym("read"), A_SYMBOL, A_FLOAT, A_FLOAT, A_SYMBOL, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kvframe::reportMessCallback),
                    gensym("report"), A_NULL);
}

void kvframe::readMessCallback(void* data, t_symbol* format, t_floatarg width, t_floatarg height,
                               t_symbol* file)
{
    GetMyClass(data)->readMess(format, width, height, file);
}

void kvframe::reportMessCallback(void* data)
{
    GetMyClass(data)->reportMess();
}

void kvframe::frameMessCallback(void* data, t_symbol*, int argc, t_atom* argv)
{
    GetMyClass(data)->frameMess(argc, argv);
}

void kvframe::patternMessCallback(void* data, t_symbol* format, t_floatarg width,
                                  t_floatarg height, t_floatarg seed)
{
    GetMyClass(data)->patternMess(format, width, height, seed);
}

void kvframe::nullMessCallback(void* data)
{
    // Sizes and bytes stay as they are; the next accepted "frame" or "pattern" clears the flag.
    GetMyClass(data)->m_null = true;
}
