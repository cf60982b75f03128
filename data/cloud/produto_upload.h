#pragma once

// The product upload: every product of the ERP database sent as JSON to the product server, one
// PUT of "<URL>/produto" per product with basic authentication.

#include <functional>
#include <string>

#include "data/cloud/cloud_settings.h"
#include "platform/db/connection.h"
#include "platform/http_client.h"

namespace orv {

// A product that did not reach the server: its JSON text (as far as it was read) and why.
struct ProdutoUploadFailure {
  std::string produtoJson;
  std::string erro;
};

// Reads "SELECT * FROM PRODUTOS" on the connection and sends each row (every field but
// Estoquesecundario) as a product. A row that fails (unreadable, not sent, or answered with an
// HTTP status of 400 or above) goes to `falha` and the upload goes on with the next row; the
// body of an answer is not examined. Raises EOrvException before sending anything when the
// settings name no user, and db::DbError when the products cannot be read at all.
void EnviaProdutos(db::Connection& connection, HttpClient& http,
                   const ProdutoUploadSettings& settings,
                   const std::function<void(const ProdutoUploadFailure&)>& falha);

}  // namespace orv
