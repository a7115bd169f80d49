// vekpng info FILE: one "Name: value" line per page tag, in tag-list order.
#include <cstdio>

#include "commands.h"
#include "common/page_session.h"
#include "tag_names.h"
#include "memory_names.h"

namespace vekcli {
namespace {

// Failures become text instead of a status, so one bad tag does not stop the listing.
std::string Value(int32_t id, VektTag tag) {
    int32_t count = 0, type = 0;
    if (VektTagGetCount(tag, &count) < 0 || VektTagGetType(tag, &type) < 0) return "(unreadable)";
    if (count <= 0) return "(no value)";
    // A color map holds a red, a green and a blue value per entry: 768 values give "256 entries".
    if (id == VEKT_COLOR_MAP) return std::to_string(count / 3) + " entries";
    // The cap bounds the buffer, whose size comes from the tag's own count.
    if (type == VEKT_ASCII && count <= 256) {
        std::string text(size_t(count), '\0');
        if (VektTagGetValues(tag, 0, VEKT_ASCII, count, &text[0]) < 0) return "(unreadable)";
        // Drops the terminating NUL and what follows it; without a NUL, find returns npos and the
        // whole text is kept.
        return text.substr(0, text.find('\0'));
    }
    std::string text;
    if (type == VEKT_RATIONAL) {
        // One rational is two 32-bit numbers, the numerator first.
        uint32_t r[2] = {0, 0};
        if (VektTagGetValues(tag, 0, VEKT_RATIONAL, 1, r) < 0) return "(unreadable)";
        text = std::to_string(r[0]) + "/" + std::to_string(r[1]);
    } else {
        uint32_t v = 0;
        if (VektTagGetValues(tag, 0, VEKT_LONG, 1, &v) < 0) return "(unreadable)";
        text = std::to_string(v);
    }
    // Just the first value is shown, so three values of 8 print as "8 (3 values)".
    if (count > 1) text += " (" + std::to_string(count) + " values)";
    return text;
}

}  // namespace

int RunInfo(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    std::vector<std::string> rest = args;
    BaseUrlOption base;
    if (!TakeBaseUrl(rest, base)) return 1;
    if (rest.size() != 1) return FailUsage();
    if (IsMemoryName(rest[0])) {
        if (int failed = LoadMemoryInput(rest[0])) return failed;
    }
    vekhost::PageSession session;
    int32_t status = vekhost::OpenPageForReading(driver, rest[0], nullptr, base.Get(), session);
    if (status != 0) return FailCode(status);
    VektTagList tags = vekhost::Entry<VekPngPageTagsFn>(driver, VEKIF_PAGE_TAGS)(session.page);
    // A page without a tag list counts as having no tags: nothing is printed and the command
    // succeeds.
    int32_t count = tags ? VektTagListCount(tags) : 0;
    std::string out;
    for (int32_t i = 0; i < count; i++) {
        VektTag tag = VektTagListGetAt(tags, i);
        int32_t id = 0;
        if (!tag || VektTagGetId(tag, &id) < 0) continue;
        const char* name = TagName(id);
        // An id N that TagName does not know is printed as "TagN".
        out += (name ? std::string(name) : "Tag" + std::to_string(id)) + ": " + Value(id, tag) + "\n";
    }
    vekhost::CloseSession(session);
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace vekcli
