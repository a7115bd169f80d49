// The stand-in Internet library's InternetCombineUrlW, loaded as the driver
// loads it: reference resolution as RFC 3986 gives it (its examples of
// section 5.4 against their base), and the buffer-length protocol.
#include <gtest/gtest.h>

#include <string>

#include "common/module_loader.h"

namespace {

// InternetCombineUrlW as the tests call it: base, reference, output buffer, length in UTF-16 units
// (read and written back) and flags. It returns 1 on success and 0 on refusal.
typedef int32_t (*CombineFn)(const char16_t*, const char16_t*, char16_t*, uint32_t*, uint32_t);

CombineFn Combine() {
    // Both statics are set once, so the library is loaded by the first call and the same pointer
    // serves later ones. A failed load gives null, which is why each test asserts on Combine()
    // before using it.
    static vekhost::Module module;
    static CombineFn fn = [] {
        std::string error;
        if (!vekhost::LoadModule("wininet", module, &error)) return static_cast<CombineFn>(nullptr);
        return reinterpret_cast<CombineFn>(vekhost::FindProc(module, "InternetCombineUrlW"));
    }();
    return fn;
}

// Widens one byte to one unit, which is right for ASCII only; the example URLs keep to that.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(StandInCombineUrl, ResolvesTheReferenceExamples) {
    ASSERT_NE(Combine(), nullptr);
    const std::u16string base = u"http://a/b/c/d;p?q";
    const struct {
        const char* reference;
        const char* target;
    } cases[] = {
        {"g:h", "g:h"},           {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},    {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},    {"./", "http://a/b/c/"},        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},  {"../..", "http://a/"},         {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},      {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"},    {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},      {"a b.png", "http://a/b/c/a%20b.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        char16_t buffer[256] = {};
        // One less than the buffer, whose last unit stays zero. On success the length comes back
        // without the terminator: "g:h" gives 3.
        uint32_t length = 255;
        ASSERT_EQ(Combine()(base.c_str(), Wide(c.reference).c_str(), buffer, &length, 0), 1);
        EXPECT_EQ(std::u16string(buffer), Wide(c.target));
        EXPECT_EQ(length, Wide(c.target).size());
    }
}

TEST(StandInCombineUrl, AnEmptyBaseLeavesTheNameAndAShortBufferIsRefused) {
    ASSERT_NE(Combine(), nullptr);
    char16_t buffer[64] = {};
    uint32_t length = 63;
    ASSERT_EQ(Combine()(u"", u"x.png", buffer, &length, 0), 1);
    EXPECT_EQ(std::u16string(buffer), u"x.png");
    length = 63;
    // A null base acts like an empty one here. The dot segments are still resolved, while the
    // scheme keeps its capitals.
    ASSERT_EQ(Combine()(nullptr, u"FTP://h/a/../b.png", buffer, &length, 0), 1);
    EXPECT_EQ(std::u16string(buffer), u"FTP://h/b.png");
    // 14 units and the terminator do not fit in 14: refused, with the size it takes.
    length = 14;
    // A marker that must survive: the refused call may not overwrite the start of the buffer.
    buffer[0] = u'#';
    EXPECT_EQ(Combine()(u"http://h/", u"abcde", buffer, &length, 0), 0);
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(buffer[0], u'#');
    // A lone surrogate is not text.
    const char16_t broken[] = {u'a', char16_t(0xD800), 0};
    length = 63;
    EXPECT_EQ(Combine()(u"http://h/", broken, buffer, &length, 0), 0);
}

}  // namespace
