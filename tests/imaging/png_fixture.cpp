// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/imaging/png_fixture.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace kestrum::testing {
namespace {

// Builds a blank PNG in memory with zlib alone, no image library. The signature comes first, then
// the chunks are appended in the order the format demands: header, compressed pixels, end. One
// helper frames each chunk with its length, type and checksum, and the pixels are compressed row
// by row, so the raw picture is never held whole.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const std::string& type,
              const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, without the type or the checksum.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so those two are joined first.
    std::vector<std::uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out,
                 static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::vector<std::uint8_t> deflateZeroRows(std::uint32_t width, std::uint32_t height) {
    // Each row: filter byte 0, then width RGBA pixels of zero.
    std::vector<std::uint8_t> row(1 + static_cast<std::size_t>(width) * 4, 0);
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(64 * 1024);
    // One pass more than there are rows: the last feeds no input and only finishes the stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int flush = last ? Z_FINISH : Z_NO_FLUSH;
        // A full buffer may mean more output is waiting, so deflate runs again until it leaves
        // room to spare.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.insert(out.end(), buffer.data(),
                       buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::vector<std::uint8_t> blankPNG(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", deflateZeroRows(width, height));
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace kestrum::testing
