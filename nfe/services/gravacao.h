#pragma once

namespace orv {

// How a file of the component is written. A record (an authorised document, an event) is on the
// disk when the write returns; a diagnostic copy, or a document not yet settled, is only written
// (through a temporary file and a rename, so it is never half-written).
enum class TGravacao { Registro, Diagnostico };

}  // namespace orv
