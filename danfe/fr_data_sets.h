#pragma once

// The data sets the DANFE templates read: user names and field lists (name, type, length in
// characters for texts), in creation order. Templates bind to these names without regard to case.

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/report/data_set.h"

namespace orv::danfe {

struct CampoDataSet {
  std::string_view nome;
  report::FieldType tipo;
  std::size_t tamanho;  // texts only
};

struct DefinicaoDataSet {
  std::string_view nome;
  std::span<const CampoDataSet> campos;
};

// The eighteen data sets in the engine's order (Identificacao ... Pagamento, Inutilizacao).
std::span<const DefinicaoDataSet> DataSetsDoRelatorio();
// The order in which they are bound to the report.
std::span<const std::string_view> OrdemDosDataSetsNoRelatorio();

}  // namespace orv::danfe
