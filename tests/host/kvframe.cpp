// [kvframe]: a test-only Gem object for the host tests, never installed.
//
//   [kvframe source] puts an exact frame into the chain on every render:
//       "frame <rgba|yuv|grey|rgb> <width> <height> <byte> ..." sets it
//       (missing bytes are 0); "null" hands on the same sizes with no
//       pixel buffer, as Gem does after a bad frame.
//   [kvframe probe] sends out, for every frame it sees, the list
//       "<format> <width> <height> <byte> ..." (or "... null").
#include "Base/GemBase.h"
#include "Gem/Image.h"
#include "Gem/State.h"

#include <cstring>
#include <vector>

namespace {

struct FormatName {
    const char* name;
    unsigned int format;
};

const FormatName kFormats[] = {
    {"rgba", GEM_RGBA}, {"yuv", GEM_YUV}, {"grey", GEM_GRAY}, {"rgb", GEM_RGB}};

const char* formatName(unsigned int format)
{
    for (const FormatName& f : kFormats)
        if (f.format == format)
            return f.name;
    return "other";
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

    void frameMess(int argc, t_atom* argv);

    bool m_probe;
    bool m_null = false;
    pixBlock m_pixBlock;
    std::vector<unsigned char> m_bytes;
    unsigned char* m_saved = nullptr;
    t_outlet* m_dump = nullptr;

private:
    static void frameMessCallback(void* data, t_symbol*, int argc, t_atom* argv);
    static void nullMessCallback(void* data);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
CPPEXTERN_NEW_WITH_ONE_ARG(kvframe, t_symbol*, A_DEFSYM);
#pragma GCC diagnostic pop

kvframe::kvframe(t_symbol* mode) : m_probe(mode == gensym("probe"))
{
    if (m_probe)
        m_dump = outlet_new(x_obj, 0);
}

void kvframe::frameMess(int argc, t_atom* argv)
{
    if (argc < 3)
        return;
    const char* name = atom_getsymbol(argv)->s_name;
    unsigned int format = 0;
    for (const FormatName& f : kFormats)
        if (std::strcmp(f.name, name) == 0)
            format = f.format;
    if (format == 0)
        return;
    imageStruct& image = m_pixBlock.image;
    image.xsize = static_cast<int>(atom_getfloat(argv + 1));
    image.ysize = static_cast<int>(atom_getfloat(argv + 2));
    image.setCsizeByFormat(format);
    const size_t size = static_cast<size_t>(image.xsize) * image.ysize * image.csize;
    m_bytes.assign(size, 0);
    for (int i = 3; i < argc && static_cast<size_t>(i - 3) < size; ++i)
        m_bytes[i - 3] = static_cast<unsigned char>(atom_getfloat(argv + i));
    image.reallocate();
    m_null = false;
}

void kvframe::render(GemState* state)
{
    if (!state)
        return;
    if (m_probe) {
        pixBlock* pix = nullptr;
        if (!state->get(GemState::_PIX, pix) || !pix)
            return;
        const imageStruct& image = pix->image;
        const bool null = image.data == nullptr;
        const size_t size = null ? 0 : static_cast<size_t>(image.xsize) * image.ysize * image.csize;
        t_atom* list = new t_atom[size + 4];
        SETSYMBOL(list, gensym(formatName(image.format)));
        SETFLOAT(list + 1, image.xsize);
        SETFLOAT(list + 2, image.ysize);
        if (null)
            SETSYMBOL(list + 3, gensym("null"));
        for (size_t i = 0; i < size; ++i)
            SETFLOAT(list + 3 + i, image.data[i]);
        outlet_list(m_dump, gensym("list"), static_cast<int>(size + (null ? 4 : 3)), list);
        delete[] list;
        return;
    }
    imageStruct& image = m_pixBlock.image;
    if (m_bytes.empty() && !m_null)
        return;
    if (!m_bytes.empty())
        std::memcpy(image.data, m_bytes.data(), m_bytes.size());
    m_saved = image.data;
    if (m_null)
        image.data = nullptr;
    m_pixBlock.newimage = true;
    state->set(GemState::_PIX, &m_pixBlock);
}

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
}

void kvframe::frameMessCallback(void* data, t_symbol*, int argc, t_atom* argv)
{
    GetMyClass(data)->frameMess(argc, argv);
}

void kvframe::nullMessCallback(void* data)
{
    GetMyClass(data)->m_null = true;
}
