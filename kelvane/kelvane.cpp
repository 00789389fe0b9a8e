#include "kelvane.h"

#include <cmath>
#include <initializer_list>
#include <iterator>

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

using depthmask::Params;

const Params kDefaults;
constexpr float kSwitchThreshold = 0.5f;
constexpr int kLogLevel = 1;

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

// A message of floats out of `outlet`. Of this file alone: on 32-bit ARM an
// initializer list is passed as it was not before GCC 7.1, which a
// function others could call would be warned of.
void send(t_outlet* outlet, const char* selector, std::initializer_list<double> values)
{
    constexpr size_t kMostValues = 7;
    t_atom atoms[kMostValues];
    int count = 0;
    for (const double value : values) {
        SETFLOAT(&atoms[count], static_cast<t_float>(value));
        ++count;
    }
    outlet_anything(outlet, gensym(selector), count, atoms);
}

// How a float message takes its value.
enum class Takes {
    kSwitch,       // on at 0.5 or more, off otherwise (NaN too)
    kAny,          // as it arrives
    kFinite,       // any finite number; anything else is refused with a line in Pd's window
    kNonNegative,  // 0 or more; anything else leaves the field as it is
    kCount,        // 0 or more; anything else is refused with a line in Pd's window
};

}  // namespace

// A float message's selector, how it takes its value, the field it sets
// and the parameter of the passes that field is (none for the view's,
// which goes whole), and, for the limits, the line a change writes into
// Pd's window. Made at compile time: the class registers itself while the
// library loads, before any table of this file is built at run time.
struct kelvane::Setting {
    constexpr Setting(const char* s, Takes t, float& (*field)(kelvane&), float Params::*param,
                      const char* line = nullptr)
        : selector(s), takes(t), number(field), numberParam(param), log(line)
    {
    }
    // A count or (kFinite) a finite number, refused with `refusing` where it
    // is not one.
    constexpr Setting(const char* s, float& (*field)(kelvane&), float Params::*param,
                      const char* refusing, Takes t = Takes::kCount)
        : selector(s), takes(t), number(field), numberParam(param), refusal(refusing)
    {
    }
    // A switch.
    constexpr Setting(const char* s, bool& (*field)(kelvane&), bool Params::*param)
        : selector(s), takes(Takes::kSwitch), flag(field), flagParam(param)
    {
    }
    const char* selector;
    Takes takes;
    float& (*number)(kelvane&) = nullptr;
    bool& (*flag)(kelvane&) = nullptr;
    float Params::*numberParam = nullptr;
    bool Params::*flagParam = nullptr;
    const char* log = nullptr;
    const char* refusal = nullptr;
};

#define KELVANE_FIELD(field) [](kelvane& k) -> auto& { return k.field; }

const kelvane::Setting kelvane::kSettings[] = {
    {"lo_thresh", Takes::kNonNegative, KELVANE_FIELD(m_lo_thresh), &Params::lo_thresh,
     "low threshold set to %f"},
    {"hi_thresh", Takes::kNonNegative, KELVANE_FIELD(m_hi_thresh), &Params::hi_thresh,
     "high threshold set to %f"},
    {"y_min", Takes::kAny, KELVANE_FIELD(m_y_min), &Params::y_min},
    {"y_max", Takes::kAny, KELVANE_FIELD(m_y_max), &Params::y_max},
    {"x_min", Takes::kAny, KELVANE_FIELD(m_x_min), &Params::x_min},
    {"x_max", Takes::kAny, KELVANE_FIELD(m_x_max), &Params::x_max},
    {"whitening", KELVANE_FIELD(m_whitening), &Params::whitening},
    {"trim", KELVANE_FIELD(m_trim), &Params::trim},
    {"invert", KELVANE_FIELD(m_invert), &Params::invert},
    {"usercoloring", KELVANE_FIELD(m_usercoloring), &Params::usercoloring},
    {"tilt", KELVANE_FIELD(m_view.tilt), nullptr,
     "[kelvane]: tilt takes the degrees the camera looks down (up when negative)", Takes::kFinite},
    {"stats", KELVANE_FIELD(m_stats), &Params::stats},
    // Depth units and frames, truncated by the pass.
    {"hysteresis", KELVANE_FIELD(m_hysteresis), &Params::hysteresis,
     "[kelvane]: hysteresis takes the depth a pixel in the band may stray beyond it, 0 (off) "
     "or more"},
    {"holes", KELVANE_FIELD(m_holes), &Params::holes,
     "[kelvane]: holes takes the frames a pixel's last reading stands in for, 0 (off) or more"},
    {"blobs", KELVANE_FIELD(m_blobs), &Params::blobs,
     "[kelvane]: blobs takes the most regions to report, 0 (off) or more"},
    {"blob_gap", KELVANE_FIELD(m_blob_gap), &Params::blob_gap,
     "[kelvane]: blob_gap takes the largest depth step within a region, 0 (any) or more"},
    {"blob_min", KELVANE_FIELD(m_blob_min), &Params::blob_min,
     "[kelvane]: blob_min takes the fewest pixels of a region reported, 0 or more"},
    {"blob_reach", KELVANE_FIELD(m_blob_reach), &Params::blob_reach,
     "[kelvane]: blob_reach takes the distance a region's id reaches, 0 or more"},
    {"blob_keep", KELVANE_FIELD(m_blob_keep), &Params::blob_keep,
     "[kelvane]: blob_keep takes the frames a region's id is kept for, 0 or more"},
    {"speckles", KELVANE_FIELD(m_speckles), &Params::speckles,
     "[kelvane]: speckles takes the fewest pixels of a region kept, 0 (off) or more"},
    {"foreground", KELVANE_FIELD(m_foreground), &Params::foreground,
     "[kelvane]: foreground takes the margin in front of the background, 0 (off) or more"},
};

#undef KELVANE_FIELD

kelvane::kelvane(t_floatarg min_z, t_floatarg max_z) : m_view(kDefaults.view), m_statsOut(nullptr)
{
    // Left to right after Gem's own inlet; each turns a float into the
    // message of the same name.
    for (const char* selector : {"whitening", "lo_thresh", "hi_thresh"})
        inlet_new(x_obj, &x_obj->ob_pd, gensym("float"), gensym(selector));
    m_statsOut = outlet_new(x_obj, nullptr);
    for (const Setting& s : kSettings) {
        if (s.numberParam)
            s.number(*this) = kDefaults.*s.numberParam;
        if (s.flagParam)
            s.flag(*this) = kDefaults.*s.flagParam;
    }
    m_hi_thresh = depthmask::creationLimit(max_z, kDefaults.hi_thresh);
    m_lo_thresh = depthmask::creationLimit(min_z, kDefaults.lo_thresh);
}

kelvane::~kelvane()
{
    outlet_free(m_statsOut);
}

Params kelvane::params()
{
    Params p;
    p.view = m_view;
    for (const Setting& s : kSettings) {
        if (s.numberParam)
            p.*s.numberParam = s.number(*this);
        if (s.flagParam)
            p.*s.flagParam = s.flag(*this);
    }
    return p;
}

void kelvane::processRGBAImage(imageStruct& image)
{
    m_refusedFormat = 0;
    m_mask.processRGBA(image.data, image.xsize, image.ysize, params());
    sendNumbers(image);
}

void kelvane::processYUVImage(imageStruct& image)
{
    m_refusedFormat = 0;
    m_mask.processYUV(image.data, image.xsize, image.ysize, params());
    sendNumbers(image);
}

// Gem's complaint about a format would come with every frame, burying
// everything else in Pd's window at the frame rate: it comes once, and again
// only after a frame taken or one of another format.
void kelvane::processImage(imageStruct& image)
{
    if (image.format == m_refusedFormat)
        return;
    m_refusedFormat = image.format;
    GemPixObj::processImage(image);
}

void kelvane::sendNumbers(const imageStruct& image)
{
    if (m_stats)
        sendStats(image.xsize, image.ysize);
    // Truncated, as the core takes it; nothing where the pass did not run.
    const bool ran = image.data != nullptr && image.xsize > 0 && image.ysize > 0;
    if (m_blobs >= 1 && ran)
        sendRegions();
    const depthmask::DepthMask::Learned& learned = m_mask.learned();
    if (learned.now)
        send(m_statsOut, "learned", {static_cast<double>(learned.withBackground),
                                     static_cast<double>(learned.pixels)});
}

void kelvane::sendStats(int width, int height)
{
    const depthmask::Stats& s = m_mask.stats();
    if (s.pixels == 0)
        return;  // the pass did not run
    send(m_statsOut, "count", {static_cast<double>(s.count), static_cast<double>(s.pixels)});
    if (s.count == 0)
        return;
    const depthmask::Summary m = depthmask::summaryOf(s, m_view, width, height);
    send(m_statsOut, "mean", {m.column, m.row, m.x, m.y, m.z});
    if (s.nearestDepth != 0)
        send(m_statsOut, "nearest", {static_cast<double>(s.nearestColumn), static_cast<double>(s.nearestRow),
                         m.nearestX, m.nearestY, m.nearestZ});
    send(m_statsOut, "bounds", {static_cast<double>(s.firstColumn), static_cast<double>(s.firstRow),
                    static_cast<double>(s.lastColumn), static_cast<double>(s.lastRow)});
}

void kelvane::sendRegions()
{
    const std::vector<depthmask::Region>& regions = m_mask.regions();
    send(m_statsOut, "blobs", {static_cast<double>(regions.size())});
    for (const depthmask::Region& region : regions) {
        const double id = region.id;
        const depthmask::Stats& s = region.stats;
        const depthmask::Summary& m = region.summary;
        send(m_statsOut, "blob", {id, static_cast<double>(s.count), m.column, m.row, m.x, m.y, m.z});
        if (s.nearestDepth != 0)
            send(m_statsOut, "blob_nearest", {id, static_cast<double>(s.nearestColumn),
                                  static_cast<double>(s.nearestRow), m.nearestX, m.nearestY,
                                  m.nearestZ});
        send(m_statsOut, "blob_bounds", {id, static_cast<double>(s.firstColumn),
                             static_cast<double>(s.firstRow), static_cast<double>(s.lastColumn),
                             static_cast<double>(s.lastRow)});
    }
}

// Every accepted change calls setPixModified(), as Gem's own pix objects do:
// a still source (an image, a paused film) hands its frame on again only
// when asked, and the chain would otherwise keep showing the old mask.
void kelvane::floatMess(const Setting& setting, float value)
{
    switch (setting.takes) {
    case Takes::kSwitch:
        setting.flag(*this) = value >= kSwitchThreshold;
        break;
    case Takes::kAny:
        setting.number(*this) = value;
        break;
    case Takes::kFinite:
        if (!std::isfinite(value)) {
            pd_error(x_obj, "%s", setting.refusal);
            return;
        }
        setting.number(*this) = value;
        break;
    case Takes::kNonNegative:
    case Takes::kCount:
        if (!(value >= 0)) {
            if (setting.refusal)
                pd_error(x_obj, "%s", setting.refusal);
            return;
        }
        setting.number(*this) = value;
        break;
    }
    if (setting.log)
        verbose(kLogLevel, setting.log, static_cast<double>(value));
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
    const bool camera = numbers && argc == kIntrinsics && values[0] > 0 && values[1] > 0 &&
                        isNumber(values[2]) && isNumber(values[3]);
    if (!camera) {
        pd_error(x_obj, "[kelvane]: view takes fx fy cx cy (pixels, fx and fy above 0), or nothing");
        return;
    }
    const float fx = values[0], fy = values[1], cx = values[2], cy = values[3];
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
    if (argc != 2 || !floatsOf(argc, argv, angles) || !isFieldOfView(angles[0]) ||
        !isFieldOfView(angles[1])) {
        pd_error(x_obj, "[kelvane]: fov takes the angles across and up, in degrees, each above 0 "
                        "and below 180");
        return;
    }
    m_view.kind = depthmask::View::Kind::kAngles;
    m_view.horizontal = angles[0];
    m_view.vertical = angles[1];
    setPixModified();
}

// "learn N": the background from the next N frames; 0 forgets it.
void kelvane::learnMess(float frames)
{
    if (!(frames >= 0)) {
        pd_error(x_obj, "[kelvane]: learn takes the frames to learn the background from, 0 "
                        "(forget it) or more");
        return;
    }
    m_mask.learn(frames);
    setPixModified();
}

void kelvane::learnMessCallback(void* data, t_floatarg frames)
{
    GetMyClass(data)->learnMess(frames);
}

template <size_t kSetting>
void kelvane::floatMessCallback(void* data, t_floatarg value)
{
    GetMyClass(data)->floatMess(kSettings[kSetting], value);
}

template <size_t... kSetting>
void kelvane::addFloatMethods(t_class* classPtr, std::index_sequence<kSetting...>)
{
    (class_addmethod(classPtr, reinterpret_cast<t_method>(&floatMessCallback<kSetting>),
                     gensym(kSettings[kSetting].selector), A_FLOAT, A_NULL),
     ...);
}

void kelvane::obj_setupCallback(t_class* classPtr)
{
    addFloatMethods(classPtr, std::make_index_sequence<std::size(kSettings)>());
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kelvane::viewMessCallback),
                    gensym("view"), A_GIMME, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kelvane::fovMessCallback),
                    gensym("fov"), A_GIMME, A_NULL);
    class_addmethod(classPtr, reinterpret_cast<t_method>(&kelvane::learnMessCallback),
                    gensym("learn"), A_FLOAT, A_NULL);
}

void kelvane::viewMessCallback(void* data, t_symbol*, int argc, t_atom* argv)
{
    GetMyClass(data)->viewMess(argc, argv);
}

void kelvane::fovMessCallback(void* data, t_symbol*, int argc, t_atom* argv)
{
    GetMyClass(data)->fovMess(argc, argv);
}
