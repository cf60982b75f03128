#pragma once

namespace orv {

// How a file of the component is written:
// - Registro: a record (an authorised document, an event), on the disk when the write returns;
// - Copia: a copy the program reads back (the builder's, a document not settled yet): what it
//   reads decides a document's fate, so it is written as a record is, whole and on the disk when
//   the write returns;
// - CopiaDoRegistro: a further copy of a document already on the disk as a record (the NF-e
//   folder's, the row's), read back only when it is whole: replaced whole when its bytes differ,
//   not flushed (a crash may lose it, never half-write it);
// - Diagnostico: a diagnostic copy nobody reads back, written in place, not flushed.
enum class TGravacao { Registro, Copia, CopiaDoRegistro, Diagnostico };

}  // namespace orv
