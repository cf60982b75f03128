#pragma once

namespace orv {

// How a file of the component is written:
// - Registro: a record (an authorised document, an event), on the disk when the write returns;
// - Copia: a copy the program reads back (the builder's, a document not settled yet), replaced
//   whole so it is never half-written, not flushed;
// - Diagnostico: a diagnostic copy nobody reads back, written in place, not flushed.
enum class TGravacao { Registro, Copia, Diagnostico };

}  // namespace orv
