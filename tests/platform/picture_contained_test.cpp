// HEIF, AVIF and JPEG XL decoded in a child process give what the codecs
// give in this process: the same header, frames and pixels, or the same
// reason. Linux only (the Windows codecs run in the process). The sanitized
// builds decode in the process by default; this test forks from them while
// no other thread of the program runs, which their allocators allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fail_reason.h"
#include "platform/pictures.h"
#include "test_files.h"

namespace oct::plat {
namespace {

namespace fs = std::filesystem;
using octtest::Bytes;

#ifndef _WIN32

// Every frame of a picture decoded at 4 bytes a pixel, top row first, with
// its header and frame rectangles; or the reason it failed.
struct Decoded {
    bool ok = false;
    FailReason reason{};
    PictureInfo info{};
    std::vector<PictureFrame> frames;
    std::vector<std::vector<std::uint8_t>> pixels;
};

bool sameFrame(const PictureFrame& a, const PictureFrame& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           a.delayMs == b.delayMs && a.disposal == b.disposal && a.blend == b.blend;
}

Decoded decode(PictureFormat format, const Bytes& bytes, bool bottomUp) {
    Decoded out;
    failBegin();
    const PictureLimits limits{.maxSide = 32767, .maxBytes = std::int64_t{1} << 30, .maxFrames = 1000};
    PictureReader* reader = pictureOpen(format, bytes.data(), bytes.size(), limits, out.info);
    out.ok = reader != nullptr;
    for (std::int32_t i = 0; out.ok && i < out.info.frameCount; ++i) {
        PictureFrame frame{};
        out.ok = pictureFrameInfo(reader, i, frame);
        if (!out.ok) break;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(frame.width) * frame.height * 4 + 1, 0xA5);
        out.ok = pictureDecode(reader, i, rows.data(), frame.width * 4 > 0 ? frame.width * 4 : 4, 4, bottomUp);
        out.frames.push_back(frame);
        out.pixels.push_back(std::move(rows));
    }
    if (!out.ok) out.reason = failLast();
    pictureClose(reader);
    return out;
}

struct Case {
    const char* folder;
    PictureFormat format;
};

TEST(PictureContained, AChildGivesWhatTheCodecGivesInTheProcess) {
    const Case cases[] = {{"heif/libheif", PictureFormat::Heif},
                          {"avif/libavif", PictureFormat::Avif},
                          {"jxl/conformance", PictureFormat::Jxl}};
    const bool was = pictureDecodeInProcess(true);
    int pictures = 0;
    for (const Case& c : cases)
        for (const auto& entry : fs::directory_iterator(fs::path(OCT_CORPUS_DIR) / c.folder)) {
            if (entry.path().filename() == "LICENSE") continue;
            Bytes bytes = octtest::readFile(entry.path());
            // Whole, and cut in half: a failure's reason crosses too.
            for (const bool whole : {true, false}) {
                if (!whole) bytes.resize(bytes.size() / 2);
                for (const bool bottomUp : {false, true}) {
                    pictureDecodeInProcess(true);
                    const Decoded here = decode(c.format, bytes, bottomUp);
                    pictureDecodeInProcess(false);
                    const Decoded there = decode(c.format, bytes, bottomUp);
                    const std::string name = entry.path().string() + (whole ? "" : " (cut)");
                    ASSERT_EQ(here.ok, there.ok) << name;
                    EXPECT_EQ(here.reason.code, there.reason.code) << name;
                    EXPECT_STREQ(here.reason.text, there.reason.text) << name;
                    EXPECT_EQ(std::memcmp(&here.info, &there.info, sizeof here.info), 0) << name;
                    EXPECT_TRUE(std::equal(here.frames.begin(), here.frames.end(), there.frames.begin(),
                                           there.frames.end(), sameFrame))
                        << name;
                    EXPECT_TRUE(here.pixels == there.pixels) << name;
                    if (whole && here.ok) ++pictures;
                }
            }
        }
    pictureDecodeInProcess(was);
    EXPECT_GE(pictures, 2 * 12);
}

#endif

}  // namespace
}  // namespace oct::plat
