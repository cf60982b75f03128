/*
 * Each setter replaces flag and data together with a new shared constant string, so a Content
 * copied earlier keeps its own bytes.
 */
#include "platform/report/report_objects.h"

namespace orv::report {

void PictureView::SetPicture(std::string bytes) {
  content_ = {false, std::make_shared<const std::string>(std::move(bytes))};
}

void PictureView::SetQrCode(std::string text) {
  content_ = {true, std::make_shared<const std::string>(std::move(text))};
}

void PictureView::ClearPicture() {
  content_ = {};
}

}  // namespace orv::report
