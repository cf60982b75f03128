#pragma once

// The engine's table of one data set: the in-memory table and whether a loader has opened it.

#include "danfe/fr_class.h"
#include "danfe/fr_data_sets.h"

namespace orv {

// A regular file of that name exists.
bool ArquivoRegularExiste(const std::string& caminho);

struct TOrvNFeFRClass::Tabela {
  Tabela(const danfe::DefinicaoDataSet& def, bool comCampos)
      : definicao(def), ds(std::string(def.nome)) {
    if (comCampos) RecriarCampos();
  }

  // Empty and open, ready for the loader's records.
  report::DataSet& Reabrir() {
    ds.ClearRecords();
    aberta = true;
    return ds;
  }
  // The field list built again (Eventos and Inutilizacao at every load).
  void RecriarCampos() {
    ds.ClearFields();
    for (const danfe::CampoDataSet& c : definicao.campos) {
      ds.AddField(std::string(c.nome), c.tipo, c.tamanho);
    }
  }

  const danfe::DefinicaoDataSet& definicao;
  report::DataSet ds;
  bool aberta = false;
};

}  // namespace orv
