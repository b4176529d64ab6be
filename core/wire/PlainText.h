#pragma once

// Internal to the codec: finding the texts that JSON carries as they are.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Wire::detail {

/// Whether the eight bytes at s hold a quote, a backslash, a control character or a byte
/// beyond ASCII: anything but text that JSON carries unchanged and that counts one character
/// a byte.
inline bool specialIn8(const char* s)
{
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t quote = zeroByte(w ^ (ones * '"'));
    const std::uint64_t backslash = zeroByte(w ^ (ones * '\\'));
    const std::uint64_t control = (w - ones * 0x20) & ~w & highs; // a byte below 0x20
    return (quote | backslash | control | (w & highs)) != 0;
}

/// True when the text is printable ASCII without a quote or a backslash: valid UTF-8 with one
/// character a byte, written into JSON as it is. Most texts of the packets are.
inline bool plainAscii(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    for (; end - p >= 8; p += 8) {
        if (specialIn8(p))
            return false;
    }
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

/// What one pass over a UTF-8 text finds: whether it is valid UTF-8 (RFC 3629), how many
/// characters it holds, and whether JSON needs an escape in it.
struct TextScan {
    bool valid = true;
    bool needsEscape = false;
    int characters = 0;
};

inline TextScan scanText(std::string_view text)
{
    TextScan scan;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    auto in = [&](const unsigned char* s, unsigned char lo, unsigned char hi) { return s < end && *s >= lo && *s <= hi; };
    while (p < end) {
        // Runs of plain ASCII, eight bytes at a time.
        while (end - p >= 8 && !specialIn8(reinterpret_cast<const char*>(p))) {
            p += 8;
            scan.characters += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        ++scan.characters;
        if (c < 0x80) {
            scan.needsEscape = scan.needsEscape || c < 0x20 || c == '"' || c == '\\';
            ++p;
            continue;
        }
        size_t n = 0;
        if (c >= 0xC2 && c <= 0xDF)
            n = in(p + 1, 0x80, 0xBF) ? 2 : 0;
        else if (c == 0xE0)
            n = in(p + 1, 0xA0, 0xBF) && in(p + 2, 0x80, 0xBF) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            n = in(p + 1, 0x80, 0xBF) && in(p + 2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xED)
            n = in(p + 1, 0x80, 0x9F) && in(p + 2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xF0)
            n = in(p + 1, 0x90, 0xBF) && in(p + 2, 0x80, 0xBF) && in(p + 3, 0x80, 0xBF) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3)
            n = in(p + 1, 0x80, 0xBF) && in(p + 2, 0x80, 0xBF) && in(p + 3, 0x80, 0xBF) ? 4 : 0;
        else if (c == 0xF4)
            n = in(p + 1, 0x80, 0x8F) && in(p + 2, 0x80, 0xBF) && in(p + 3, 0x80, 0xBF) ? 4 : 0;
        if (n == 0) {
            scan.valid = false;
            return scan;
        }
        p += n;
    }
    return scan;
}

} // namespace Wire::detail
