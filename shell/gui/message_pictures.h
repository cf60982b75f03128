#pragma once

// The pictures of the message dialog, drawn in place of bitmaps.

#include <QIcon>
#include <QPixmap>

#include "shell/messages/message_kinds.h"

namespace orv {

// A square picture of the given side in pixels.
QPixmap MessagePicturePixmap(MessagePicture picture, int side);
// The glyph of the "Aguarde..." button.
QIcon WaitGlyph();
// The glyph of the details toggle: an arrow down while hidden, up while shown.
QIcon DetailsGlyph(bool shown);

}  // namespace orv
