/*
 * Resolves a reference in three stages: Split takes both strings apart, CombineUrl chooses each
 * part from the reference or the base, and Recompose joins the choice into one string. Escaping
 * comes last, over the joined text, so the earlier stages see the characters as the caller gave
 * them. No input is refused: text that has no scheme, authority, query or fragment simply ends up
 * as a path.
 */
#include "combine_url.h"

#include <cctype>
#include <cstdio>

namespace wininet {

namespace {

// A URI reference split into its five parts (RFC 3986, appendix B); the
// `has` flags tell an absent part from an empty one.
struct UriParts {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

// The casts matter because the character functions are undefined for negative values, which bytes
// from 0x80 up have where char is signed.
bool IsSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

UriParts Split(const std::string& text) {
    UriParts parts;
    size_t at = 0;
    // Only the first colon can end a scheme, and everything before it must qualify. In "a/b:c" the
    // slash disqualifies it, so the whole text stays a path; ":x" has nothing before the colon and
    // is a path too.
    size_t colon = text.find(':');
    if (colon != std::string::npos && colon > 0) {
        bool scheme = true;
        for (size_t i = 0; i < colon && scheme; ++i) scheme = IsSchemeChar(text[i], i == 0);
        if (scheme) {
            parts.scheme = text.substr(0, colon);
            parts.hasScheme = true;
            at = colon + 1;
        }
    }
    // After "http:" alone, `at` equals the size, which compare accepts and answers with no match.
    if (text.compare(at, 2, "//") == 0) {
        size_t end = text.find_first_of("/?#", at + 2);
        if (end == std::string::npos) end = text.size();
        parts.authority = text.substr(at + 2, end - at - 2);
        parts.hasAuthority = true;
        at = end;
    }
    size_t end = text.find_first_of("?#", at);
    if (end == std::string::npos) end = text.size();
    parts.path = text.substr(at, end - at);
    at = end;
    if (at < text.size() && text[at] == '?') {
        // Only '#' ends the query, so a second '?' stays inside it.
        end = text.find('#', at);
        if (end == std::string::npos) end = text.size();
        parts.query = text.substr(at + 1, end - at - 1);
        parts.hasQuery = true;
        at = end;
    }
    if (at < text.size() && text[at] == '#') {
        parts.fragment = text.substr(at + 1);
        parts.hasFragment = true;
    }
    return parts;
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string input) {
    std::string output;
    // Each round consumes the front of `input`. "/a/b/../c" first moves "/a" and "/b" to the
    // output; "/../c" then becomes "/c" and cuts the output back to "/a", giving "/a/c".
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            // The slash after the dots is kept to start the next segment. With no output left to
            // cut, the erase does nothing, so surplus ".." stops at the root.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            size_t cut = output.rfind('/');
            output.erase(cut == std::string::npos ? 0 : cut);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // Searching from 1 skips the segment's own leading slash; the slash that ends it stays
            // behind for the next round's tests.
            size_t next = input.find('/', 1);
            if (next == std::string::npos) next = input.size();
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

// Section 5.2.3.
std::string Merge(const UriParts& base, const std::string& path) {
    if (base.hasAuthority && base.path.empty()) return "/" + path;
    size_t cut = base.path.rfind('/');
    return cut == std::string::npos ? path : base.path.substr(0, cut + 1) + path;
}

// Section 5.3.
std::string Recompose(const UriParts& t) {
    std::string out;
    if (t.hasScheme) out += t.scheme + ":";
    if (t.hasAuthority) out += "//" + t.authority;
    out += t.path;
    if (t.hasQuery) out += "?" + t.query;
    if (t.hasFragment) out += "#" + t.fragment;
    return out;
}

std::string EncodeUnsafe(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // '%' is left alone, so existing escapes are not escaped twice, and bytes from 0x80 up
        // pass through, which keeps UTF-8 whole. A space becomes "%20", three characters and the
        // terminator.
        if (u <= 0x20 || u == 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string CombineUrl(const std::string& base, const std::string& reference) {
    const UriParts r = Split(reference);
    if (base.empty()) {
        if (!r.hasScheme) return EncodeUnsafe(reference);
        UriParts t = r;
        t.path = RemoveDotSegments(r.path);
        return EncodeUnsafe(Recompose(t));
    }
    const UriParts b = Split(base);
    UriParts t;
    // Section 5.2.2, strict.
    if (r.hasScheme) {
        // A scheme equal to the base's gets no special treatment: "http:g" stays "http:g" and
        // takes nothing from the base.
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t.authority = r.authority;
            t.hasAuthority = true;
            t.path = RemoveDotSegments(r.path);
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.hasQuery ? r.query : b.query;
                t.hasQuery = r.hasQuery || b.hasQuery;
            } else {
                t.path = RemoveDotSegments(r.path[0] == '/' ? r.path : Merge(b, r.path));
                t.query = r.query;
                t.hasQuery = r.hasQuery;
            }
            t.authority = b.authority;
            t.hasAuthority = b.hasAuthority;
        }
        t.scheme = b.scheme;
        t.hasScheme = b.hasScheme;
    }
    // The base's fragment is dropped even when the reference has none.
    t.fragment = r.fragment;
    t.hasFragment = r.hasFragment;
    return EncodeUnsafe(Recompose(t));
}

}  // namespace wininet
