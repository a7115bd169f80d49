#include "tag_names.h"

#include "vekpng/host.h"

namespace vekcli {
namespace {

struct TagNameEntry {
    int32_t id;
    const char* name;
};

// The tags a page or a format template can carry.
constexpr TagNameEntry kTagNames[] = {
    {VEKT_IMAGE_WIDTH, "ImageWidth"},
    {VEKT_IMAGE_LENGTH, "ImageLength"},
    {VEKT_BITS_PER_SAMPLE, "BitsPerSample"},
    {VEKT_COMPRESSION, "Compression"},
    {VEKT_PHOTOMETRIC, "PhotometricInterpretation"},
    {VEKT_ORIENTATION, "Orientation"},
    {VEKT_SAMPLES_PER_PIXEL, "SamplesPerPixel"},
    {VEKT_X_RESOLUTION, "XResolution"},
    {VEKT_Y_RESOLUTION, "YResolution"},
    {VEKT_PLANAR_CONFIGURATION, "PlanarConfiguration"},
    {296, "ResolutionUnit"},
    {VEKT_COLOR_MAP, "ColorMap"},
    {VEKT_COLOR_MAP_SIZE, "ColorMapSize"},
};

struct TagValueEntry {
    int32_t id;
    uint32_t value;
    const char* name;
};

// The TIFF meanings of the values the driver gives or takes; Compression
// 1 is the one compression of the driver's format, named as the format
// description names it.
constexpr TagValueEntry kTagValueNames[] = {
    {VEKT_PHOTOMETRIC, 0, "WhiteIsZero"},
    {VEKT_PHOTOMETRIC, 1, "BlackIsZero"},
    {VEKT_PHOTOMETRIC, 2, "RGB"},
    {VEKT_PHOTOMETRIC, 3, "Palette"},
    {VEKT_COMPRESSION, 1, "ZIP"},
    {VEKT_ORIENTATION, 1, "TopLeft"},
    {VEKT_PLANAR_CONFIGURATION, 1, "Chunky"},
    {VEKT_PLANAR_CONFIGURATION, 2, "Planar"},
    {296, 1, "None"},
    {296, 2, "Inch"},
    {296, 3, "Centimeter"},
};

}  // namespace

const char* TagValueName(int32_t id, uint32_t value) {
    for (const TagValueEntry& t : kTagValueNames)
        if (t.id == id && t.value == value) return t.name;
    return nullptr;
}

const char* TagName(int32_t id) {
    // The first match wins: a later row repeating an id would never be reached.
    for (const TagNameEntry& t : kTagNames)
        if (t.id == id) return t.name;
    return nullptr;
}

}  // namespace vekcli
