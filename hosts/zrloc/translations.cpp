// The localisation library stand-in: identity translation unless a host or
// test has registered a translation for a text.
//
// Every translation ever registered stays alive until LocClearTranslations,
// so a handle from LocFindText remains readable after its text is replaced;
// a handle that is not one of ours reads as an empty text.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vekpng/localisation.h"

struct LocTextRec {
    std::string text;
};

namespace {

struct Translations {
    std::mutex lock;
    std::map<std::string, LocTextRec*> current;
    std::vector<std::unique_ptr<LocTextRec>> all;
};

Translations& TheTranslations() {
    static Translations* translations = new Translations;  // lives as long as the process
    return *translations;
}

bool Known(const Translations& t, const LocTextRec* handle) {
    for (const auto& entry : t.all)
        if (entry.get() == handle) return true;
    return false;
}

size_t BoundedLength(const char* text) { return text ? strnlen(text, LOC_MAX_TEXT + 1) : 0; }

// Copies text into buffer with its NUL, cut so that the NUL fits.
char* CopyCut(char* buffer, const char* text, size_t length, int32_t size) {
    if (!buffer || size <= 0) return buffer;
    size_t copied = length < size_t(size) ? length : size_t(size) - 1;
    if (copied) std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return buffer;
}

int32_t SizeWithNul(size_t length) { return int32_t(length + 1); }

}  // namespace

extern "C" {

int32_t VEK_CALL LocGetLength(const char* text) {
    if (!text) return 0;
    Translations& t = TheTranslations();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.current.find(text);
    return int32_t(found != t.current.end() ? found->second->text.size() : BoundedLength(text));
}

char* VEK_CALL LocGetText(char* buffer, const char* text, int32_t size) {
    if (!text) return CopyCut(buffer, "", 0, size);
    Translations& t = TheTranslations();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.current.find(text);
    if (found != t.current.end()) return CopyCut(buffer, found->second->text.data(), found->second->text.size(), size);
    return CopyCut(buffer, text, BoundedLength(text), size);
}

LocText VEK_CALL LocFindText(const char* text, int32_t* sizeOut) {
    if (sizeOut) *sizeOut = SizeWithNul(BoundedLength(text));
    if (!text) return nullptr;
    Translations& t = TheTranslations();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.current.find(text);
    if (found == t.current.end()) return nullptr;
    if (sizeOut) *sizeOut = SizeWithNul(found->second->text.size());
    return found->second;
}

char* VEK_CALL LocLoadText(char* buffer, LocText handle, int32_t size) {
    Translations& t = TheTranslations();
    std::lock_guard<std::mutex> hold(t.lock);
    if (!Known(t, handle)) return CopyCut(buffer, "", 0, size);
    return CopyCut(buffer, handle->text.data(), handle->text.size(), size);
}

int32_t VEK_CALL LocSetTranslation(const char* english, const char* localised) {
    if (!english || BoundedLength(english) > LOC_MAX_TEXT || BoundedLength(localised) > LOC_MAX_TEXT) return -1;
    Translations& t = TheTranslations();
    std::lock_guard<std::mutex> hold(t.lock);
    if (!localised) {
        t.current.erase(english);
        return 0;
    }
    t.all.push_back(std::unique_ptr<LocTextRec>(new LocTextRec{localised}));
    t.current[english] = t.all.back().get();
    return 0;
}

void VEK_CALL LocClearTranslations(void) {
    Translations& t = TheTranslations();
    std::lock_guard<std::mutex> hold(t.lock);
    t.current.clear();
    t.all.clear();
}

}  // extern "C"
