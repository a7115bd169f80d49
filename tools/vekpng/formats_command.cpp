// vekpng formats: the driver's name, its formats and their subformats, asked
// for as a host asks (VekPngGetName, VekPngGetFormatCount, VekPngGetFormatName)
// and printed one line each:
//
//   Driver: NAME
//   Format 0xCODE: DESCRIPTION PATTERN
//   Subformat 0xCODE: NAME; COMPRESSION CODE[, ...]; TAG=VALUE ...
//
// with the template of each subformat's first compression, its pairs in
// template order, by TIFF name where the tag has one.
#include <cstdio>

#include "commands.h"
#include "common/error_text.h"
#include "tag_names.h"

namespace vekcli {
namespace {

std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(value));
    return text;
}

struct FormatCalls {
    VekPngGetFormatNameFn name;

    // A name selected by `select`; result is the driver's.
    int32_t Name(int32_t format, int32_t select, std::string& out, VekHostValue v5 = 0) const {
        char text[VEKT_MAX_NAME + 1] = {};
        int32_t result = name(format, select, VekHostValue(text), VekHostValue(sizeof text), v5);
        out = text;
        return result;
    }
};

// "Subformat ...": names, codes and the template of subformat s of format f.
int32_t SubformatLine(const FormatCalls& calls, int32_t f, int32_t s, std::string& line) {
    std::string name;
    VektTagTemplate tmpl = {};
    int32_t compressions = calls.Name(f, VEKT_SELECT_SUBFORMAT(s, 0), name, VekHostValue(&tmpl));
    if (compressions < 0) return compressions;
    VektSubformatQuery query = {};
    int32_t result = calls.name(f, VEKT_SELECT_SUBFORMAT(s, 0) | VEKT_SELECT_QUERY, VekHostValue(&query),
                                VekHostValue(sizeof query), 0);
    if (result < 0) return result;
    line = "Subformat " + Hex(query.subformatCode) + ": " + name + ";";
    for (int32_t c = 0; c < compressions && c < VEKT_MAX_COMPRESSIONS; ++c) {
        std::string compression;
        result = calls.Name(f, VEKT_SELECT_SUBFORMAT(s, c) | VEKT_SELECT_COMPRESSION_NAME, compression);
        if (result < 0) return result;
        VektSubformatQuery codes = {};
        result = calls.name(f, VEKT_SELECT_SUBFORMAT(s, c) | VEKT_SELECT_QUERY, VekHostValue(&codes),
                            VekHostValue(sizeof codes), 0);
        if (result < 0) return result;
        line += (c ? ", " : " ") + compression + " " + std::to_string(codes.compressionCode);
    }
    line += ";";
    for (int32_t i = 0; i < tmpl.count && i < VEKT_TEMPLATE_MAX_PAIRS; ++i) {
        const char* tag = TagName(tmpl.pairs[i].tagId);
        line += " " + (tag ? std::string(tag) : std::to_string(tmpl.pairs[i].tagId)) + "=" +
                std::to_string(tmpl.pairs[i].value);
    }
    return 0;
}

}  // namespace

int RunFormats(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    if (!args.empty()) return FailUsage();
    char driverName[VEKPNG_NAME_BUFFER_SIZE] = {};
    vekhost::Entry<VekPngGetNameFn>(driver, VEKIF_GET_NAME)(driverName);
    std::string out = "Driver: " + std::string(driverName) + "\n";

    const FormatCalls calls{vekhost::Entry<VekPngGetFormatNameFn>(driver, VEKIF_GET_FORMAT_NAME)};
    // Every format entry point checks the host's version and warns when it is
    // outdated, but only the name service says so in its result (the count
    // is 0 then): asked first, it ends the run after one warning.
    std::string unused;
    const int32_t first = calls.Name(0, VEKT_SELECT_FORMAT, unused);
    if (first < 0) return FailCode(first);
    uint16_t field = 0;
    int32_t formats = vekhost::Entry<VekPngGetFormatCountFn>(driver, VEKIF_GET_FORMAT_COUNT)(0, 0, &field);
    for (int32_t f = 0; f < formats && f < VEKT_MAX_FORMATS; ++f) {
        std::string description, pattern;
        int32_t code = 0;
        int32_t subformats = calls.Name(f, VEKT_SELECT_FORMAT, description, VekHostValue(&code));
        if (subformats < 0) return FailCode(subformats);
        int32_t result = calls.Name(f, VEKT_SELECT_PATTERN, pattern);
        if (result < 0) return FailCode(result);
        out += "Format " + Hex(code) + ": " + description + " " + pattern + "\n";
        for (int32_t s = 0; s < subformats && s < VEKT_MAX_SUBFORMATS; ++s) {
            std::string line;
            result = SubformatLine(calls, f, s, line);
            if (result < 0) return FailCode(result);
            out += line + "\n";
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int RunVersion(const vekhost::DriverHost&, const std::vector<std::string>& args) {
    if (!args.empty()) return FailUsage();
    std::printf("%s\n", vekhost::DriverNameLine().c_str());
    return 0;
}

}  // namespace vekcli
