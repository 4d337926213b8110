// The property of the browser module's fromBytes (web/src/bindings.c, built
// natively here), as a plain function that the libFuzzer entry and the seed
// replay test both call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catch_targets.h"
#include "oct.h"

// The module's calls, as web/src/bindings.c defines them.
extern "C" {
OctImage* octWebFromBytes(const void* data, std::int32_t size);
std::int32_t octWebWidth(OctImage* record);
std::int32_t octWebHeight(OctImage* record);
std::int32_t octWebAlpha(OctImage* record);
void octWebFree(OctImage* record);
std::int32_t octWebLevels(OctImage* record, std::uint8_t* levels, std::uint8_t* alphaLevels);
std::int32_t octWebPixels(OctImage* record, std::uint8_t* rgba);
std::int32_t octWebLastError(char* text, std::int32_t size);
}

namespace oct::fuzz {

// Input: any bytes, handed to the module's fromBytes as the page hands it a
// file. Either it fails with a cause and a reason to show, or it gives an
// image whose levels are all 0..7 and whose rebuilt pixels are gray, one gray
// for each level (and one opacity for each alpha level; opaque without
// alpha), top row first as the page draws them. Inputs that state more than
// 64 K pixels are skipped, as for catch_fuzz.
inline bool checkWebFromBytes(const std::uint8_t* data, std::size_t size) {
    constexpr std::int64_t kMaxPixels = std::int64_t{1} << 16;
    if (size > INT32_MAX || detail::statedPixels(data, size) > kMaxPixels) return true;
    const std::vector<std::uint8_t> bytes(data, data + size);  // exactly its size
    OctImage* image = octWebFromBytes(bytes.data(), static_cast<std::int32_t>(size));
    if (!image) {
        char reason[256] = {};
        return octWebLastError(reason, sizeof reason) != 0 && reason[0] != 0;
    }
    const std::int32_t width = octWebWidth(image), height = octWebHeight(image);
    const bool alpha = octWebAlpha(image) != 0;
    bool ok = width >= 1 && height >= 1;
    // Pictures the platform's codecs decode are not held to the stated
    // pixels above; their levels are looked at up to 4 M pixels.
    if (ok && std::int64_t{width} * height <= std::int64_t{1} << 22) {
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::vector<std::uint8_t> levels(pixels, 0xFF), alphaLevels(pixels, 0xFF), rgba(pixels * 4);
        ok = octWebLevels(image, levels.data(), alpha ? alphaLevels.data() : nullptr) == 1 &&
             octWebPixels(image, rgba.data()) == 1;
        int grayOf[8], opacityOf[8];
        std::memset(grayOf, -1, sizeof grayOf);
        std::memset(opacityOf, -1, sizeof opacityOf);
        for (std::size_t i = 0; ok && i < pixels; ++i) {
            const std::uint8_t* p = &rgba[4 * i];
            const std::uint8_t level = levels[i], alphaLevel = alpha ? alphaLevels[i] : 0;
            ok = level <= 7 && alphaLevel <= 7 && p[0] == p[1] && p[1] == p[2] && (alpha || p[3] == 255);
            if (ok && grayOf[level] < 0) grayOf[level] = p[0];
            if (ok && opacityOf[alphaLevel] < 0) opacityOf[alphaLevel] = p[3];
            ok = ok && grayOf[level] == p[0] && opacityOf[alphaLevel] == p[3];
        }
    }
    octWebFree(image);
    return ok;
}

}  // namespace oct::fuzz
