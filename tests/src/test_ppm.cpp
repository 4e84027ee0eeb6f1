#include "src/ppm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

#include <magick/api.h>

#include <gtest/gtest.h>

#include "tests/src/blank_png.h"
#include "tests/src/files_test_util.h"

namespace {

using files_test::blank_png;
using files_test::capture;
using files_test::ChildRun;
using files_test::exists;
using files_test::FileSizeLimit;
using files_test::in_child;
using files_test::read_file;
using files_test::TempDir;
using files_test::write_file;

using Bytes = std::vector<unsigned char>;

// A small RGB test frame with distinct values in every channel.
Bytes pattern(int w, int h)
{
    Bytes px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &px[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(x * 37 + y * 11);
            p[1] = static_cast<unsigned char>(255 - x * 23 - y * 5);
            p[2] = static_cast<unsigned char>(x * y * 13 + 7);
        }
    return px;
}

Bytes grey_pattern(int w, int h)
{
    Bytes px = pattern(w, h);
    for (size_t i = 0; i < px.size(); i += 3)
        px[i + 1] = px[i + 2] = px[i];
    return px;
}

// A smooth frame, the kind of content JPEG is meant for.
Bytes smooth(int w, int h)
{
    Bytes px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &px[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(40 + x * 4);
            p[1] = static_cast<unsigned char>(60 + y * 3);
            p[2] = static_cast<unsigned char>(120 + (x + y));
        }
    return px;
}

// Fixture files are made by GraphicsMagick directly, not by the code under
// test, so that loading is checked against an independent writer.
struct GmFrame {
    unsigned long w, h;
    const char *map;
    StorageType type;
    const void *pixels;
    unsigned depth;
};

bool gm_write(const std::string &path, const std::vector<GmFrame> &frames,
              InterlaceType interlace = NoInterlace)
{
    InitializeMagick(nullptr);
    ExceptionInfo ex;
    GetExceptionInfo(&ex);
    ImageInfo *info = CloneImageInfo(nullptr);
    Image *list = nullptr;
    bool ok = true;
    for (const GmFrame &f : frames) {
        Image *img = ConstituteImage(f.w, f.h, f.map, f.type, f.pixels, &ex);
        if (!img) {
            ok = false;
            break;
        }
        img->depth = f.depth;
        g_strlcpy(img->filename, path.c_str(), sizeof img->filename);
        AppendImageToList(&list, img);
    }
    // Appending leaves the pointer on the newest image.
    if (list)
        list = GetFirstImageInList(list);
    if (ok && list) {
        g_strlcpy(info->filename, path.c_str(), sizeof info->filename);
        info->adjoin = 1;
        info->interlace = interlace;
        ok = WriteImage(info, list) != 0;
    }
    if (list)
        DestroyImageList(list);
    DestroyImageInfo(info);
    DestroyExceptionInfo(&ex);
    DestroyMagick();
    return ok;
}

// What GraphicsMagick itself makes of a file: format, first image's size,
// number of images and the estimated JPEG quality.
struct GmInfo {
    bool read = false;
    std::string magick;
    unsigned long w = 0, h = 0;
    int images = 0;
    std::string jpeg_quality;
    bool cmyk = false; // as stored, before any conversion
    bool lab = false;
    std::string warning; // what the decoder warned of, if anything
};

GmInfo gm_info(const std::string &path)
{
    GmInfo gi;
    InitializeMagick(nullptr);
    ExceptionInfo ex;
    GetExceptionInfo(&ex);
    ImageInfo *info = CloneImageInfo(nullptr);
    g_strlcpy(info->filename, path.c_str(), sizeof info->filename);
    if (Image *img = ReadImage(info, &ex)) {
        gi.read = true;
        gi.magick = img->magick;
        gi.w = img->columns;
        gi.h = img->rows;
        gi.cmyk = img->colorspace == CMYKColorspace;
        gi.lab = img->colorspace == LABColorspace;
        if (ex.severity >= WarningException && ex.severity < ErrorException && ex.reason)
            gi.warning = ex.reason;
        for (Image *p = img; p; p = p->next)
            gi.images++;
        if (const ImageAttribute *q = GetImageAttribute(img, "JPEG-Quality"))
            gi.jpeg_quality = q->value;
        DestroyImageList(img);
    }
    DestroyImageInfo(info);
    DestroyExceptionInfo(&ex);
    DestroyMagick();
    return gi;
}

// load_img with fresh sentinels; frees what it allocated.
struct Loaded {
    int result;
    int w = -5, h = -5;
    Bytes px;
    bool pointer_untouched = false;
    files_test::Captured printed;
};

Loaded load(const std::string &path)
{
    Loaded l;
    unsigned char sentinel = 0;
    unsigned char *buf = &sentinel;
    l.printed = capture([&] { l.result = load_img(-1, &buf, &l.w, &l.h, path.c_str(), 0); });
    l.pointer_untouched = buf == &sentinel;
    if (l.result == 0 && buf && buf != &sentinel) {
        l.px.assign(buf, buf + static_cast<size_t>(l.w) * l.h * 3);
        std::free(buf);
    }
    return l;
}

int max_diff(const Bytes &a, const Bytes &b)
{
    int m = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

class ImageFiles : public testing::Test {
protected:
    TempDir dir;
};

enum class Content { pattern, grey, smooth };

struct FormatCase {
    const char *prefix; // a format prefix before the name, or ""
    const char *name;
    const char *magick;
    Content content;    // grey for grey-only or palette formats, smooth for JPEG
    int tolerance;      // largest difference per channel after the round trip
};

TEST_F(ImageFiles, SaveAndLoadEachFormat)
{
    const FormatCase cases[] = {
        {"", "out.png", "PNG", Content::pattern, 0},
        {"", "out.tif", "TIFF", Content::pattern, 0},
        {"", "out.tiff", "TIFF", Content::pattern, 0},
        {"", "out.ppm", "PPM", Content::pattern, 0},
        {"", "out.pgm", "PGM", Content::grey, 0},
        {"", "out.dpx", "DPX", Content::pattern, 1},
        {"", "out.jpg", "JPEG", Content::smooth, 3},
        {"gif:", "prefixed.png", "GIF", Content::grey, 0},
        {"", "out.bmp", "BMP", Content::pattern, 0},
        {"png8:", "palette.png", "PNG", Content::grey, 0},
        {"png:", "noextension", "PNG", Content::pattern, 0},
        {"", "upper.PNG", "PNG", Content::pattern, 0},
        {"", "mixed.Jpeg", "JPEG", Content::smooth, 3},
    };
    const int w = 21, h = 13;
    for (const FormatCase &fc : cases) {
        SCOPED_TRACE(fc.name);
        Bytes px = fc.content == Content::grey     ? grey_pattern(w, h)
                   : fc.content == Content::smooth ? smooth(w, h)
                                                   : pattern(w, h);
        std::string on_disk = dir.file(fc.name);
        std::string path = fc.prefix + on_disk;
        auto saved = capture([&] { EXPECT_EQ(save_img(px.data(), w, h, path.c_str(), 0), 0); });
        EXPECT_EQ(saved.out, "");
        GmInfo gi = gm_info(on_disk);
        ASSERT_TRUE(gi.read);
        EXPECT_EQ(gi.magick, fc.magick);
        if (gi.magick == "JPEG") {
            EXPECT_EQ(gi.jpeg_quality, "100");
        }

        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.w, w);
        EXPECT_EQ(l.h, h);
        EXPECT_LE(max_diff(l.px, px), fc.tolerance);
    }
}

TEST_F(ImageFiles, SixteenBitPngLoadsAsEightBits)
{
    const int w = 4, h = 3;
    std::vector<unsigned short> px(w * h * 3);
    Bytes want(px.size());
    for (size_t i = 0; i < px.size(); i++) {
        want[i] = static_cast<unsigned char>(i * 21);
        px[i] = static_cast<unsigned short>(want[i] * 257);
    }
    std::string path = dir.file("deep.png");
    ASSERT_TRUE(gm_write(path, {{w, h, "RGB", ShortPixel, px.data(), 16}}));
    std::string file = read_file(path);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(static_cast<unsigned char>(file[24]), 16); // IHDR bit depth
    EXPECT_EQ(static_cast<unsigned char>(file[25]), 2);  // IHDR color type RGB

    Loaded l = load(path);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.w, w);
    EXPECT_EQ(l.h, h);
    EXPECT_EQ(l.px, want);
}

TEST_F(ImageFiles, GreyFilesLoadWithEqualChannels)
{
    const int w = 5, h = 2;
    Bytes grey = {0, 1, 50, 127, 128, 200, 254, 255, 17, 99};
    std::string png = dir.file("grey.png");
    ASSERT_TRUE(gm_write(png, {{w, h, "I", CharPixel, grey.data(), 8}}));
    EXPECT_EQ(static_cast<unsigned char>(read_file(png)[25]), 0); // grey PNG

    std::string pgm = dir.file("grey.pgm");
    write_file(pgm, "P5\n5 2\n255\n" + std::string(grey.begin(), grey.end()));

    for (const std::string &path : {png, pgm}) {
        SCOPED_TRACE(path);
        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        ASSERT_EQ(l.w, w);
        ASSERT_EQ(l.h, h);
        for (int i = 0; i < w * h; i++) {
            EXPECT_EQ(l.px[i * 3], grey[i]);
            EXPECT_EQ(l.px[i * 3 + 1], grey[i]);
            EXPECT_EQ(l.px[i * 3 + 2], grey[i]);
        }
    }
}

TEST_F(ImageFiles, TransparencyIsDroppedNotBlended)
{
    // Colors under alpha 255, 128, 1 and 0 (fully transparent).
    Bytes rgba = {200, 100, 50, 255, 10, 220, 30, 128, 90, 60, 240, 1, 250, 250, 5, 0};
    std::string path = dir.file("alpha.png");
    ASSERT_TRUE(gm_write(path, {{2, 2, "RGBA", CharPixel, rgba.data(), 8}}));
    EXPECT_EQ(static_cast<unsigned char>(read_file(path)[25]), 6); // RGBA PNG

    Loaded l = load(path);
    ASSERT_EQ(l.result, 0);
    Bytes want;
    for (size_t i = 0; i < rgba.size(); i += 4)
        want.insert(want.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_EQ(l.px, want);
}

TEST_F(ImageFiles, MultiImageFileLoadsItsFirstImage)
{
    Bytes first = pattern(4, 3);
    Bytes second = pattern(6, 5);
    Bytes grey_first = grey_pattern(4, 3);
    for (const char *name : {"multi.tif", "multi.gif", "multi.miff"}) {
        SCOPED_TRACE(name);
        bool gif = std::strstr(name, ".gif") != nullptr;
        const Bytes &one = gif ? grey_first : first;
        std::string path = dir.file(name);
        ASSERT_TRUE(gm_write(path, {{4, 3, "RGB", CharPixel, one.data(), 8},
                                    {6, 5, "RGB", CharPixel, second.data(), 8}}));
        ASSERT_EQ(gm_info(path).images, 2);
        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.w, 4);
        EXPECT_EQ(l.h, 3);
        EXPECT_EQ(l.px, one);
    }
}

// A CMYK file is stored as ink: copied as it stands, red would come in cyan.
TEST_F(ImageFiles, CmykFilesLoadAsTheirRgbColors)
{
    struct Ink {
        unsigned char c, m, y, k;
        unsigned char r, g, b;
    };
    const Ink inks[] = {
        {0, 255, 255, 0, 255, 0, 0},       // red
        {255, 0, 255, 0, 0, 255, 0},       // green
        {255, 255, 0, 0, 0, 0, 255},       // blue
        {0, 0, 0, 0, 255, 255, 255},       // no ink: white
        {0, 0, 0, 255, 0, 0, 0},           // black ink only
        {0, 128, 255, 0, 255, 127, 0},     // orange
        {0, 0, 0, 128, 127, 127, 127},     // half black: grey
    };
    const int n = sizeof inks / sizeof inks[0];
    // One 8 x 8 block per ink, so that JPEG's blocks stay flat.
    const int block = 8, w = n * block, h = block;
    Bytes cmyk(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const Ink &ink = inks[x / block];
            unsigned char *p = &cmyk[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = ink.c;
            p[1] = ink.m;
            p[2] = ink.y;
            p[3] = ink.k;
        }
    const struct {
        const char *name;
        int tolerance;
    } files[] = {{"ink.tif", 0}, {"ink.jpg", 4}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        std::string path = dir.file(f.name);
        ASSERT_TRUE(gm_write(path, {{static_cast<unsigned long>(w), static_cast<unsigned long>(h), "CMYK",
                                     CharPixel, cmyk.data(), 8}}));
        ASSERT_TRUE(gm_info(path).cmyk) << "the fixture is not a CMYK file";

        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        ASSERT_EQ(l.w, w);
        ASSERT_EQ(l.h, h);
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            // The middle of the block.
            const unsigned char *p = &l.px[(static_cast<size_t>(block / 2) * w + i * block + block / 2) * 3];
            EXPECT_NEAR(p[0], inks[i].r, f.tolerance);
            EXPECT_NEAR(p[1], inks[i].g, f.tolerance);
            EXPECT_NEAR(p[2], inks[i].b, f.tolerance);
        }
    }
}

// Damages the second image of a little-endian TIFF as described by how:
// "compression" sets a compression no library knows, "size" makes the page
// far too large to hold.
bool damage_second_tiff_page(const std::string &path, const std::string &how)
{
    std::string b = read_file(path);
    auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto put16 = [&](size_t at, unsigned v) {
        b[at] = static_cast<char>(v & 0xff);
        b[at + 1] = static_cast<char>(v >> 8 & 0xff);
    };
    if (b.size() < 8 || b.compare(0, 4, std::string("II*\0", 4)) != 0)
        return false;
    const size_t first = u32(4);
    if (first + 2 > b.size())
        return false;
    const size_t second = u32(first + 2 + 12 * u16(first));
    if (second == 0 || second + 2 > b.size())
        return false;
    bool changed = false;
    for (unsigned i = 0; i < u16(second); i++) {
        const size_t e = second + 2 + 12 * i;
        const unsigned tag = u16(e), type = u16(e + 2);
        if (how == "compression" && tag == 259) {
            put16(e + 8, 0x7fff);
            changed = true;
        }
        if (how == "size" && (tag == 256 || tag == 257)) {
            put16(e + 8, 0xffff); // 65535 as SHORT, 4294967295 as LONG
            if (type == 4)
                put16(e + 10, 0xffff);
            changed = true;
        }
    }
    write_file(path, b);
    return changed;
}

// Only the first page is decoded: the later pages, however large or
// broken, are never read.
TEST_F(ImageFiles, LaterPagesOfATiffAreNeverDecoded)
{
    Bytes first = pattern(4, 3);
    Bytes second = pattern(6, 5);
    for (const char *how : {"compression", "size"}) {
        SCOPED_TRACE(how);
        std::string path = dir.file(std::string("pages-") + how + ".tif");
        ASSERT_TRUE(gm_write(path, {{4, 3, "RGB", CharPixel, first.data(), 8},
                                    {6, 5, "RGB", CharPixel, second.data(), 8}}));
        ASSERT_TRUE(damage_second_tiff_page(path, how));
        // The fixture is effective: a read of every page fails.
        ASSERT_FALSE(gm_info(path).read);

        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.w, 4);
        EXPECT_EQ(l.h, 3);
        EXPECT_EQ(l.px, first);
    }
}

TEST_F(ImageFiles, TenBitDpxFilmScanLoads)
{
    const int w = 6, h = 4;
    std::vector<unsigned short> px(w * h * 3);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = static_cast<unsigned short>((i * 2731) % 65536);
    std::string path = dir.file("scan_000001.dpx");
    ASSERT_TRUE(gm_write(path, {{w, h, "RGB", ShortPixel, px.data(), 10}}));
    std::string file = read_file(path);
    ASSERT_GT(file.size(), 804u);
    EXPECT_EQ(file.substr(0, 4), "SDPX");
    EXPECT_EQ(static_cast<unsigned char>(file[803]), 10); // bits per sample

    Loaded l = load(path);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.w, w);
    EXPECT_EQ(l.h, h);
    ASSERT_EQ(l.px.size(), px.size());
    for (size_t i = 0; i < px.size(); i++)
        EXPECT_NEAR(l.px[i], px[i] / 257.0, 1.5) << i;
}

TEST_F(ImageFiles, UnreadableFilesFailSilentlyAndTouchNothing)
{
    Bytes px = pattern(32, 24);
    std::string good = dir.file("good.png");
    ASSERT_EQ(save_img(px.data(), 32, 24, good.c_str(), 0), 0);
    std::string png = read_file(good);
    write_file(dir.file("truncated.png"), png.substr(0, png.size() / 2));
    write_file(dir.file("empty.png"), "");
    write_file(dir.file("text.png"), "this is not an image\n");

    for (const char *name : {"missing.png", "truncated.png", "empty.png", "text.png", "."}) {
        SCOPED_TRACE(name);
        Loaded l = load(dir.file(name));
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(l.w, -5);
        EXPECT_EQ(l.h, -5);
        EXPECT_TRUE(l.pointer_untouched);
        EXPECT_EQ(l.printed.out, "");
        EXPECT_EQ(l.printed.err, "");
    }
}

TEST_F(ImageFiles, PrintfSequencesInNamesAreKeptExactly)
{
    Bytes px = pattern(5, 4);
    const std::string name = "frame%d%s%%%n%x %05d.png";
    std::string path = dir.file(name);
    ASSERT_EQ(save_img(px.data(), 5, 4, path.c_str(), 0), 0);
    EXPECT_EQ(dir.list(), std::vector<std::string>{name});
    EXPECT_EQ(gm_info(path).magick, "PNG");
    Loaded l = load(path);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.px, px);
}

TEST_F(ImageFiles, LoadsIntoTheCallersBuffer)
{
    Bytes px = pattern(7, 3);
    std::string path = dir.file("into.ppm");
    ASSERT_EQ(save_img(px.data(), 7, 3, path.c_str(), 0), 0);
    Bytes mine(px.size() + 3, 0xEE);
    unsigned char *buf = mine.data();
    int w = 0, h = 0;
    ASSERT_EQ(load_img(0, &buf, &w, &h, path.c_str(), 0), 0);
    EXPECT_EQ(buf, mine.data());
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(Bytes(mine.begin(), mine.begin() + px.size()), px);
    EXPECT_EQ(mine.back(), 0xEE);
}

TEST_F(ImageFiles, NameTooLongForTheLibraryIsRefusedNotCut)
{
    // A name whose first 2052 characters name an existing image: cut to the
    // library's field it would read, or overwrite, that other file.
    Bytes px = pattern(3, 3);
    const std::string leaf = "img.png";
    std::string existing = dir.path() + "/";
    if ((2052 - existing.size() - leaf.size()) % 2 != 0)
        existing += "/";
    while (existing.size() + leaf.size() < 2052)
        existing += "./";
    existing += leaf;
    ASSERT_EQ(existing.size(), 2052u);
    ASSERT_EQ(save_img(px.data(), 3, 3, existing.c_str(), 0), 0);
    const std::string before = read_file(dir.file(leaf));

    std::string overlong = existing + "x";
    Loaded l = load(overlong);
    EXPECT_EQ(l.result, -1);
    EXPECT_TRUE(l.pointer_untouched);

    Bytes other(27, 0);
    auto out = capture([&] { EXPECT_EQ(save_img(other.data(), 3, 3, overlong.c_str(), 0), -1); });
    EXPECT_EQ(out.out, "failed to write image\n");
    EXPECT_EQ(read_file(dir.file(leaf)), before);
    EXPECT_EQ(dir.list(), std::vector<std::string>{leaf});
}

TEST_F(ImageFiles, SaveFailuresAreReported)
{
    Bytes px = pattern(4, 4);
    std::string nowhere = dir.file("missing-folder/out.png");
    std::string reason;
    auto out = capture([&] { EXPECT_EQ(save_img_reason(px.data(), 4, 4, nowhere.c_str(), reason), -1); });
    EXPECT_EQ(out.out, "failed to write image\n");
    EXPECT_EQ(reason, g_strerror(ENOENT));

    std::string empty = dir.file("empty.png");
    out = capture([&] { EXPECT_EQ(save_img(px.data(), 0, 4, empty.c_str(), 0), -1); });
    EXPECT_EQ(out.out, "failed to prepare to write image\n");
    EXPECT_FALSE(exists(empty));
    EXPECT_TRUE(dir.list().empty());
}

// A write that fails part way, as on a full disk, leaves the file that was
// there as it was, and no half-written file beside it.
TEST_F(ImageFiles, FailedSaveKeepsThePreviousFile)
{
    const int w = 48, h = 40;
    Bytes old_px = pattern(w, h), new_px = smooth(w, h);
    const struct {
        const char *prefix, *name;
    } files[] = {{"", "keep.png"}, {"", "keep.jpg"}, {"", "keep.tif"}, {"gif:", "keep.img"}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const std::string on_disk = dir.file(f.name);
        const std::string path = f.prefix + on_disk;
        ASSERT_EQ(save_img(old_px.data(), w, h, path.c_str(), 0), 0);
        const std::string before = read_file(on_disk);
        ASSERT_GT(before.size(), 200u);

        int result = 0;
        std::string reason;
        files_test::Captured out;
        {
            FileSizeLimit limit(100);
            ASSERT_TRUE(limit.ok());
            out = capture([&] { result = save_img_reason(new_px.data(), w, h, path.c_str(), reason); });
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out.out, "failed to write image\n");
        EXPECT_EQ(reason, g_strerror(EFBIG));
        EXPECT_TRUE(read_file(on_disk) == before) << "the previous file was changed";
        EXPECT_EQ(dir.list(), std::vector<std::string>{f.name});
        g_unlink(on_disk.c_str());
    }
}

// Without a format that can be written the library would write its own
// format under the name asked for; such a name is refused and nothing is
// written.
TEST_F(ImageFiles, SaveToANameWithoutAWritableFormatIsRefused)
{
    const std::string no_extension =
        "' has no file name extension of an image format that can be written; "
        "add one such as .png or .jpg";
    const struct {
        const char *prefix, *name;
        std::string reason;
    } cases[] = {
        {"", "out", "'out" + no_extension},
        {"", "out.xyz", "'out.xyz" + no_extension},
        {"", "shot.png.bak", "'shot.png.bak" + no_extension},
        {"", "out.", "'out." + no_extension},
        {"", "out.gz", "'out.gz" + no_extension},
        // The library's lookup takes "*" for its first format.
        {"", "out.*", "'out.*" + no_extension},
        {"", "colorized_x.*", "'colorized_x.*" + no_extension},
        {"nosuch:", "out.png", "the prefix 'nosuch:' of 'out.png' names no image format that can be written"},
    };
    Bytes px = pattern(6, 5);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string on_disk = dir.file(c.name);
        const std::string path = c.prefix + on_disk;
        write_file(on_disk, "the file that was there");
        int result = 0;
        std::string reason;
        auto out = capture([&] { result = save_img_reason(px.data(), 6, 5, path.c_str(), reason); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(out.out, "failed to write image\n");
        capture([&] { EXPECT_EQ(save_img(px.data(), 6, 5, path.c_str(), 0), -1); });
        EXPECT_EQ(read_file(on_disk), "the file that was there");
        EXPECT_EQ(dir.list(), std::vector<std::string>{c.name});
        g_unlink(on_disk.c_str());
    }

    // A folder's extension is not the file's.
    const std::string folder = dir.file("frames.png");
    ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
    std::string reason;
    capture([&] { EXPECT_EQ(save_img_reason(px.data(), 6, 5, (folder + "/out").c_str(), reason), -1); });
    EXPECT_EQ(reason, "'out" + no_extension);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"frames.png"});
}

// A frame with every level in each channel, and some saturated colours.
Bytes all_levels()
{
    Bytes px;
    for (int i = 0; i < 256; i++)
        px.insert(px.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                             static_cast<unsigned char>(i * 37 % 256)});
    const unsigned char colours[][3] = {{200, 50, 50}, {50, 200, 50}, {50, 50, 200}, {253, 254, 1},
                                        {255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {17, 240, 99},
                                        {254, 253, 252}, {1, 2, 3}, {90, 160, 230}, {245, 10, 128},
                                        {60, 60, 61}, {180, 181, 179}, {99, 33, 11}, {222, 111, 0}};
    for (const auto &c : colours)
        px.insert(px.end(), c, c + 3);
    return px; // 16 x 17 pixels
}

// A Cineon film scan is stored as log values: copied as they stand, a
// 200, 50, 50 red would come in as 162, 119, 119.
TEST_F(ImageFiles, CineonFilmScansLoadAsTheirRgbColours)
{
    const int w = 16, h = 17;
    const Bytes px = all_levels();
    ASSERT_EQ(px.size(), static_cast<size_t>(w) * h * 3);
    const std::string path = dir.file("scan.cin");
    ASSERT_TRUE(gm_write(path, {{w, h, "RGB", CharPixel, px.data(), 8}}));
    ASSERT_EQ(gm_info(path).magick, "CIN");

    Loaded l = load(path);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.w, w);
    EXPECT_EQ(l.h, h);
    EXPECT_LE(max_diff(l.px, px), 2);
}

// Saved as Cineon and opened again, again and again, a frame keeps its
// colours: no save or load takes a little more off.
TEST_F(ImageFiles, CineonRoundTripsKeepTheColours)
{
    const int w = 16, h = 17;
    const Bytes px = all_levels();
    const std::string path = dir.file("frame.cin");
    Bytes now = px;
    for (int round = 1; round <= 5; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(save_img(now.data(), w, h, path.c_str(), 0), 0);
        ASSERT_EQ(gm_info(path).magick, "CIN");
        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        ASSERT_EQ(l.w, w);
        ASSERT_EQ(l.h, h);
        EXPECT_LE(max_diff(l.px, px), 2);
        now = l.px;
    }
}

// A little-endian, uncompressed, single-strip TIFF of one row of CIELab
// pixels (PhotometricInterpretation 8), samples of 8 or 16 bits.
std::string cielab_tiff(int bits, const std::vector<unsigned> &samples)
{
    std::string b;
    auto put16 = [&](unsigned v) { b += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; };
    auto put32 = [&](unsigned v) { put16(v & 0xffff), put16(v >> 16); };
    const unsigned width = static_cast<unsigned>(samples.size() / 3), entries = 10;
    const unsigned bits_at = 8 + 2 + entries * 12 + 4, data_at = bits_at + 6;
    const unsigned data_bytes = static_cast<unsigned>(samples.size()) * bits / 8;
    b = std::string("II*\0", 4);
    put32(8);
    put16(entries);
    auto entry = [&](unsigned tag, unsigned type, unsigned count, unsigned value) {
        put16(tag), put16(type), put32(count);
        if (type == 3 && count == 1)
            put16(value), put16(0);
        else
            put32(value);
    };
    entry(256, 3, 1, width);     // ImageWidth
    entry(257, 3, 1, 1);         // ImageLength
    entry(258, 3, 3, bits_at);   // BitsPerSample
    entry(259, 3, 1, 1);         // no compression
    entry(262, 3, 1, 8);         // CIELab
    entry(273, 4, 1, data_at);   // StripOffsets
    entry(277, 3, 1, 3);         // SamplesPerPixel
    entry(278, 3, 1, 1);         // RowsPerStrip
    entry(279, 4, 1, data_bytes); // StripByteCounts
    entry(284, 3, 1, 1);         // contiguous
    put32(0);
    put16(bits), put16(bits), put16(bits);
    for (unsigned v : samples) {
        if (bits == 8)
            b += static_cast<char>(v);
        else
            put16(v);
    }
    return b;
}

// The library's conversion from CIELab gives wrong colours (L = 100 white
// comes in as 109, 255, 0); such a file is refused, never shown wrong.
TEST_F(ImageFiles, CieLabTiffIsRefusedNotShownWrong)
{
    // White, black, mid grey and a red (L 53, a 80, b 67); a and b signed.
    const struct {
        int bits;
        std::vector<unsigned> samples;
    } files[] = {
        {8, {255, 0, 0, 0, 0, 0, 128, 0, 0, 136, 80, 67}},
        {16, {65535, 0, 0, 0, 0, 0, 32768, 0, 0, 34892, 80 * 256, 67 * 256}},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.bits);
        const std::string path = dir.file("lab" + std::to_string(f.bits) + ".tif");
        write_file(path, cielab_tiff(f.bits, f.samples));
        GmInfo gi = gm_info(path);
        ASSERT_TRUE(gi.read);
        ASSERT_TRUE(gi.lab) << "the fixture is not read as CIELab";
        EXPECT_EQ(gi.w, 4u);

        Loaded l = load(path);
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(l.w, -5);
        EXPECT_EQ(l.h, -5);
        EXPECT_TRUE(l.pointer_untouched);
        EXPECT_EQ(l.printed.out, "");
    }
}

// Offsets of the JPEG markers "FF code" in a file; entropy-coded data
// never holds FF followed by anything but 00 or a restart marker.
std::vector<size_t> jpeg_markers(const std::string &b, unsigned char code)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < b.size(); i++)
        if (static_cast<unsigned char>(b[i]) == 0xff && static_cast<unsigned char>(b[i + 1]) == code)
            at.push_back(i);
    return at;
}

// A JPEG whose data ends early decodes with its missing part grey; it is
// refused, as a cut PNG or TIFF is.
TEST_F(ImageFiles, TruncatedJpegIsRefused)
{
    const int w = 64, h = 48;
    Bytes px = smooth(w, h);
    for (size_t i = 0; i < px.size(); i += 7)
        px[i] = static_cast<unsigned char>(px[i] ^ 0x5a); // detail, so the scans are not tiny
    for (InterlaceType interlace : {NoInterlace, LineInterlace}) {
        const bool progressive = interlace != NoInterlace;
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string whole = dir.file(progressive ? "whole-p.jpg" : "whole-b.jpg");
        ASSERT_TRUE(gm_write(whole, {{w, h, "RGB", CharPixel, px.data(), 8}}, interlace));
        const std::string b = read_file(whole);
        const std::vector<size_t> scans = jpeg_markers(b, 0xda);
        ASSERT_EQ(scans.size() > 1, progressive) << "the fixture is not the kind of JPEG wanted";
        ASSERT_EQ(load(whole).result, 0);

        // Cut in the first, a middle and the last scan, and just before the
        // end of the image data.
        std::vector<size_t> cuts;
        for (size_t s : {size_t{0}, scans.size() / 2, scans.size() - 1}) {
            const size_t end = s + 1 < scans.size() ? scans[s + 1] : b.size() - 2;
            for (size_t quarter = 1; quarter <= 3; quarter++)
                cuts.push_back(scans[s] + (end - scans[s]) * quarter / 4);
        }
        cuts.push_back(b.size() - 6);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (size_t cut : cuts) {
            SCOPED_TRACE(cut);
            const std::string path = dir.file("cut.jpg");
            write_file(path, b.substr(0, cut));
            Loaded l = load(path);
            EXPECT_EQ(l.result, -1);
            EXPECT_EQ(l.w, -5);
            EXPECT_EQ(l.h, -5);
            EXPECT_TRUE(l.pointer_untouched);
            EXPECT_EQ(l.printed.out, "");
        }
    }
}

// Warnings that leave every row decoded do not stop a JPEG from loading.
TEST_F(ImageFiles, JpegWithAHarmlessFlawStillLoads)
{
    const int w = 32, h = 24;
    const Bytes px = smooth(w, h);
    const std::string whole = dir.file("whole.jpg");
    ASSERT_TRUE(gm_write(whole, {{w, h, "RGB", CharPixel, px.data(), 8}}));
    const Loaded want = load(whole);
    ASSERT_EQ(want.result, 0);
    const std::string b = read_file(whole);
    const std::vector<size_t> scans = jpeg_markers(b, 0xda);
    ASSERT_EQ(scans.size(), 1u);

    const std::string junk("\x12\x34\x56\x78", 4);
    // An application segment no reader knows, holding rubbish.
    const std::string unknown_app("\xff\xef\x00\x08" "\xff\x00" "rubb", 10);
    const struct {
        const char *name;
        std::string bytes;
        const char *warning; // what the decoder says of it, "" for nothing
    } files[] = {
        {"junk-before-scan.jpg", b.substr(0, scans[0]) + junk + b.substr(scans[0]), "extraneous bytes"},
        {"junk-before-end.jpg", b.substr(0, b.size() - 2) + junk + b.substr(b.size() - 2), "extraneous bytes"},
        {"unknown-app.jpg", b.substr(0, 2) + unknown_app + b.substr(2), ""},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(f.name);
        write_file(path, f.bytes);
        GmInfo gi = gm_info(path);
        ASSERT_TRUE(gi.read);
        if (f.warning[0]) {
            EXPECT_NE(gi.warning.find(f.warning), std::string::npos) << gi.warning;
        }

        Loaded l = load(path);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.w, w);
        EXPECT_EQ(l.h, h);
        EXPECT_EQ(l.px, want.px);
    }
}

// Conversions between byte buffers and planar arrays.

TEST(PlanarArrays, BytesBecomeFractionsPlaneByPlane)
{
    // 3 x 1 image: pixel 0 (0, 128, 255), pixel 1 (255, 0, 128), pixel 2 grey.
    Bytes img = {0, 128, 255, 255, 0, 128, 64, 64, 64};
    std::vector<double> a(9, -1.0);
    img2array(img.data(), 3, 1, a.data(), 3, 1);
    const double want[] = {0, 1, 64 / 255.0, 128 / 255.0, 0, 64 / 255.0, 1, 128 / 255.0, 64 / 255.0};
    for (int i = 0; i < 9; i++)
        EXPECT_DOUBLE_EQ(a[i], want[i]) << i;
}

TEST(PlanarArrays, LargerArrayKeepsCellsOutsideTheImage)
{
    const int iw = 2, ih = 2, aw = 4, ah = 3;
    Bytes img = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    std::vector<double> a(3 * aw * ah, 9.0);
    img2array(img.data(), iw, ih, a.data(), aw, ah);
    for (int c = 0; c < 3; c++)
        for (int y = 0; y < ah; y++)
            for (int x = 0; x < aw; x++) {
                double v = a[c * aw * ah + y * aw + x];
                if (x < iw && y < ih)
                    EXPECT_DOUBLE_EQ(v, img[(y * iw + x) * 3 + c] / 255.0);
                else
                    EXPECT_EQ(v, 9.0) << c << " " << x << " " << y;
            }

    // And back: only the image's corner is read.
    Bytes out(iw * ih * 3, 0);
    array2img(a.data(), aw, ah, out.data(), iw, ih);
    EXPECT_EQ(out, img);
}

TEST(PlanarArrays, FractionsRoundAndClampToBytes)
{
    const struct {
        double v;
        unsigned char b;
    } cases[] = {{-0.1, 0},   {0.0019, 0},  {0.002, 1},   {0.5, 128}, {1.0, 255},
                 {1.2, 255},  {127.4 / 255, 127}, {127.5 / 255, 128}, {-1e300, 0},
                 {1e300, 255}, {std::nan(""), 0}};
    const int n = sizeof cases / sizeof cases[0];
    std::vector<double> a(3 * n);
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            a[c * n + i] = cases[i].v;
    Bytes img(3 * n, 0xAB);
    array2img(a.data(), n, 1, img.data(), n, 1);
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(img[i * 3 + c], cases[i].b) << cases[i].v;
}

// A log film scan whose every sample holds one 10-bit code, stored as the
// library stores log values: Cineon, or DPX in printing density.
bool log_scan(const std::string &path, int w, int h, unsigned code)
{
    std::vector<unsigned short> px(static_cast<size_t>(w) * h * 3,
                                   static_cast<unsigned short>(code * 65535U / 1023U));
    InitializeMagick(nullptr);
    ExceptionInfo ex;
    GetExceptionInfo(&ex);
    Image *img = ConstituteImage(w, h, "RGB", ShortPixel, px.data(), &ex);
    bool ok = img != nullptr;
    if (img) {
        img->colorspace = CineonLogRGBColorspace;
        img->depth = 10;
        ImageInfo *info = CloneImageInfo(nullptr);
        g_strlcpy(info->filename, path.c_str(), sizeof info->filename);
        g_strlcpy(img->filename, path.c_str(), sizeof img->filename);
        ok = WriteImage(info, img) != 0;
        DestroyImageInfo(info);
        DestroyImage(img);
    }
    DestroyExceptionInfo(&ex);
    DestroyMagick();
    return ok;
}

// The packed samples as the file holds them: after the header (its length
// at byte 4, big-endian), one 32-bit word per pixel, R, G and B in its top
// three 10-bit fields.
bool every_sample_is(const std::string &path, size_t pixels, unsigned code)
{
    const std::string file = read_file(path);
    if (file.size() < 8)
        return false;
    auto word_at = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; i++)
            v = v << 8 | static_cast<unsigned char>(file[at + i]);
        return v;
    };
    const size_t data = word_at(4);
    if (file.size() != data + pixels * 4)
        return false;
    const uint32_t packed = code << 22 | code << 12 | code << 2;
    for (size_t p = 0; p < pixels; p++)
        if (word_at(data + p * 4) != packed)
            return false;
    return true;
}

// The pixels that load_img gives in a child whose allocator fills every
// block it hands out with filler: memory nobody wrote shows as filler.
std::string loaded_under_filler(const std::string &path, int filler)
{
    ChildRun run = in_child([&] {
        mallopt(M_PERTURB, filler);
        Loaded l = load(path);
        if (l.result != 0)
            return std::string("failed");
        return std::string(l.px.begin(), l.px.end());
    });
    return run.finished ? run.output : "child died";
}

// The library's conversion from log values reads the top code, 1023, from
// a table entry it never fills: a scan's clipped highlights came in black
// or as whatever the heap held.
TEST_F(ImageFiles, TopLogCodeLoadsAsWhiteOnEveryRun)
{
    const int w = 8, h = 6;
    for (const char *format : {"cin", "dpx"}) {
        SCOPED_TRACE(format);
        const std::string top = dir.file(std::string("top.") + format);
        const std::string below = dir.file(std::string("below.") + format);
        ASSERT_TRUE(log_scan(top, w, h, 1023));
        ASSERT_TRUE(log_scan(below, w, h, 1022));
        ASSERT_TRUE(every_sample_is(top, w * h, 1023));
        ASSERT_TRUE(every_sample_is(below, w * h, 1022));

        const std::string white = loaded_under_filler(below, 0x55);
        ASSERT_EQ(white, std::string(w * h * 3, '\xff'));
        EXPECT_EQ(loaded_under_filler(below, 0xaa), white);
        EXPECT_EQ(loaded_under_filler(top, 0x55), white);
        EXPECT_EQ(loaded_under_filler(top, 0xaa), white);
    }
}

// load_img_reason run in a child with a temporary folder of its own: the
// result, the reason and the size, then what the child left in the folder.
struct GuardedLoad {
    bool finished = false;
    std::string result;
    long peak_kib = 0;
    std::vector<std::string> left_in_tmp;
};

GuardedLoad load_in_child(const std::string &path, const std::string &tmp)
{
    g_mkdir(tmp.c_str(), 0700);
    ChildRun run = in_child([&] {
        g_setenv("MAGICK_TMPDIR", tmp.c_str(), TRUE);
        g_setenv("TMPDIR", tmp.c_str(), TRUE);
        unsigned char sentinel = 0;
        unsigned char *buf = &sentinel;
        int w = -5, h = -5;
        std::string reason;
        const int r = load_img_reason(-1, &buf, &w, &h, path.c_str(), reason);
        bool zero = buf != &sentinel && buf;
        for (size_t i = 0; r == 0 && zero && i < static_cast<size_t>(w) * h * 3; i++)
            zero = buf[i] == 0;
        if (buf != &sentinel)
            std::free(buf);
        return std::to_string(r) + " " + std::to_string(w) + "x" + std::to_string(h) +
               (zero ? " black" : "") + (buf == &sentinel ? " untouched" : "") + "\n" + reason;
    });
    GuardedLoad g;
    g.finished = run.finished;
    g.result = run.output;
    g.peak_kib = run.peak_kib;
    g.left_in_tmp = files_test::TempDir::list_folder(tmp);
    return g;
}

// A small file that declares a huge image would have the library set up a
// pixel cache of its whole size, in memory and then on disk: 40,000 x
// 40,000 pixels of one bit, 194 KB compressed, is 12.8 GB of cache.
TEST_F(ImageFiles, DecompressionBombIsRefusedAsTooLarge)
{
    const std::string over_pixels =
        "the image is too large to open (Number of pixels exceeds resource limit); "
        "a frame may have at most 67108864 pixels (8192 x 8192) and 65536 on a side";
    const struct {
        const char *name;
        uint32_t w, h;
        std::string reason;
    } cases[] = {
        {"bomb.png", 40000, 40000, over_pixels},
        {"one_column_over.png", 8193, 8192, over_pixels},
        {"too_wide.png", 65537, 1,
         "the image is too large to open: it has 65537 x 1 pixels, and "
         "a frame may have at most 67108864 pixels (8192 x 8192) and 65536 on a side"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        write_file(path, blank_png(c.w, c.h, 1, 0));
        const GuardedLoad g = load_in_child(path, dir.file("tmp"));
        ASSERT_TRUE(g.finished);
        const size_t line = g.result.find('\n');
        ASSERT_NE(line, std::string::npos);
        EXPECT_EQ(g.result.substr(0, line), "-1 -5x-5 untouched");
        EXPECT_EQ(g.result.substr(line + 1), c.reason);
        EXPECT_LT(g.peak_kib, 1024L * 1024L);
        EXPECT_TRUE(g.left_in_tmp.empty());
    }
}

// The limits leave room for any real frame.
TEST_F(ImageFiles, LargestFramesStillLoad)
{
    const struct {
        const char *name;
        uint32_t w, h;
        int depth, colour_type;
    } cases[] = {
        {"grey1.png", 8192, 8192, 1, 0},
        {"rgb16.png", 8192, 8192, 16, 2},
        {"strip.png", 65536, 1024, 8, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        write_file(path, blank_png(c.w, c.h, c.depth, c.colour_type));
        const GuardedLoad g = load_in_child(path, dir.file("tmp"));
        ASSERT_TRUE(g.finished);
        EXPECT_EQ(g.result, "0 " + std::to_string(c.w) + "x" + std::to_string(c.h) + " black\n");
        EXPECT_TRUE(g.left_in_tmp.empty());
    }
}

// The library picks the decoder from the content, so a drawing saved under
// a raster name is drawn, and it can show another file's pixels; a page
// description runs an interpreter. Only raster formats are decoded.
TEST_F(ImageFiles, OnlyRasterImagesAreDecoded)
{
    const Bytes other = pattern(8, 8);
    const std::string other_png = dir.file("other.png");
    ASSERT_TRUE(gm_write(other_png, {{8, 8, "RGB", CharPixel, other.data(), 8}}));
    write_file(dir.file("list"), other_png + "\n");
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\">"
        "<image xlink:href=\"" + other_png + "\" x=\"0\" y=\"0\" width=\"8\" height=\"8\"/></svg>\n";
    const std::string not_raster = ", which is not a raster image format; frames are read only from raster images";
    const struct {
        const char *prefix; // a format prefix before the name, or ""
        const char *name;   // the file in dir, made with content unless it is ""
        std::string content, reason;
    } cases[] = {
        {"", "frame.png", svg, "the file holds SVG (Scalable Vector Graphics)" + not_raster},
        {"svg:", "frame.png", svg, "the file holds SVG (Scalable Vector Graphics)" + not_raster},
        {"", "page.png", "%!PS-Adobe-3.0\n0 0 moveto showpage\n", "the file holds PS (Adobe PostScript)" + not_raster},
        {"", "page.pdf", "%PDF-1.4\n", "the file holds PDF (Portable Document Format)" + not_raster},
        // These two the library takes only from a prefix.
        {"mvg:", "drawing", "viewbox 0 0 8 8\nimage over 0,0 8,8 '" + other_png + "'\n",
         "the file holds MVG (Magick Vector Graphics)" + not_raster},
        {"msl:", "script", "<image><read filename=\"" + other_png + "\"/></image>\n",
         "the file holds MSL (Magick Scripting Language)" + not_raster},
        {"", "notes.txt", "some words\n", "the file holds TXT (ASCII Text)" + not_raster},
        // A name that starts with '@' would read the list in the file named
        // by the rest; the file of that very name is read, or nothing.
        {"", "@list", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.name);
        if (!c.content.empty())
            write_file(dir.file(c.name), c.content);
        const std::string given = c.prefix + dir.file(c.name);
        unsigned char sentinel = 0;
        unsigned char *buf = &sentinel;
        int w = -5, h = -5;
        std::string reason = "unchanged";
        const int r = load_img_reason(-1, &buf, &w, &h, given.c_str(), reason);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(buf, &sentinel);
        EXPECT_EQ(w, -5);
        EXPECT_EQ(reason, c.reason);
        if (r == 0 && buf != &sentinel)
            std::free(buf);
    }

    // Raster images under names that are not theirs still load, and so
    // does a file whose name starts with '@'.
    const std::string tga = dir.file("frame.tga"), at = dir.file("@frame.png");
    ASSERT_EQ(save_img(const_cast<unsigned char *>(other.data()), 8, 8, tga.c_str(), 0), 0);
    ASSERT_EQ(save_img(const_cast<unsigned char *>(other.data()), 8, 8, at.c_str(), 0), 0);
    g_rename(other_png.c_str(), dir.file("other.jpg").c_str());
    for (const std::string &name : {dir.file("other.jpg"), tga, at, std::string("@frame.png")}) {
        SCOPED_TRACE(name);
        gchar *was = g_get_current_dir();
        if (name[0] == '@') {
            EXPECT_EQ(g_chdir(dir.path().c_str()), 0);
        }
        Loaded l = load(name);
        EXPECT_EQ(g_chdir(was), 0);
        g_free(was);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.px, other);
    }
}

} // namespace

// A path longer than the library's name field (up to the system's limit) is
// read and written whole, never cut: the file at the cut name is untouched.
TEST_F(ImageFiles, PathsLongerThanTheLibrarysFieldAreReadAndWrittenWhole)
{
    Bytes px = pattern(4, 3);
    std::string deep = dir.path();
    while (deep.size() < 3900) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(g_mkdir(deep.c_str(), 0755), 0);
    }
    for (const std::string &given : {deep + "/frame.png", "png:" + deep + "/noextension"}) {
        SCOPED_TRACE(given.substr(given.size() - 20));
        const std::string file = given.compare(0, 4, "png:") == 0 ? given.substr(4) : given;
        ASSERT_GT(file.size(), 3900u);
        ASSERT_EQ(save_img(px.data(), 4, 3, given.c_str(), 0), 0);
        Loaded l = load(given.compare(0, 4, "png:") == 0 ? given : file);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.w, 4);
        EXPECT_EQ(l.h, 3);
        EXPECT_EQ(l.px, px);
        EXPECT_EQ(read_file(file).compare(1, 3, "PNG"), 0);
    }
    // Without a format in its base name a long name is refused, as a short one.
    Bytes other(27, 0);
    std::string reason;
    EXPECT_EQ(save_img_reason(other.data(), 3, 3, (deep + "/out.xyz").c_str(), reason), -1);
    EXPECT_EQ(reason, "'out.xyz' has no file name extension of an image format that can be written; "
                      "add one such as .png or .jpg");
}
