// PNG out. Indexed pictures go to our own writer around libdeflate
// (png_indexed.cpp); RGB and RGBA, with their per-row filters, through
// libspng, streamed: each row is asked for, filtered and deflated, and the
// compressed bytes go straight to the sink, so no copy of the whole picture
// is made.
#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/fail_inject.h"
#include "platform/fail_reason.h"
#include "platform/png_encode.h"
#include "platform/posix/png_indexed.h"

namespace oct::plat {
namespace {

int toSink(spng_ctx*, void* user, void* bytes, std::size_t n) {
    const auto* sink = static_cast<const ByteSink*>(user);
    return sink->write(sink->context, bytes, n) ? 0 : SPNG_IO_ERROR;
}

bool describe(spng_ctx* ctx, const PngPicture& p) {
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(p.width);
    ihdr.height = static_cast<std::uint32_t>(p.height);
    ihdr.bit_depth = static_cast<std::uint8_t>(p.bitDepth);
    ihdr.color_type = p.colour == PngColour::Indexed ? SPNG_COLOR_TYPE_INDEXED
                      : p.colour == PngColour::Rgb   ? SPNG_COLOR_TYPE_TRUECOLOR
                                                     : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(ctx, &ihdr)) return false;
    if (p.colour == PngColour::Indexed) {
        if (p.paletteSize < 1 || p.paletteSize > 256 || p.alphaCount < 0 || p.alphaCount > p.paletteSize) return false;
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(p.paletteSize);
        for (std::int32_t i = 0; i < p.paletteSize; ++i) {
            plte.entries[i].red = p.palette[3 * i];
            plte.entries[i].green = p.palette[3 * i + 1];
            plte.entries[i].blue = p.palette[3 * i + 2];
        }
        if (spng_set_plte(ctx, &plte)) return false;
        if (p.alphaCount > 0) {
            spng_trns trns{};
            trns.n_type3_entries = static_cast<std::uint32_t>(p.alphaCount);
            std::memcpy(trns.type3_alpha, p.alpha, static_cast<std::size_t>(p.alphaCount));
            if (spng_set_trns(ctx, &trns)) return false;
        }
    }
    // Z_FILTERED (fewer short matches) suits filtered RGB rows and, measured,
    // unfiltered palette indices too: 1 % smaller than the default strategy.
    return spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, p.level) == 0 &&
           spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_FILTERED) == 0 &&
           spng_set_option(ctx, SPNG_FILTER_CHOICE, p.filter ? SPNG_FILTER_CHOICE_ALL : SPNG_DISABLE_FILTERING) == 0;
}

}  // namespace

bool pngEncode(const PngPicture& picture, const ByteSink& sink) {
    if (picture.width < 1 || picture.height < 1 || !picture.row) return false;
    if (picture.colour == PngColour::Indexed && !picture.filter) return pngEncodeIndexed(picture, sink);
    if (failThisCall(FailKind::Codec)) return false;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return failNoMemory(0);
    std::vector<std::uint8_t> row;
    bool ok = true;
    try {
        row.resize(pngRowBytes(picture));
    } catch (const std::bad_alloc&) {
        ok = failNoMemory(pngRowBytes(picture));
    }
    ok = ok && spng_set_png_stream(ctx, toSink, const_cast<ByteSink*>(&sink)) == 0 && describe(ctx, picture);
    if (ok) {
        const int result = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
        if (result == SPNG_EMEM) failNoMemory(0);
        ok = result == 0;
    }
    for (std::int32_t y = 0; ok && y < picture.height; ++y) {
        picture.row(picture.rowContext, y, row.data());
        const int result = spng_encode_row(ctx, row.data(), row.size());
        // The last row ends the image (and, with FINALIZE, writes IEND).
        ok = result == 0 || (result == SPNG_EOI && y == picture.height - 1);
        if (result == SPNG_EMEM) failNoMemory(0);
    }
    spng_ctx_free(ctx);
    return ok;
}

}  // namespace oct::plat
