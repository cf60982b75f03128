#pragma once

// Whether the application runs where nobody sees its windows: Qt's offscreen and minimal
// platforms (a server, or no display at all).

namespace orv {

bool PlataformaSemTela();
// Whether the windows show on an X11 display (xcb), where input can be grabbed.
bool PlataformaX11();

}  // namespace orv
