// vekpng info FILE...: one "Name: value" line per page tag, in tag-list
// order, with the meaning beside a value that has one
// ("PhotometricInterpretation: 2 (RGB)"). With more than one file (or -r)
// every line starts with its file's name. --json gives a JSON array for
// scripts instead, one object per file:
//
//   {"file": NAME, "tags": {"ImageWidth": 6, "XResolution": [300, 1], ...}}
//   {"file": NAME, "error": {"code": -4515, "text": "..."}}
//
// with a tag's one value as a number, several as an array (a rational as
// [numerator, denominator], the ColorMap's values in tag order), text as a
// string, and a tag without a name as "TagN".
#include <cstdio>

#include "batch.h"
#include "commands.h"
#include "common/error_text.h"
#include "common/file_names.h"
#include "tag_names.h"

namespace vekcli {
namespace {

// The most values one tag gives; the driver's largest, a ColorMap of 256
// entries, has 768.
constexpr int32_t kMaxValues = 4096;

std::string TextValue(VektTag tag, int32_t count) {
    if (count > 256) return std::string();
    std::string text(size_t(count), '\0');
    if (VektTagGetValues(tag, 0, VEKT_ASCII, count, &text[0]) < 0) return std::string();
    return text.substr(0, text.find('\0'));
}

std::string Value(int32_t id, VektTag tag) {
    int32_t count = 0, type = 0;
    if (VektTagGetCount(tag, &count) < 0 || VektTagGetType(tag, &type) < 0) return "(unreadable)";
    if (count <= 0) return "(no value)";
    if (id == VEKT_COLOR_MAP) return std::to_string(count / 3) + " entries";
    if (type == VEKT_ASCII && count <= 256) return TextValue(tag, count);
    std::string text;
    if (type == VEKT_RATIONAL) {
        uint32_t r[2] = {0, 0};
        if (VektTagGetValues(tag, 0, VEKT_RATIONAL, 1, r) < 0) return "(unreadable)";
        text = std::to_string(r[0]) + "/" + std::to_string(r[1]);
    } else {
        uint32_t v = 0;
        if (VektTagGetValues(tag, 0, VEKT_LONG, 1, &v) < 0) return "(unreadable)";
        text = std::to_string(v);
        if (const char* meaning = TagValueName(id, v)) text += std::string(" (") + meaning + ")";
    }
    if (count > 1) text += " (" + std::to_string(count) + " values)";
    return text;
}

// The length of the UTF-8 sequence that starts at text[i], or 0 when none
// does (a stray byte, a sequence cut short, an overlong form, a surrogate).
size_t Utf8Length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    uint32_t value = 0, least = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, value = c & 0x1Fu, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, value = c & 0x0Fu, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, value = c & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (n > text.size() - i) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

// A JSON string: quotes, backslashes and control characters escaped, and
// bytes that are not UTF-8 (a file name may hold any) as U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const size_t n = Utf8Length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string JsonValue(VektTag tag) {
    int32_t count = 0, type = 0;
    if (VektTagGetCount(tag, &count) < 0 || VektTagGetType(tag, &type) < 0 || count < 0) return "null";
    if (type == VEKT_ASCII) return count <= 256 ? JsonString(TextValue(tag, count)) : "null";
    if (count == 0) return "[]";
    if (count > kMaxValues) return "null";
    const bool rational = type == VEKT_RATIONAL;
    std::vector<uint32_t> values(size_t(count) * (rational ? 2 : 1));
    if (VektTagGetValues(tag, 0, rational ? VEKT_RATIONAL : VEKT_LONG, count, values.data()) < 0) return "null";
    // One value is itself (a rational its pair); several are an array.
    auto item = [&](size_t i) {
        return rational ? "[" + std::to_string(values[2 * i]) + ", " + std::to_string(values[2 * i + 1]) + "]"
                        : std::to_string(values[i]);
    };
    if (count == 1) return item(0);
    std::string out = "[";
    for (size_t i = 0; i < size_t(count); ++i) out += (i ? ", " : "") + item(i);
    return out + "]";
}

struct InfoSettings {
    BaseUrlOption base;
    BatchOptions batch;
    bool json = false;
};

Outcome Describe(const vekhost::DriverHost& driver, const std::string& name, const InfoSettings& settings,
                 bool prefixed) {
    Outcome outcome;
    const std::string file = "{\"file\": " + JsonString(vekhost::Utf8FromNarrow(name));
    PageReader reader(driver, name, settings.base);
    if (!reader.Open(outcome)) {
        if (settings.json)
            outcome.out = file + ", \"error\": {\"code\": " +
                          (outcome.code ? std::to_string(outcome.code) : "null") + ", \"text\": " +
                          JsonString(outcome.why) + "}}";
        return outcome;
    }
    const vekhost::PageSession& session = reader.session();
    VektTagList tags = vekhost::Entry<VekPngPageTagsFn>(driver, VEKIF_PAGE_TAGS)(session.page);
    const int32_t count = tags ? VektTagListCount(tags) : 0;
    std::string out;
    for (int32_t i = 0; i < count; i++) {
        VektTag tag = VektTagListGetAt(tags, i);
        int32_t id = 0;
        if (!tag || VektTagGetId(tag, &id) < 0) continue;
        const char* known = TagName(id);
        const std::string tagName = known ? known : "Tag" + std::to_string(id);
        if (settings.json)
            out += std::string(out.empty() ? "" : ", ") + JsonString(tagName) + ": " + JsonValue(tag);
        else
            out += (prefixed ? name + ": " : std::string()) + tagName + ": " + Value(id, tag) + "\n";
    }
    outcome.out = settings.json ? file + ", \"tags\": {" + out + "}}" : out;
    return outcome;
}

}  // namespace

int RunInfo(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    InfoSettings settings;
    std::vector<OptionSpec> specs = {BaseUrlOptionSpec(settings.base),
                                     {{"--json"}, nullptr, [&settings](const std::string&) {
                                          settings.json = true;
                                          return std::string();
                                      }}};
    AddBatchOptions(specs, settings.batch, false);
    std::vector<std::string> names;
    const std::string why = ParseOptions(args, specs, names);
    if (!why.empty()) return FailUsageWhy(why);
    if (names.empty()) return FailUsage();
    const bool batch = IsBatch(names.size(), settings.batch);
    const std::vector<FileTask> tasks = ListTasks(names, settings.batch, {".png"}, "");
    const OutputFraming framing = settings.json ? OutputFraming{"[\n", ",\n", "\n]\n"} : OutputFraming{};
    return RunTasks(tasks, settings.batch, batch, framing,
                    [&](const FileTask& task) { return Describe(driver, task.input, settings, batch); });
}

}  // namespace vekcli
