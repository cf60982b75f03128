#pragma once

// The communicator's own tables in the company database, which the ERP's schema may lack: each is
// created by the first communicator that needs it.

#include <string_view>

#include "platform/db/connection.h"

namespace orv {

// Runs `criacao` (a CREATE TABLE) on the connection when the database has no table `nome`. Made
// by another communicator at the same time counts as made; other failures raise.
void CriaTabelaSeFaltar(db::Connection& conexao, std::string_view nome, std::string_view criacao);

}  // namespace orv
