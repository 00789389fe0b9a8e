#include "kelvane.h"

#include <initializer_list>

// Gem's macro writes the creator create_kelvane, the exported entry
// kelvane_setup (registering the class once, guarded by `recalled`) and the
// static kelvane_instance that announces the class to Gem at load time.
// Pd's creator type erases the argument list, so the macro's cast of the
// two-float creator is the registration working as designed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
CPPEXTERN_NEW_WITH_TWO_ARGS(kelvane, t_floatarg, A_DEFFLOAT, t_floatarg, A_DEFFLOAT);
#pragma GCC diagnostic pop

namespace {

const depthmask::Params kDefaults;
constexpr float kSwitchThreshold = 0.5f;
constexpr int kLogLevel = 1;

bool switchValue(float value)
{
    return value >= kSwitchThreshold;
}

// The floats of a message that holds nothing else, or false.
bool floatsOf(int argc, const t_atom* argv, float* out)
{
    for (int i = 0; i < argc; ++i) {
        if (argv[i].a_type != A_FLOAT)
            return false;
        out[i] = atom_getfloat(&argv[i]);
    }
    return true;
}

bool isNumber(float value)
{
    return value == value;
}

// A field of view across or up, in degrees, that a camera can have.
bool isFieldOfView(float degrees)
{
    constexpr float kStraightAngle = 180;
    return degrees > 0 && degrees < kStraightAngle;
}

}  // namespace

kelvane::kelvane(t_floatarg min_z, t_floatarg max_z)
    : m_hi_thresh(depthmask::creationLimit(max_z, kDefaults.hi_thresh)),
      m_lo_thresh(depthmask::creationLimit(min_z, kDefaults.lo_thresh)),
      m_whitening(kDefaults.whitening),
      m_trim(kDefaults.trim),
      m_invert(kDefaults.invert),
      m_usercoloring(kDefaults.usercoloring),
      m_x_min(kDefaults.x_min),
      m_x_max(kDefaults.x_max),
      m_y_min(kDefaults.y_min),
      m_y_max(kDefaults.y_max),
      m_view(kDefaults.view),
      m_stats(kDefaults.stats),
      m_statsOut(nullptr),
      m_hysteresis(kDefaults.hysteresis),
      m_holes(kDefaults.holes)
{
    // Left to right after Gem's own inlet; each turns a float into the
    // message of the same name.
    for (const char* selector : {"whitening", "lo_thresh", "hi_thresh"})
        inlet_new(x_obj, &x_obj->ob_pd, gensym("float"), gensym(selector));
    m_statsOut = outlet_new(x_obj, nullptr);
}

kelvane::~kelvane()
{
    outlet_free(m_statsOut);
}

depthmask::Params kelvane::params() const
{
    depthmask::Params p{m_lo_thresh, m_hi_thresh, m_whitening, m_trim,  m_invert, m_usercoloring,
                        m_x_min,     m_x_max,     m_y_min,     m_y_max, m_view, m_stats};
    p.hysteresis = m_hysteresis;
    p.holes = m_holes;
    return p;
}

void kelvane::processRGBAImage(imageStruct& image)
{
    m_mask.processRGBA(image.data, image.xsize, image.ysize, params());
    if (m_stats)
        sendStats(image.xsize, image.ysize);
}

void kelvane::processYUVImage(imageStruct& image)
{
    m_mask.processYUV(image.data, image.xsize, image.ysize, params());
    if (m_stats)
        sendStats(image.xsize, image.ysize);
}

void kelvane::sendStats(int width, int height)
{
    const depthmask::Stats& s = m_mask.stats();
    if (s.pixels == 0)
        return;  // the pass did not run
    const auto send = [this](const char* selector, std::initializer_list<double> values) {
        constexpr size_t kMostValues = 5;
        t_atom atoms[kMostValues];
        int count = 0;
        for (const double value : values) {
            SETFLOAT(&atoms[count], static_cast<t_float>(value));
            ++count;
        }
        outlet_anything(m_statsOut, gensym(selector), count, atoms);
    };
    send("count", {static_cast<double>(s.count), static_cast<double>(s.pixels)});
    if (s.count == 0)
        return;
    const depthmask::Summary m = depthmask::summaryOf(s, m_view, width, height);
    send("mean", {m.column, m.row, m.x, m.y, m.z});
    if (s.nearestDepth != 0)
        send("nearest", {static_cast<double>(s.nearestColumn), static_cast<double>(s.nearestRow),
                         m.nearestX, m.nearestY, m.nearestZ});
    send("bounds", {static_cast<double>(s.firstColumn), static_cast<double>(s.firstRow),
                    static_cast<double>(s.lastColumn), static_cast<double>(s.lastRow)});
}

// Every accepted change calls setPixModified(), as Gem's own pix objects do:
// a still source (an image, a paused film) hands its frame on again only
// when asked, and the chain would otherwise keep showing the old mask.
void kelvane::floatLoThreshMess(float value)
{
    if (value >= 0) {
        m_lo_thresh = value;
        verbose(kLogLevel, "low threshold set to %f", static_cast<double>(m_lo_thresh));
        setPixModified();
    }
}

void kelvane::floatHiThreshMess(float value)
{
    if (value >= 0) {
        m_hi_thresh = value;
        verbose(kLogLevel, "high threshold set to %f", static_cast<double>(m_hi_thresh));
        setPixModified();
    }
}

void kelvane::floatWhiteningMess(float value)
{
    m_whitening = switchValue(value);
    setPixModified();
}

void kelvane::floatTrimMess(float value)
{
    m_trim = switchValue(value);
    setPixModified();
}

void kelvane::floatInvertMess(float value)
{
    m_invert = switchValue(value);
    setPixModified();
}

void kelvane::floatUsercoloringMess(float value)
{
    m_usercoloring = switchValue(value);
    setPixModified();
}

// "view fx fy cx cy" measures the box through a camera of the user's;
// "view" alone, or "view 0", through the fixed view again.
void kelvane::viewMess(int argc, t_atom* argv)
{
    constexpr int kIntrinsics = 4;
    float values[kIntrinsics];
    const bool numbers = argc <= kIntrinsics && floatsOf(argc, argv, values);
    if (numbers && (argc == 0 || (argc == 1 && values[0] == 0))) {
        m_view.kind = depthmask::View::Kind::kFixed;
        setPixModified();
        return;
    }
    if (!numbers || argc != kIntrinsics) {
        pd_error(x_obj, "[kelvane]: view takes fx fy cx cy (pixels), or nothing");
        return;
    }
    const float fx = values[0], fy = values[1], cx = values[2], cy = values[3];
    if (!(fx > 0 && fy > 0 && isNumber(cx) && isNumber(cy)))
        return;
    m_view.kind = depthmask::View::Kind::kIntrinsics;
    m_view.fx = fx;
    m_view.fy = fy;
    m_view.cx = cx;
    m_view.cy = cy;
    setPixModified();
}

// "fov H V": the angles across and up, in degrees, the axis in the middle.
void kelvane::fovMess(int argc, t_atom* argv)
{
    float angles[2];
    if (argc != 2 || !floatsOf(argc, argv, angles)) {
        pd_error(x_obj, "[kelvane]: fov takes the angles across and up, in degrees");
        return;
    }
    if (!isFieldOfView(angles[0]) || !isFieldOfView(angles[1]))
        return;
    m_view.kind = depthmask::View::Kind::kAngles;
    m_view.horizontal = angles[0];
    m_view.vertical = angles[1];
    setPixModified();
}

void kelvane::floatTiltMess(float value)
{
    if (!isNumber(value))
        return;
    m_view.tilt = value;
    setPixModified();
}

void kelvane::floatStatsMess(float value)
{
    m_stats = switchValue(value);
    setPixModified();
}

// Depth units and frames, truncated by the pass; a negative value or one
// that is not a number leaves them as they are.
void kelvane::setCount(float& count, float value)
{
    if (!(value >= 0))
        return;
    count = value;
    setPixModified();
}

void kelvane::floatHysteresisMess(float value)
{
    setCount(m_hysteresis, value);
}

void kelvane::floatHolesMess(float value)
{
    setCount(m_holes, value);
}

void kelvane::obj_setupCallback(t_class* classPtr)
{
    struct FloatMethod {
        const char* selector;
        void (*callback)(void*, t_floatarg);
    };
    const FloatMethod methods[] = {
        {"lo_thresh", &kelvane::floatLoThreshMessCallback},
        {"hi_thresh", &kelvane::floatHiThreshMessCallback},
        {"y_min", &kelvane::floatYMinMessCallback},
        {"y_max", &kelvane::floatYMaxMessCallback},
        {"x_min", &kelvane::floatXMinMessCallback},
        {"x_max", &kelvane::floatXMaxMessCallback},
        {"whitening", &kelvane::floatWhiteningMessCallback},
        {"trim", &kelvane::floatTrimMessCallback},
        {"invert", &kelvane::floatInvertMessCallback},
        {"usercoloring", &kelvane::floatUsercoloringMessCallback},
        {"tilt", &kelvane::floatTiltMessCallback},
        {"stats", &kelvane::floatStatsMessCallback},
        {"hysteresis", &kelvane::floatHysteresisMessCallback},
        {"holes", &kelvane::floatHolesMessCallback},
    };
    for (const FloatMethod& method : methods)
        class_addmethod(classPtr, reinterpret_cast<t_method>(method.callback),
                        gensym(method.selector), A_FLOAT, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kelvane::viewMessCallback),
                    gensym("view"), A_GIMME, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kelvane::fovMessCallback),
                    gensym("fov"), A_GIMME, A_NULL);
}

void kelvane::floatLoThreshMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatLoThreshMess(value);
}

void kelvane::floatHiThreshMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatHiThreshMess(value);
}

void kelvane::floatYMinMessCallback(void* data, t_floatarg value)
{
    kelvane* self = GetMyClass(data);
    self->m_y_min = value;
    self->setPixModified();
}

void kelvane::floatYMaxMessCallback(void* data, t_floatarg value)
{
    kelvane* self = GetMyClass(data);
    self->m_y_max = value;
    self->setPixModified();
}

void kelvane::floatXMinMessCallback(void* data, t_floatarg value)
{
    kelvane* self = GetMyClass(data);
    self->m_x_min = value;
    self->setPixModified();
}

void kelvane::floatXMaxMessCallback(void* data, t_floatarg value)
{
    kelvane* self = GetMyClass(data);
    self->m_x_max = value;
    self->setPixModified();
}

void kelvane::floatWhiteningMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatWhiteningMess(value);
}

void kelvane::floatTrimMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatTrimMess(value);
}

void kelvane::floatInvertMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatInvertMess(value);
}

void kelvane::floatUsercoloringMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatUsercoloringMess(value);
}

void kelvane::viewMessCallback(void* data, t_symbol*, int argc, t_atom* argv)
{
    GetMyClass(data)->viewMess(argc, argv);
}

void kelvane::fovMessCallback(void* data, t_symbol*, int argc, t_atom* argv)
{
    GetMyClass(data)->fovMess(argc, argv);
}

void kelvane::floatTiltMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatTiltMess(value);
}

void kelvane::floatStatsMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatStatsMess(value);
}

void kelvane::floatHysteresisMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatHysteresisMess(value);
}

void kelvane::floatHolesMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatHolesMess(value);
}
