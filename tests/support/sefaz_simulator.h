#pragma once

// Runs tools/sefaz-simulator for one test: the simulated tax authority on 127.0.0.1 over mutual
// TLS with the test certificates (server certificate for 127.0.0.1/localhost, client
// certificates of the test CA; document signatures verified against the same CA), with a state
// folder of its own. Replies are scripted and documents offered through its control file; what
// it received (and how its checks went) is read from its request log. Stopped at destruction.
//
// Services, by the name rules and the log use and the last part of their path:
//   "status"          NFeStatusServico4          "consulta"      NFeConsultaProtocolo4
//   "autorizacao"     NFeAutorizacao4            "evento"        NFeRecepcaoEvento4
//   "retAutorizacao"  NFeRetAutorizacao4         "distribuicao"  NFeDistribuicaoDFe (AN only)
// Authorities (first part of the path): the state abbreviations, "SVRS", "SVAN", "SVC-AN",
// "SVC-RS" and "AN" (the national environment: events and distribution). README.md of the
// simulator says what each service answers and checks.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator_service_table.h"

namespace orv::test {

// One scripted reply (or several, see `times`). Unset members leave the simulator's own answer.
struct SimulatorRule {
  std::string service;    // as above; empty: any service
  std::string authority;  // "SP", "SVRS", "AN", ...; empty: any
  int times = 1;          // how many requests it answers
  bool always = false;    // every request from now on

  std::optional<int> cStat;  // reply status; for lots the lot status: autorizacao 103 answers
                             // asynchronously, retAutorizacao 105 means "still processing",
                             // other codes reject the whole lot
  std::optional<std::string> xMotivo;
  std::vector<int> itemCStat;         // status of each document or event of the lot, in order;
                                      // one value applies to all
  std::optional<std::string> digVal;  // digest written into every protocol of the reply
  // Children of the reply root: a value sets the element (adding it in schema order, "" leaves
  // it empty), nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> fields;
  std::optional<int> delayMs;       // the request is processed and logged, then the reply waits
                                    // that long or until the client closes the connection
  std::optional<std::string> hold;  // then the reply waits until Release(hold) or until the
                                    // client closes the connection
  std::optional<int> httpStatus;    // reply with this HTTP status and a SOAP 1.2 Fault
  std::optional<std::string> body;  // "empty_result", "not_xml" or "empty"
  std::optional<std::string> raw;   // this exact reply body (status httpStatus or 200)
  std::optional<std::string> contentType;  // of a raw body
  bool prefixed = false;                   // namespace prefixes on the reply's elements
  bool pretty = false;                     // indented reply
  std::optional<bool> process;  // with httpStatus/body/raw/drop: still let the service handle it
  bool drop = false;  // no reply: the request is read whole and logged, then the connection closes
};

// A rule for the service, filled in by `fill`.
inline SimulatorRule RuleFor(std::string service, const std::function<void(SimulatorRule&)>& fill) {
  SimulatorRule rule;
  rule.service = std::move(service);
  fill(rule);
  return rule;
}

// A document offered for distribution to a party, added once with the party's next NSU.
struct SimulatorOffer {
  std::string party;                  // CNPJ or CPF
  std::string xml;                    // resNFe, nfeProc, resEvento or procEventoNFe
  std::string schema;                 // schema attribute of the docZip; empty: from the root
  std::string compression = "gzip";   // "gzip", "zlib" or "zip"
  std::optional<std::string> docZip;  // the docZip text itself (for broken items)
  // "base64" or "gzip": the first `corruptTimes` servings (all, without it) are broken that way.
  std::string corrupt;
  std::optional<int> corruptTimes;
  // Held by the authority for that many servings only.
  std::optional<int> availableTimes;
};

struct SimulatorSignature {
  std::string id;  // Id of the signed element
  bool ok = false;
  bool certificateOk = false;  // false when only the certificate chain failed
};

struct SimulatorDetailCheck {
  std::optional<std::string> schema;  // nothing when no schema of that event type is at hand
  std::optional<bool> ok;
};

// One request as the simulator received and judged it. Texts are raw bytes (bodies exactly as
// exchanged, the rest UTF-8).
struct SimulatorRequest {
  int seq = 0;
  std::string method, path;
  std::string authority, service;  // empty when the path named none
  std::optional<std::string> soapAction, contentType, clientCert, tlsVersion;
  std::optional<std::string> clientCnpj;  // the CNPJ the client certificate names
  std::optional<std::string> rule;       // id of the scripted rule used
  std::optional<std::string> fault;      // reason of a SOAP Fault answered
  std::optional<std::string> message;    // root of the service message
  std::optional<std::string> rejection;  // why the message was rejected as a whole
  std::optional<bool> envelopeOk, headerPresent, schemaOk, signaturesOk;
  std::vector<std::string> schemaErrors;
  std::vector<SimulatorDetailCheck> details;   // event details against their own schemas
  std::vector<SimulatorSignature> signatures;  // every signature of the message
  std::vector<std::string> keys;               // access keys in the message
  std::vector<std::string> items;  // status of each document or event; docZip schema names
  std::optional<int> cStat;        // status of the reply root
  int httpStatus = 0;              // 0 for a request dropped without a reply
  std::string body, reply;
};

class SefazSimulator {
 public:
  // Starts it on a free port and waits until it listens; raises std::runtime_error otherwise.
  SefazSimulator();
  ~SefazSimulator();
  SefazSimulator(const SefazSimulator&) = delete;
  SefazSimulator& operator=(const SefazSimulator&) = delete;

  int Port() const { return port_; }
  // "https://127.0.0.1:<port>".
  std::string BaseUrl() const;
  // The address of a service, e.g. Url("SP", "NFeStatusServico4").
  std::string Url(std::string_view authority, std::string_view servicePath) const;
  // Holds store.json, control.json and requests.jsonl.
  std::string StateFolder() const { return state_.Folder(); }

  // Appends a rule; it applies from the next request on.
  void Script(const SimulatorRule& rule);
  // Drops every rule not used up yet.
  void ClearScript();
  void Offer(const SimulatorOffer& offer);
  // Every reply time fixed ("2024-05-02T10:00:00-03:00"); empty: the real time (Brasília).
  void SetClock(const std::string& dateTime);
  // Lets the replies held as `hold` go (SimulatorRule::hold), now and from now on.
  void Release(const std::string& hold);
  // The environment the simulated authority serves: "1" production, "2" homologation (its
  // default); a request of the other one is refused with 252.
  void SetEnvironment(const std::string& tpAmb);

  // The requests received so far, oldest first (refused TLS handshakes are not requests).
  std::vector<SimulatorRequest> Requests() const;
  // Only those of one service ("status", "evento", ...).
  std::vector<SimulatorRequest> Requests(std::string_view service) const;
  // Reasons of the TLS handshakes refused so far.
  std::vector<std::string> RefusedHandshakes() const;
  // Waits at most `limit` until at least `count` requests are logged; false at the limit.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = kCeiling) const;

  // The service-address table pointing at this simulator (SimulatorServiceTable).
  std::string ServiceTable() const;
  // Writes it to `path` (e.g. the external table file of a configuration).
  void WriteServiceTable(const std::string& path) const;

  // Stops the process and starts a new one on the same port with the same store. The rules are
  // dropped: the new process would count their uses anew.
  void Restart();
  // Stops the process (nothing listens afterwards).
  void Stop();

 private:
  void Start(int port);
  void WriteControl() const;

  TempDir state_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::vector<std::string> rules_;     // JSON objects
  std::vector<std::string> offers_;    // JSON objects
  std::vector<std::string> released_;  // JSON texts
  std::string clock_;
  std::string environment_;
  int nextId_ = 1;
};

// The service-address table pointing at a simulator's base URL (tools/simulator_service_table.h).
using orv::SimulatorServiceTable;

}  // namespace orv::test
