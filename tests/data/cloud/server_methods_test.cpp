/*
 * Checks the client proxy of the application server by the HTTP requests it produces. A
 * TClientModule1 is built from an HTTP client and settings and hands out one proxy; calls on it
 * reach a test server that records them. Methods with text arguments must travel as GET with the
 * arguments in the path, and methods with object arguments as POST with a JSON body. Failures must
 * surface as exceptions that tell an answer with an error status from no answer at all.
 */
#include "data/cloud/server_methods.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/cloud/arquivo_json.h"
#include "tests/data/cloud/cloud_server.h"
#include "tests/support/closed_port.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

constexpr char kUser[] = "Administrador";
constexpr char kPassword[] = "senha-do-teste";
constexpr char kMethods[] = "/datasnap/rest/TMetodosOrvalia/";

class ServerMethodsTest : public ::testing::Test {
 protected:
  ServerMethodsTest() : server_({"--app-user", kUser, "--app-password", kPassword}) {}

  // The port is a parameter so that one test can aim the same settings at a closed port.
  AppServerSettings Settings(int port) const {
    AppServerSettings s;
    s.host = "127.0.0.1";
    s.porta = port;
    s.usuario = kUser;
    s.senha = kPassword;
    return s;
  }

  test::CloudServer server_;
  CurlHttpClient http_;
};

TEST_F(ServerMethodsTest, TextMethodsGoAsGetWithEncodedArguments) {
  TClientModule1 module(http_, Settings(server_.Port()));
  EXPECT_TRUE(server_.Requests().empty());  // the module opens nothing by itself
  TMetodosOrvaliaClient& proxy = module.ServerMethods2Client();
  EXPECT_EQ(&proxy, &module.ServerMethods2Client());  // made once
  EXPECT_TRUE(proxy.InstanceOwner());

  struct Case {
    std::string value;
    std::string encoded;  // as the path carries it
  };
  // Text is encoded byte by byte in UTF-8: "ç" is C3 A7 and becomes %C3%A7, and a space becomes
  // %20, not a plus sign. Left bare, '/', '?' and '#' would end the argument early, and '%' would
  // read as the start of an escape.
  const std::vector<Case> cases = {
      {"abc", "abc"},
      {"ação 100%", "a%C3%A7%C3%A3o%20100%25"},
      {"a/b?c=d#e", "a%2Fb%3Fc%3Dd%23e"},
      {"\"aspas\"", "%22aspas%22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(proxy.EchoString(c.value), c.value);
    EXPECT_EQ(server_.Requests().back().path, std::string(kMethods) + "EchoString/" + c.encoded);
  }
  // Reversal goes by character: reversing the bytes would break "ç" and "ã", which take two each.
  EXPECT_EQ(proxy.ReverseString("ação"), "oãça");
  // The second argument goes into the query string as it is, with '=' and ',' unencoded. Without
  // it, as in the next call, the path has no '?'.
  EXPECT_EQ(proxy.BuscaPessoas("1", "s.r=1,2"),
            R"([{"codigo": 1, "nome": "Ana Souza"}, {"codigo": 2, "nome": "João Lima"}])");
  EXPECT_EQ(proxy.BuscaPessoas("9"), "[]");

  const std::vector<test::CloudRequest> requests = server_.Requests();
  EXPECT_EQ(requests.back().path, std::string(kMethods) + "BuscaPessoas/9");
  // The last request is the call with "9", so the one before it is the call with the query.
  EXPECT_EQ(requests[requests.size() - 2].path, std::string(kMethods) + "BuscaPessoas/1?s.r=1,2");
  for (const test::CloudRequest& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
  }
}

TEST_F(ServerMethodsTest, ObjectMethodsGoAsPostOfTheirParameters) {
  TClientModule1 module(http_, Settings(server_.Port()));
  TMetodosOrvaliaClient& proxy = module.ServerMethods2Client();
  test::TempDir dir;
  // The explicit length keeps exactly three bytes. The last is FF, which must be listed as 255;
  // read as a signed char it would come out as -1.
  proxy.pUploadArquivo(fArquivoParaJSON(dir.Write("tres.bin", std::string("\x01\x02\xFF", 3))));
  JsonValue sender = JsonValue::object();
  sender["nome"] = "modulo";
  proxy.DSServerModuleCreate(sender);
  // An absent object still takes its place in the parameter list, as null.
  proxy.DSServerModuleCreate(std::nullopt);

  const std::vector<test::CloudRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // In POST calls the method name is wrapped in quotes, which the path carries as %22. The
  // uploaded file becomes an array of its bytes in decimal, its size and its name.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"%22pUploadArquivo%22", R"({"_parameters":[["1, 2, 255",3,"tres.bin"]]})"},
      {"%22DSServerModuleCreate%22", R"({"_parameters":[{"nome":"modulo"}]})"},
      {"%22DSServerModuleCreate%22", R"({"_parameters":[null]})"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].path, kMethods + expected[i].first);
    EXPECT_EQ(requests[i].body, expected[i].second);
    EXPECT_EQ(requests[i].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[i].status, 200);
    EXPECT_TRUE(requests[i].problems.empty()) << ::testing::PrintToString(requests[i].problems);
  }
}

TEST_F(ServerMethodsTest, FailuresReachTheCallerWithTheServersWords) {
  struct Case {
    const char* name;
    std::function<void(AppServerSettings&)> change;
    const char* argument;
    long status;
    const char* inMessage;
  };
  // The first case changes no settings: the argument "falha" makes the server fail. The others
  // break one setting each and must be told apart by status.
  const std::vector<Case> cases = {
      {"server error", {}, "falha", 500, "Falha simulada no servidor"},
      {"wrong password", [](AppServerSettings& s) { s.senha = "outra-senha"; }, "x", 401,
       "credenciais recusadas"},
      {"wrong context", [](AppServerSettings& s) { s.contexto = "/outro"; }, "x", 404, "404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppServerSettings settings = Settings(server_.Port());
    if (c.change) c.change(settings);
    // A new module for each case, since the settings are given at construction.
    TClientModule1 module(http_, settings);
    auto error = test::ErrorOf<EServerMethodError>(
        [&] { module.ServerMethods2Client().EchoString(c.argument); });
    // Stops here when nothing was thrown, because the next lines dereference the result.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Status(), c.status);
    const std::string message = error->what();
    EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
    // Looks for the password actually used, which in the second case is the wrong one.
    EXPECT_EQ(message.find(settings.senha), std::string::npos) << message;
  }

  test::ClosedPort closed;
  TClientModule1 unreachable(http_, Settings(closed.Port()));
  // With no server listening there is no status to report, so the transport error is expected in
  // place of EServerMethodError.
  EXPECT_THROW(unreachable.ServerMethods2Client().EchoString("x"), HttpError);
}

}  // namespace
}  // namespace orv
