// [kelvane]: cuts a 16-bit depth image down to a distance band and, when
// asked, a box in scene coordinates, leaving a cleaned depth image or a
// black-and-white mask. A thin Gem shell around depthmask::DepthMask.
#ifndef KELVANE_KELVANE_H
#define KELVANE_KELVANE_H

#include <cstddef>
#include <utility>

#include "Base/GemPixObj.h"
#include "depthmask.h"

class GEM_EXPORT kelvane : public GemPixObj
{
    CPPEXTERN_HEADER(kelvane, GemPixObj);

public:
    // An argument of 0 selects the default limit, while a negative one is kept, unlike in a later
    // message.
    kelvane(t_floatarg min_z, t_floatarg max_z);

protected:
    virtual ~kelvane();

    virtual void processRGBAImage(imageStruct& image) override;
    virtual void processYUVImage(imageStruct& image) override;
    // Frames of the other formats, which go on untouched.
    virtual void processImage(imageStruct& image) override;

    // A message that sets one field from a float (see kSettings).
    struct Setting;
    void floatMess(const Setting& setting, float value);
    void viewMess(int argc, t_atom* argv);
    void fovMess(int argc, t_atom* argv);
    void learnMess(float frames);
    // The numbers, the regions and what the background learned, of the
    // pass just run, out of the rightmost outlet.
    void sendNumbers(const imageStruct& image);
    void sendStats(int width, int height);
    void sendRegions();

    float m_hi_thresh;
    float m_lo_thresh;
    bool m_whitening;
    bool m_trim;
    bool m_invert;
    bool m_usercoloring;
    float m_x_min;
    float m_x_max;
    float m_y_min;
    float m_y_max;
    depthmask::View m_view;
    bool m_stats;
    t_outlet* m_statsOut;
    float m_hysteresis;
    float m_holes;
    float m_blobs;
    float m_blob_gap;
    float m_blob_min;
    float m_blob_reach;
    float m_blob_keep;
    float m_speckles;
    float m_foreground;

    depthmask::DepthMask m_mask;
    // The format of the frame last refused, 0 after one taken.
    unsigned int m_refusedFormat = 0;

private:
    // Every float message, in the order they are registered, with the
    // field each sets and the parameter of the passes that field is.
    static const Setting kSettings[];
    depthmask::Params params();

    template <size_t kSetting>
    static void floatMessCallback(void* data, t_floatarg value);
    template <size_t... kSetting>
    static void addFloatMethods(t_class* classPtr, std::index_sequence<kSetting...>);
    static void viewMessCallback(void* data, t_symbol* selector, int argc, t_atom* argv);
    static void fovMessCallback(void* data, t_symbol* selector, int argc, t_atom* argv);
    static void learnMessCallback(void* data, t_floatarg frames);
};

#endif
