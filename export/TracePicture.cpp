// SPDX-License-Identifier: MIT
// Draws exactly the pixels the application's pen strokes cover: every sample's level, at each edge
// the whole vertical run between the two levels, and the end point one pixel past the last sample.
// The PNG is encoded with libpng a row at a time, so a long capture needs a few rows of memory.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "export/ExportDetail.h"
#include "export/TraceBitmap.h"

namespace vantix::exporter {
namespace {

// The widest picture PNG can describe.
constexpr int64_t kMaxWidth = 0x7fffffff;

void setBlack(std::vector<uint8_t>& row, int64_t x) {
    row[static_cast<std::size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// The picture's pixel rows, top to bottom. A channel's band has three distinct rows (the high level,
// the rows between the levels that only edges cross, the low level), drawn when the band begins.
class TraceRows {
public:
    explicit TraceRows(const detail::View& view)
        : view_(view), width_(kTraceLeft + view.count + kTraceRight), stride_((width_ + 7) / 8) {
        for (auto* row : {&blank_, &high_, &middle_, &low_}) row->assign(stride_, 0);
    }

    int64_t width() const { return width_; }
    int height() const { return (view_.channels + 1) * kTraceRowStep; }
    std::size_t stride() const { return stride_; }

    // The next row; height() calls in all.
    const uint8_t* next() {
        const int band = y_ / kTraceRowStep - 1;  // -1: the blank row above the first channel
        const int at = y_ % kTraceRowStep;
        ++y_;
        if (band < 0) return blank_.data();
        if (at == 0) view_.visit([&](const auto& samples) { draw(samples, band); });
        if (at == kTraceHigh) return high_.data();
        if (at == kTraceLow) return low_.data();
        return at > kTraceHigh && at < kTraceLow ? middle_.data() : blank_.data();
    }

private:
    template <class Samples>
    void draw(const Samples& samples, int c) {
        for (auto* row : {&high_, &middle_, &low_}) std::fill(row->begin(), row->end(), 0);
        bool previous = samples.high(c, 0);
        for (int64_t i = 0; i < view_.count; ++i) {
            const bool now = samples.high(c, i);
            const int64_t x = kTraceLeft + i;
            if (i > 0 && now != previous) {
                setBlack(high_, x);
                setBlack(middle_, x);
                setBlack(low_, x);
            }
            setBlack(now ? high_ : low_, x);
            previous = now;
        }
        setBlack(previous ? high_ : low_, kTraceLeft + view_.count);
    }

    const detail::View& view_;
    int64_t width_;
    std::size_t stride_;
    int y_ = 0;
    std::vector<uint8_t> blank_, high_, middle_, low_;
};

struct PngOutput {
    detail::Sink* sink;
    std::string error;
};

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
    static_cast<PngOutput*>(png_get_io_ptr(png))
        ->sink->put(std::string_view(reinterpret_cast<char*>(data), size));
}

void pngFlush(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
    static_cast<PngOutput*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// The library never prints; a warning changes nothing in the file.
void pngWarning(png_structp, png_const_charp) {}

// A libpng error returns here by longjmp: this frame owns nothing with a destructor to skip, and
// the rows are drawn between libpng's calls, never under them.
bool encode(png_structp png, png_infop info, TraceRows& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxWidth), static_cast<png_uint_32>(kMaxWidth));
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width()), static_cast<png_uint_32>(rows.height()),
                 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_invert_mono(png);  // a set bit is black, and black is grey level 0
    for (int y = 0; y < rows.height(); ++y) png_write_row(png, rows.next());
    png_write_end(png, info);
    return true;
}

}  // namespace

TraceBitmap traceBitmap(const Capture& capture, Range range) {
    std::string reason;
    const auto view = detail::makeView(capture, range, &reason);
    if (!view || kTraceLeft + view->count + kTraceRight > kMaxWidth) return {};
    TraceRows rows(*view);
    TraceBitmap bitmap;
    bitmap.width = static_cast<int>(rows.width());
    bitmap.height = rows.height();
    bitmap.bits.resize(rows.stride() * static_cast<std::size_t>(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(&bitmap.bits[y * rows.stride()], rows.next(), rows.stride());
    return bitmap;
}

namespace detail {

std::string writePng(Sink& sink, const View& view) {
    if (kTraceLeft + view.count + kTraceRight > kMaxWidth) {
        return "the picture of " + std::to_string(view.count) + " samples is too large";
    }
    PngOutput output{&sink, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot encode the picture as PNG";
    }
    png_set_write_fn(png, &output, pngWrite, pngFlush);
    TraceRows rows(view);
    const bool written = encode(png, info, rows);
    png_destroy_write_struct(&png, &info);
    return written ? std::string() : "cannot encode the picture as PNG: " + output.error;
}

}  // namespace detail
}  // namespace vantix::exporter
