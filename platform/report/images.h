#pragma once

// Pictures of the report: JPEG (libjpeg) and PNG (libpng through cairo), decoded into cairo image
// surfaces.

#include <cstddef>
#include <memory>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace orv::report {

inline constexpr std::size_t kMaxPictureBytes = 20 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 10000;

class Image {
 public:
  explicit Image(cairo_surface_t* surface);  // takes ownership
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  cairo_surface_t* Surface() const { return surface_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  cairo_surface_t* surface_;
  int width_, height_;
};

// Raises ReportError for data that is neither a readable JPEG nor PNG, or too large.
std::shared_ptr<const Image> DecodeImage(std::string_view bytes);

}  // namespace orv::report

#include <map>
#include <string>

#include "platform/report/barcodes.h"

namespace orv::report {

// Decoded pictures and QR symbols by content, so a logo or a QR code on every page is made once
// per preparation.
class ImageCache {
 public:
  std::shared_ptr<const Image> Get(const std::string& bytes);
  // QR code with a quiet zone of one module (EncodeQr).
  const ModuleMatrix& Qr(const std::string& text);
  void Clear() {
    images_.clear();
    qr_.clear();
  }

 private:
  std::map<std::string, std::shared_ptr<const Image>> images_;
  std::map<std::string, ModuleMatrix> qr_;
};

}  // namespace orv::report
