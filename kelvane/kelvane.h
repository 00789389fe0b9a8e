// [kelvane]: cuts a 16-bit depth image down to a distance band and, when
// asked, a box in scene coordinates, leaving a cleaned depth image or a
// black-and-white mask. A thin Gem shell around depthmask::DepthMask.
#ifndef KELVANE_KELVANE_H
#define KELVANE_KELVANE_H

#include "Base/GemPixObj.h"
#include "depthmask.h"

// Message handlers only store settings and mark the pix as modified. Each frame then takes a fresh
// Params from params(), and m_mask applies it to the image in place.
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

    // Both threshold messages ignore negative values and NaN, because neither passes value >= 0.
    void floatLoThreshMess(float value);
    void floatHiThreshMess(float value);
    void floatWhiteningMess(float value);
    void floatTrimMess(float value);
    void floatInvertMess(float value);
    void floatUsercoloringMess(float value);
    // A wrong count or a non-number posts an error; four numbers with a focal length not above 0
    // are dropped silently. Going back to the fixed view keeps the tilt.
    void viewMess(int argc, t_atom* argv);
    void fovMess(int argc, t_atom* argv);
    void floatTiltMess(float value);
    void floatStatsMess(float value);
    void floatHysteresisMess(float value);
    void floatHolesMess(float value);
    // The numbers of the pass just run, out of the rightmost outlet.
    void sendStats(int width, int height);

    // params() fills Params by position with the low limit first, the reverse of the order here.
    float m_hi_thresh;
    float m_lo_thresh;
    bool m_whitening;
    bool m_trim;
    bool m_invert;
    bool m_usercoloring;
    // The callbacks store these bounds unchecked, so negative and NaN values reach the pass.
    float m_x_min;
    float m_x_max;
    float m_y_min;
    float m_y_max;
    depthmask::View m_view;
    bool m_stats;
    // Created in the constructor and freed in the destructor.
    t_outlet* m_statsOut;
    float m_hysteresis;
    float m_holes;

    depthmask::DepthMask m_mask;

private:
    depthmask::Params params() const;
    void setCount(float& count, float value);

    static void floatLoThreshMessCallback(void* data, t_floatarg value);
    static void floatHiThreshMessCallback(void* data, t_floatarg value);
    // The four bound callbacks write their field directly and have no member handler.
    static void floatYMinMessCallback(void* data, t_floatarg value);
    static void floatYMaxMessCallback(void* data, t_floatarg value);
    static void floatXMinMessCallback(void* data, t_floatarg value);
    static void floatXMaxMessCallback(void* data, t_floatarg value);
    static void floatWhiteningMessCallback(void* data, t_floatarg value);
    static void floatTrimMessCallback(void* data, t_floatarg value);
    static void floatInvertMessCallback(void* data, t_floatarg value);
    static void floatUsercoloringMessCallback(void* data, t_floatarg value);
    static void viewMessCallback(void* data, t_symbol* selector, int argc, t_atom* argv);
    static void fovMessCallback(void* data, t_symbol* selector, int argc, t_atom* argv);
    static void floatTiltMessCallback(void* data, t_floatarg value);
    static void floatStatsMessCallback(void* data, t_floatarg value);
    static void floatHysteresisMessCallback(void* data, t_floatarg value);
    static void floatHolesMessCallback(void* data, t_floatarg value);
};

#endif
