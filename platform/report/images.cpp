/*
 * Decodes JPEG and PNG bytes into cairo surfaces and caches the results by content. DecodeImage
 * checks the byte count, picks the decoder from the leading bytes, and each decoder checks the
 * pixel size before the full picture is allocated. A JPEG goes through libjpeg into a plain buffer
 * and is then copied to the surface, while a PNG is read by cairo from a memory stream. Failures
 * to decode leave as ReportError. ImageCache sits on top and keeps pictures and QR symbols in two
 * separate maps.
 */
#include "platform/report/images.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/report/report_error.h"

namespace orv::report {

Image::Image(cairo_surface_t* surface)
    : surface_(surface),
      width_(cairo_image_surface_get_width(surface)),
      height_(cairo_image_surface_get_height(surface)) {}

Image::~Image() {
  cairo_surface_destroy(surface_);
}

namespace {

struct JpegError {
  // Must stay the first member: JpegErrorExit gets a pointer to mgr and casts it to the whole
  // struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg expects this handler not to return, so it saves the message and jumps back to the setjmp
// in DecodeJpegRows.
void JpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Decodes into 32-bit BGRX rows (cairo's RGB24 on little-endian machines) or CMYK. Only plain data
// lives in this frame, so the jump back on error skips no destructor. Returns false with the
// message on failure.
bool DecodeJpegRows(const unsigned char* data, unsigned long size,
                    unsigned char* (*grow)(void*, int, int, int), void* target, char* message) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  // Reached a second time, with a nonzero value, when any libjpeg call below fails.
  if (setjmp(err.jump)) {
    std::strncpy(message, err.message, JMSG_LENGTH_MAX - 1);
    message[JMSG_LENGTH_MAX - 1] = 0;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  // libjpeg turns YCCK into CMYK but neither of them into RGB, so both come out as CMYK and
  // DecodeJpeg does the last conversion.
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  // Gives the output size before decompression starts, so an oversized picture is refused before
  // grow allocates its pixels.
  jpeg_calc_output_dimensions(&info);
  if (info.output_width == 0 || info.output_height == 0 ||
      info.output_width > static_cast<unsigned>(kMaxPictureSide) ||
      info.output_height > static_cast<unsigned>(kMaxPictureSide)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "JPEG of %ux%u pixels is out of bounds",
                  info.output_width, info.output_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  unsigned char* pixels =
      grow(target, static_cast<int>(info.output_width), static_cast<int>(info.output_height), cmyk);
  // BGRX and CMYK both take 4 bytes per pixel.
  int stride = static_cast<int>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * stride;
    // Reading a row advances output_scanline, which ends the loop.
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

struct JpegTarget {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  bool cmyk = false;
};

unsigned char* GrowJpegTarget(void* target, int width, int height, int cmyk) {
  auto* t = static_cast<JpegTarget*>(target);
  t->width = width;
  t->height = height;
  t->cmyk = cmyk != 0;
  t->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return t->pixels.data();
}

std::shared_ptr<const Image> DecodeJpeg(std::string_view bytes) {
  JpegTarget target;
  char message[JMSG_LENGTH_MAX] = {0};
  if (!DecodeJpegRows(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      GrowJpegTarget, &target, message)) {
    throw ReportError(std::string("JPEG picture not readable: ") + message);
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, target.width, target.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw ReportError("picture surface not created");
  }
  // From here the Image owns the surface and destroys it on any exit.
  auto image = std::make_shared<const Image>(surface);
  // cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
  // after.
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  // cairo chooses the row length of the surface, so it may differ from the packed width * 4 of the
  // source buffer.
  int dstStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < target.height; ++y) {
    const unsigned char* src =
        target.pixels.data() + static_cast<std::size_t>(y) * target.width * 4;
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * dstStride);
    for (int x = 0; x < target.width; ++x, src += 4) {
      std::uint32_t r, g, b;
      if (target.cmyk) {
        // Adobe CMYK JPEGs are stored inverted.
        unsigned k = src[3];
        // Inverted means 255 is no ink, so the product is already the light that remains: 255 with
        // k = 128 gives 128, and k = 0 gives black.
        r = src[0] * k / 255;
        g = src[1] * k / 255;
        b = src[2] * k / 255;
      } else {
        b = src[0];
        g = src[1];
        r = src[2];
      }
      // RGB24 pixels are native 32-bit words with red in bits 16 to 23; the top byte is unused.
      row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  // The PDF keeps the JPEG as it came instead of compressing its pixels again.
  auto* copy = new std::string(bytes);
  if (cairo_surface_set_mime_data(
          surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
          copy->size(), [](void* p) { delete static_cast<std::string*>(p); },
          copy) != CAIRO_STATUS_SUCCESS) {
    // On failure cairo does not take the copy over. The picture still works, from its pixels.
    delete copy;
  }
  return image;
}

struct PngReader {
  std::string_view bytes;
  std::size_t pos = 0;
};

cairo_status_t ReadPngChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // A chunk is delivered whole or not at all. pos never passes the size, so the subtraction cannot
  // wrap.
  if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Width and height from the IHDR chunk, checked before libpng allocates anything.
bool PngSize(std::string_view bytes, std::uint32_t& width, std::uint32_t& height) {
  // A PNG has 8 signature bytes, a 4-byte chunk length and the type at 12, then width at 16 and
  // height at 20, both big-endian; hence the 24 bytes needed.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return false;
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  width = be32(16);
  height = be32(20);
  return true;
}

std::shared_ptr<const Image> DecodePng(std::string_view bytes) {
  std::uint32_t width = 0, height = 0;
  if (!PngSize(bytes, width, height)) throw ReportError("PNG picture not readable: no header");
  if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(kMaxPictureSide) ||
      height > static_cast<std::uint32_t>(kMaxPictureSide)) {
    throw ReportError("PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels is out of bounds");
  }
  // The reader can live on the stack because cairo reads the stream within the call.
  PngReader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPngChunk, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    throw ReportError("PNG picture not readable: " + why);
  }
  return std::make_shared<const Image>(surface);
}

}  // namespace

std::shared_ptr<const Image> DecodeImage(std::string_view bytes) {
  if (bytes.size() > kMaxPictureBytes) {
    throw ReportError("picture of " + std::to_string(bytes.size()) +
                      " bytes is larger than allowed");
  }
  // The kind comes from the content alone; no file name or declared type is consulted.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return DecodeJpeg(bytes);
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n") return DecodePng(bytes);
  throw ReportError("picture is neither JPEG nor PNG");
}

}  // namespace orv::report

namespace orv::report {

std::shared_ptr<const Image> ImageCache::Get(const std::string& bytes) {
  auto it = images_.find(bytes);
  if (it != images_.end()) return it->second;
  auto image = DecodeImage(bytes);
  // A full cache is emptied as a whole. Pictures already handed out survive through their
  // shared_ptr.
  if (images_.size() >= 64) images_.clear();
  images_.emplace(bytes, image);
  return image;
}

const ModuleMatrix& ImageCache::Qr(const std::string& text) {
  auto it = qr_.find(text);
  if (it != qr_.end()) return it->second;
  // Unlike pictures, symbols are returned by reference, so this clearing ends the life of the
  // earlier ones: a result must be used or copied before the next call.
  if (qr_.size() >= 64) qr_.clear();
  return qr_.emplace(text, EncodeQr(text, 1)).first->second;
}

}  // namespace orv::report
