#pragma once

// The detail sets of the DANFE and DANFC-e classes: which lines of a vehicle, medicine, weapon,
// fuel or batch are appended to an item's description, and which parts of a payment the DANFC-e
// shows. Members are in the order their texts are appended.

#include <cstdint>

#include "dfe/fiscal/enum_set.h"

namespace orv {

enum class TDetVeiculo : std::uint8_t {
  dv_tpOp,
  dv_chassi,
  dv_cCor,
  dv_xCor,
  dv_pot,
  dv_cilin,
  dv_pesoL,
  dv_pesoB,
  dv_nSerie,
  dv_tpComb,
  dv_nMotor,
  dv_CMT,
  dv_dist,
  dv_anoMod,
  dv_anoFab,
  dv_tpPint,
  dv_tpVeic,
  dv_espVeic,
  dv_VIN,
  dv_condVeic,
  dv_cMod,
  dv_cCorDENATRAN,
  dv_lota,
  dv_tpRest
};
using TDetVeiculos = TEnumSet<TDetVeiculo>;

enum class TDetMedicamento : std::uint8_t { dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC };
using TDetMedicamentos = TEnumSet<TDetMedicamento>;

enum class TDetArmamento : std::uint8_t { da_tpArma, da_nSerie, da_nCano, da_descr };
using TDetArmamentos = TEnumSet<TDetArmamento>;

enum class TDetCombustivel : std::uint8_t {
  dc_cProdANP,
  dc_CODIF,
  dc_qTemp,
  dc_UFCons,
  dc_CIDE,
  dc_qBCProd,
  dc_vAliqProd,
  dc_vCIDE
};
using TDetCombustiveis = TEnumSet<TDetCombustivel>;

enum class TDetRastro : std::uint8_t { dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg };
using TDetRastros = TEnumSet<TDetRastro>;

enum class TDescricaoPagamento : std::uint8_t { icaTipo, icaBandeira, icaAutorizacao };
using TDescricaoPagamentos = TEnumSet<TDescricaoPagamento>;

}  // namespace orv
