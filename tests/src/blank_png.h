#ifndef TINTWELL_TESTS_SRC_BLANK_PNG_H
#define TINTWELL_TESTS_SRC_BLANK_PNG_H

// An all-zero PNG of any declared size, written row by row so that even a
// frame of billions of pixels costs only its compressed bytes: the fixture
// of a decompression bomb, and of the largest frame that still opens.

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace files_test {

inline void put_be32(std::string &b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b += static_cast<char>(v >> shift & 0xff);
}

inline void png_chunk(std::string &png, const char *type, const std::string &data)
{
    put_be32(png, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put_be32(png, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

// bit_depth 1 to 16; colour_type 0 (grey) or 2 (RGB).
inline std::string blank_png(uint32_t width, uint32_t height, int bit_depth, int colour_type)
{
    const int channels = colour_type == 2 ? 3 : 1;
    const size_t row_bytes = 1 + (static_cast<size_t>(width) * channels * bit_depth + 7) / 8;
    const std::vector<unsigned char> row(row_bytes, 0); // filter 0, then zero samples
    std::string idat;
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::vector<unsigned char> out(1 << 16);
    for (uint32_t y = 0; y <= height; y++) {
        const bool last = y == height;
        z.next_in = const_cast<Bytef *>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row_bytes);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<const char *>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr += {static_cast<char>(bit_depth), static_cast<char>(colour_type), 0, 0, 0};
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png_chunk(png, "IHDR", ihdr);
    png_chunk(png, "IDAT", idat);
    png_chunk(png, "IEND", "");
    return png;
}

} // namespace files_test

#endif
