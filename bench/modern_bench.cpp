// What decoding HEIF, AVIF and JPEG XL in a child process costs against the
// same codecs in this process (Linux; the Windows codecs always run in the
// process, so both arguments time the same there): octLoad of a small and a
// larger test picture of each format.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "oct.h"
#include "platform/pictures.h"

namespace {

const char* const kPictures[] = {"avif/libavif/white_1x1.avif", "heif/libheif/rainbow-451x461.heic",
                                 "avif/libavif/colors_hdr_srgb.avif", "jxl/conformance/bench_oriented_brg.jxl"};

void BM_OctLoadModern(benchmark::State& state) {
    // OCT_BENCH_PHOTO is tests/data/photo/harvesters.bmp.
    const std::filesystem::path data = std::filesystem::path(OCT_BENCH_PHOTO).parent_path().parent_path();
    const std::u16string name = (data / kPictures[state.range(0)]).u16string();
    const bool was = oct::plat::pictureDecodeInProcess(state.range(1) != 0);
    for (auto _ : state) {
        OctImage* record = octLoad(name.c_str());
        if (!record) state.SkipWithError("octLoad failed");
        octFree(record);
    }
    oct::plat::pictureDecodeInProcess(was);
    state.SetLabel(kPictures[state.range(0)]);
}
BENCHMARK(BM_OctLoadModern)
    ->ArgNames({"picture", "inProcess"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
