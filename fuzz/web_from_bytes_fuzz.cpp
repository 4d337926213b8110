// libFuzzer target: see oct::fuzz::checkWebFromBytes in web_targets.h for
// the property. Seeds: corpus/web_from_bytes_fuzz/ (level files, BMPs and
// icons, what the module reads itself).
#include <cstddef>
#include <cstdint>

#include "runtime/module.h"
#include "web_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    oct::modStartAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!oct::fuzz::checkWebFromBytes(data, size)) __builtin_trap();
    return 0;
}
