#pragma once

// Whether the application runs where nobody sees its windows: Qt's offscreen and minimal
// platforms (a server, or no display at all).

namespace orv {

bool PlataformaSemTela();

}  // namespace orv
