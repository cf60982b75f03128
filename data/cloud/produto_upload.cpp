/*
 * Sends the rows of PRODUTOS one at a time, each as its own PUT, over a single request object in
 * which only the body changes. Reading the fields, building the JSON and sending share one try
 * block, so a bad row is reported through the callback and the loop moves on. Opening the query
 * and stepping to the next row lie outside it, and their errors reach the caller.
 */
#include "data/cloud/produto_upload.h"

#include "data/cloud/produto_dao.h"
#include "data/cloud/produto_model.h"
#include "data/cloud/rest_connection.h"
#include "dfe/text/exceptions.h"

namespace orv {
namespace {

// The reply is not examined: a short cap is enough.
constexpr std::size_t kMaxReplyBytes = 1u << 20;

// Rebuilds the text for a failure report when the error struck before it existed: fields not yet
// read show their defaults. If the conversion itself was the failure it fails again here, and the
// report carries an empty text.
std::string TextOf(const TProdutoModel& produto) {
  try {
    return JsonText(produto.ToJson());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void EnviaProdutos(db::Connection& connection, HttpClient& http,
                   const ProdutoUploadSettings& settings,
                   const std::function<void(const ProdutoUploadFailure&)>& falha) {
  if (settings.usuario.empty()) {
    throw EOrvException("Usuário do envio de produtos não configurado ([NUVEM_PRODUTOS] USUARIO)");
  }
  HttpRequest request;
  request.method = "PUT";
  request.url = settings.url + "/produto";
  request.headers = {{"Content-Type", "application/json"},
                     {"Authorization", BasicAuthorization(settings.usuario, settings.senha)}};
  request.maxResponseBytes = kMaxReplyBytes;

  db::Query query(connection);
  query.SetSql("SELECT * FROM PRODUTOS");
  query.Open();
  for (; !query.Eof(); query.Next()) {
    TProdutoModel produto;
    std::string json;
    try {
      for (const ProdutoField& field : ProdutoFields()) {
        if (field.name != "Estoquesecundario") ReadProdutoColumn(query, field, produto);
      }
      json = JsonText(produto.ToJson());
      request.body = json;
      const HttpResponse response = http.Send(request);
      // Thrown only to reach the catch below, so a refused product is reported like an unsent one,
      // with its JSON already in hand.
      if (response.status >= 400) throw EOrvException("Servidor respondeu " + response.statusLine);
    } catch (const std::exception& e) {
      falha({json.empty() ? TextOf(produto) : json, e.what()});
    }
  }
}

}  // namespace orv
