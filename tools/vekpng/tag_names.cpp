/*
 * Maps a numeric tag id to its printable name through a linear search of one fixed table, with no
 * state to set up first.
 */
#include "tag_names.h"

#include "vekpng/host.h"

namespace vekcli {
namespace {

struct TagNameEntry {
    int32_t id;
    // A string literal, so the pointer TagName returns stays valid for the whole run and must not
    // be freed.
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

}  // namespace

const char* TagName(int32_t id) {
    // The first match wins: a later row repeating an id would never be reached.
    for (const TagNameEntry& t : kTagNames)
        if (t.id == id) return t.name;
    return nullptr;
}

}  // namespace vekcli
