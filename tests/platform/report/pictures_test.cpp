// Pictures and symbols: JPEG and PNG decoding, CODE-128 set C and QR modules.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/report/barcodes.h"
#include "platform/report/images.h"
#include "platform/report/report_error.h"
#include "tests/platform/report/sample_report.h"

namespace orv::report {
namespace {

// Cairo hands over the PNG in several pieces, so each is added to the string that `closure` points
// to.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PNG of `width` x `height`, left half red and right half transparent.
std::string MakePng(int width, int height) {
  // A new ARGB32 surface starts fully transparent, so the right half needs no painting.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, width / 2.0, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(s, Append, &out);
  cairo_surface_destroy(s);
  return out;
}

// Pixel (x, y) of an image as 0xAARRGGBB.
std::uint32_t Pixel(const Image& image, int x, int y) {
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached them.
  cairo_surface_flush(image.Surface());
  const unsigned char* data = cairo_image_surface_get_data(image.Surface());
  std::uint32_t v;
  // Rows are `stride` bytes apart, which may be more than width * 4. Copying into an integer
  // avoids alignment trouble and gives 0xAARRGGBB whatever the byte order of the machine.
  std::memcpy(&v, data + y * cairo_image_surface_get_stride(image.Surface()) + x * 4, 4);
  return v;
}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue.
int Channel(std::uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}

TEST(Pictures, DecodesJpegAndPngWithTheirColours) {
  auto jpeg = DecodeImage(test::MakeJpeg(64, 32));
  ASSERT_EQ(jpeg->Width(), 64);
  ASSERT_EQ(jpeg->Height(), 32);
  // At height 32 the band covers rows 11 to 15, so row 13 is inside it and row 2 is clear of it.
  // Outside the band green is 120, inside it 20, which the limit of 50 tells apart.
  std::uint32_t left = Pixel(*jpeg, 1, 2), right = Pixel(*jpeg, 62, 2), band = Pixel(*jpeg, 30, 13);
  EXPECT_GT(Channel(left, 0), 200);  // blue on the left
  EXPECT_LT(Channel(left, 16), 40);
  EXPECT_GT(Channel(right, 16), 200);  // red on the right
  EXPECT_LT(Channel(band, 8), 50);     // the dark band
  auto grey = DecodeImage(test::MakeJpeg(16, 16, 1));
  // MakeJpeg paints grey as 200 outside the band; the margin of 6 allows for JPEG loss.
  EXPECT_NEAR(Channel(Pixel(*grey, 1, 1), 16), 200, 6);
  EXPECT_EQ(Channel(Pixel(*grey, 1, 1), 16), Channel(Pixel(*grey, 1, 1), 0));

  auto png = DecodeImage(MakePng(20, 10));
  ASSERT_EQ(png->Width(), 20);
  // The pixel is opaque, so cairo's premultiplied alpha leaves the red at its full 0xFF.
  EXPECT_EQ(Pixel(*png, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(Channel(Pixel(*png, 18, 2), 24), 0);  // transparent
}

TEST(Pictures, RefusesWhatIsNotAReadablePicture) {
  const std::string jpeg = test::MakeJpeg(32, 32);
  std::string hugePng = MakePng(4, 4);
  // Byte 16 is the highest byte of the big-endian width, which becomes 0x7F000004. The checksum of
  // the header is left as it was.
  hugePng[16] = 0x7F;  // width in the header: 2 thousand million pixels
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // The last case starts with the JPEG signature, so its type is recognised and its length, three
  // bytes over the limit, is what must be refused.
  const Case cases[] = {
      {"text", "logo.png", "neither JPEG nor PNG"},
      {"empty", "", "neither JPEG nor PNG"},
      {"cut JPEG", jpeg.substr(0, 40), "JPEG picture not readable"},
      {"cut PNG", MakePng(8, 8).substr(0, 30), "PNG picture not readable"},
      {"PNG too large", hugePng, "out of bounds"},
      {"too many bytes", "\xFF\xD8\xFF" + std::string(kMaxPictureBytes, 'x'),
       "larger than allowed"},
  };
  for (const Case& c : cases) {
    try {
      DecodeImage(c.bytes);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.what << " decoded";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(Symbols, Code128SetCStartsWithStartCAndTakesOneSymbolPerDigitPair) {
  for (const std::string& key : {std::string(test::kSampleKey), std::string(36, '7')}) {
    std::vector<bool> modules = EncodeCode128(key, true);
    // Start, checksum and each digit pair take 11 modules and the stop symbol 13: 44 digits give
    // 11 * 24 + 13 = 277, and 36 digits give 233.
    EXPECT_EQ(modules.size(), 11 * (key.size() / 2 + 2) + 13) << key;
    const bool startC[] = {1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0};
    EXPECT_TRUE(std::equal(startC, startC + 11, modules.begin())) << key;
    const bool stop[] = {1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1};
    EXPECT_TRUE(std::equal(stop, stop + 13, modules.end() - 13)) << key;
  }
  // Set C codes digits in pairs, so an odd count, a letter and an empty text are all refused.
  for (const char* bad : {"123", "12a4", ""})
    EXPECT_THROW(EncodeCode128(bad, true), ReportError) << bad;
  EXPECT_FALSE(EncodeCode128("NF-e 123", false).empty());
  EXPECT_THROW(EncodeCode128("ação", false), ReportError);
}

TEST(Symbols, QrCodeAtLevelLWithAQuietZoneOfOneModule) {
  // 17 bytes fill version 1 at level L exactly (14 at level M): 21 modules plus the quiet zone.
  ModuleMatrix m = EncodeQr("abcdefghijklmnopq");
  // 21 modules and one light module on each side.
  EXPECT_EQ(m.width, 23);
  EXPECT_EQ(m.height, 23);
  for (int i = 0; i < 23; ++i) {
    EXPECT_FALSE(m.At(i, 0) || m.At(0, i) || m.At(i, 22) || m.At(22, i)) << i;
  }
  for (int i = 1; i <= 7; ++i) EXPECT_TRUE(m.At(i, 1)) << i;  // top of the finder pattern
  // Version 2 has 25 modules a side, 27 with the quiet zone.
  EXPECT_EQ(EncodeQr("abcdefghijklmnopqr").width, 27);        // one byte more: version 2
  EXPECT_EQ(EncodeQr("ação").width, 23);                      // UTF-8 with its character-set header
  // The largest QR code holds 2953 bytes at level L.
  EXPECT_THROW(EncodeQr(std::string(3000, 'x')), ReportError);
  EXPECT_THROW(EncodeQr(""), ReportError);
}

}  // namespace
}  // namespace orv::report
