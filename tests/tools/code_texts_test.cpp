// The one list of result codes (vekpng/codes.h) against what a host reads:
// the guide's table of codes, row by row, the header's texts as C sees them,
// and the driver's string-table text of its own code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "driver_strings.h"
#include "vekpng/codes.h"

// Defined in public_headers_c.c, which is compiled as C, so C linkage is needed here for the two
// to link. It returns what VekCodeText gives when a C compiler builds the header.
extern "C" const char* CodeTextFromC(int32_t code);

namespace {

struct CodeRow {
    std::string name;
    std::string text;
};

// Expands the header's list once, turning each entry into an assignment keyed by its value.
// Assigning means a value listed twice would keep its last row.
std::map<int32_t, CodeRow> HeaderRows() {
    std::map<int32_t, CodeRow> rows;
#define VEK_TEST_CODE_ROW(name, value, text) rows[value] = CodeRow{#name, text};
    VEKPNG_CODES(VEK_TEST_CODE_ROW)
#undef VEK_TEST_CODE_ROW
    return rows;
}

// Strips the characters of `strip` from both ends, so " `NAME` " gives "NAME". A cell of nothing
// else must return early, since substr from npos would throw.
std::string Trim(const std::string& s, const char* strip = " `") {
    const size_t first = s.find_first_not_of(strip);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(strip) - first + 1);
}

// The table whose heading row starts "| code | name |": one row per code,
// "| value | `NAME` | text |". Rows that repeat a code are reported.
std::map<int32_t, CodeRow> GuideRows(const std::string& path, std::string& problems) {
    std::ifstream in(path);
    std::map<int32_t, CodeRow> rows;
    if (!in) {
        problems += "cannot read " + path + "\n";
        // The map is still empty here, so the caller also reports each header code as not in the
        // guide.
        return rows;
    }
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!inTable) {
            inTable = line.rfind("| code | name |", 0) == 0;
            continue;
        }
        // The first line without a leading bar ends the table; inTable stays true, so the check
        // after the loop fires only when no heading was found.
        if (line.rfind("|", 0) != 0) break;
        if (line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        // The leading bar is dropped so that no empty first cell appears, and getline gives no
        // cell after a closing bar: "| 5 | `N` | t |" makes three. A bar inside the text would
        // make a fourth.
        std::stringstream cellStream(line.substr(1));
        for (std::string cell; std::getline(cellStream, cell, '|');) cells.push_back(Trim(cell));
        if (cells.size() != 3) {
            problems += "not a row of three cells: " + line + "\n";
            continue;
        }
        size_t used = 0;
        int32_t value = 0;
        // stol throws on a cell without a leading number or one beyond the range of long; both end
        // as used == 0.
        try {
            value = int32_t(std::stol(cells[0], &used));
        } catch (...) {
            used = 0;
        }
        // The number must fill the cell: "12x" uses 2 of 3 characters and is refused. An empty
        // cell has size 0, so only the test for zero catches it.
        if (used == 0 || used != cells[0].size()) {
            problems += "no code in: " + line + "\n";
            continue;
        }
        if (!rows.emplace(value, CodeRow{cells[1], cells[2]}).second)
            problems += "code " + cells[0] + " twice\n";
    }
    if (!inTable) problems += "no table of codes in " + path + "\n";
    return rows;
}

TEST(CodeTexts, GuideTableShowsEveryCodeOfTheHeaderWithItsNameAndText) {
    std::string problems;
    const std::map<int32_t, CodeRow> guide = GuideRows(VEK_SOURCE_DIR "/docs/host-guide.md", problems);
    const std::map<int32_t, CodeRow> header = HeaderRows();
    for (const auto& [value, row] : header) {
        auto it = guide.find(value);
        if (it == guide.end()) {
            problems += std::to_string(value) + " " + row.name + ": not in the guide\n";
            continue;
        }
        if (it->second.name != row.name)
            problems += std::to_string(value) + ": the guide names it " + it->second.name + ", the header " +
                        row.name + "\n";
        if (it->second.text != row.text)
            problems += std::to_string(value) + ": the guide says \"" + it->second.text + "\", the header \"" +
                        row.text + "\"\n";
    }
    // The other direction: the loop above cannot see guide rows whose code the header lacks.
    for (const auto& [value, row] : guide)
        if (!header.count(value)) problems += std::to_string(value) + " " + row.name + ": not in the header\n";
    EXPECT_EQ(problems, "");
}

TEST(CodeTexts, EveryCodeHasItsOwnTextAndOthersAGenericOne) {
    const std::map<int32_t, CodeRow> header = HeaderRows();
    std::map<std::string, int32_t> seen;
    for (const auto& [value, row] : header) {
        EXPECT_STREQ(VekCodeText(value), row.text.c_str()) << value;
        EXPECT_STREQ(CodeTextFromC(value), row.text.c_str()) << value;
        EXPECT_FALSE(row.text.empty()) << value;
        // emplace fails when an earlier code has the same text, and seen then still holds that
        // code for the message.
        EXPECT_TRUE(seen.emplace(row.text, value).second) << value << " has the text of " << seen[row.text];
    }
    // Values expected to be outside the list: negative ones share one text and positive ones
    // another, out to both ends of int32_t.
    const struct {
        int32_t code;
        const char* text;
    } others[] = {
        {-2, "unknown failure"}, {-22, "unknown failure"}, {INT32_MIN, "unknown failure"},
        {1, "unexpected result"}, {INT32_MAX, "unexpected result"},
    };
    for (const auto& c : others) {
        EXPECT_STREQ(VekCodeText(c.code), c.text) << c.code;
        EXPECT_STREQ(CodeTextFromC(c.code), c.text) << c.code;
    }
}

// The driver's string table holds the text of its own code; the header
// must say the same.
TEST(CodeTexts, BitDepthTextIsTheStringTableText) {
    // Compares characters, not addresses, so the two literals may be separate but must be changed
    // together.
    EXPECT_STREQ(VekCodeText(VEK_E_BIT_DEPTH), VEKPNG_TEXT_BIT_DEPTH);
}

}  // namespace
