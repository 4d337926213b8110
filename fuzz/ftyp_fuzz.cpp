// libFuzzer target: see oct::fuzz::checkFtyp in picture_targets.h for the
// property. Seeds: corpus/ftyp_fuzz/ (heads of HEIF, AVIF and JPEG XL files).
#include <cstddef>
#include <cstdint>

#include "picture_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!oct::fuzz::checkFtyp(data, size)) __builtin_trap();
    return 0;
}
