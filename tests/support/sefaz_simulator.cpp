/*
 * Drives the simulator process through two files in its state folder. Rules and offers are turned
 * into JSON text as they arrive and kept in memory, and each change rewrites control.json whole
 * from that memory. In the other direction, requests.jsonl is read again from the start on each
 * query and its entries become SimulatorRequest values, so no parsed log is kept between calls.
 * Start must have read the port from the process's first line before an address can be built.
 */
#include "tests/support/sefaz_simulator.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/json.h"
#include "tests/support/test_certs.h"

namespace orv::test {

namespace {

// What the first output line starts with, the port following it: "READY 40123" gives 40123.
constexpr std::string_view kReady = "READY ";

// Builds one JSON object member by member.
class JsonObject {
 public:
  // The value goes in as it is, so it must already be valid JSON; the name is quoted here. Empty
  // text means no member yet, which picks "{" over ",": Number("times", 2) then Flag("drop", true)
  // leave {"times":2,"drop":true without the closing brace.
  JsonObject& Add(std::string_view name, const std::string& jsonValue) {
    text_ += (text_.empty() ? "{" : ",") + JsonQuote(name) + ":" + jsonValue;
    return *this;
  }
  JsonObject& Text(std::string_view name, std::string_view value) {
    return Add(name, JsonQuote(value));
  }
  JsonObject& Number(std::string_view name, long long value) {
    return Add(name, std::to_string(value));
  }
  JsonObject& Flag(std::string_view name, bool value) {
    return Add(name, value ? "true" : "false");
  }
  // Adds the closing brace to a copy, so the object can still take members afterwards.
  std::string Done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// A length above 1 means something follows the bracket, hence the comma: "100" and "204" give
// [100,204]. Items must be JSON texts already.
std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

// Members left unset are not written, which keeps the simulator's own answer for them; "times" is
// written even when "always" is set.
std::string RuleJson(const SimulatorRule& rule, const std::string& id) {
  JsonObject object;
  object.Text("id", id);
  if (!rule.service.empty()) object.Text("service", rule.service);
  if (!rule.authority.empty()) object.Text("authority", rule.authority);
  object.Number("times", rule.times);
  if (rule.always) object.Flag("always", true);
  if (rule.cStat) object.Number("cStat", *rule.cStat);
  if (rule.xMotivo) object.Text("xMotivo", *rule.xMotivo);
  // One code goes as a bare number, which applies to all items; several go as a list matched in
  // order. {100} becomes 100, {100, 204} becomes [100,204].
  if (rule.itemCStat.size() == 1) object.Number("item_cStat", rule.itemCStat.front());
  if (rule.itemCStat.size() > 1) {
    std::vector<std::string> codes;
    for (int code : rule.itemCStat) codes.push_back(std::to_string(code));
    object.Add("item_cStat", JsonList(codes));
  }
  if (rule.digVal) object.Text("digVal", *rule.digVal);
  if (!rule.fields.empty()) {
    JsonObject fields;
    for (const auto& [name, value] : rule.fields) {
      // Null removes the element, while an empty string keeps it with no content, so the two must
      // stay distinct.
      if (value) {
        fields.Text(name, *value);
      } else {
        fields.Add(name, "null");
      }
    }
    object.Add("fields", fields.Done());
  }
  if (rule.delayMs) object.Number("delay_ms", *rule.delayMs);
  if (rule.hold) object.Text("hold", *rule.hold);
  if (rule.httpStatus) object.Number("http_status", *rule.httpStatus);
  if (rule.body) object.Text("body", *rule.body);
  if (rule.raw) object.Text("raw", *rule.raw);
  if (rule.contentType) object.Text("content_type", *rule.contentType);
  if (rule.prefixed) object.Flag("prefixed", true);
  if (rule.pretty) object.Flag("pretty", true);
  // Written when set, even to false, unlike the plain flags around it: an explicit false differs
  // from leaving the choice to the simulator.
  if (rule.process) object.Flag("process", *rule.process);
  if (rule.drop) object.Flag("drop", true);
  return object.Done();
}

// An absent value gives nullopt; text that does not begin with a number makes std::stoi throw.
std::optional<int> OptionalNumber(const Json& entry, std::string_view name) {
  auto text = OptionalText(entry, name);
  return text ? std::optional<int>(std::stoi(*text)) : std::nullopt;
}

// Optional members keep "not logged" apart from an empty or false value; the plain ones fall back
// to "", false or 0, so a dropped request ends with httpStatus 0.
SimulatorRequest ToRequest(const Json& entry) {
  SimulatorRequest request;
  request.seq = std::stoi(Text(entry, "seq"));
  request.method = Text(entry, "method");
  request.path = Text(entry, "path");
  request.authority = OptionalText(entry, "authority").value_or("");
  request.service = OptionalText(entry, "service").value_or("");
  request.soapAction = OptionalText(entry, "soap_action");
  request.contentType = OptionalText(entry, "content_type");
  request.clientCert = OptionalText(entry, "client_cert");
  request.clientCnpj = OptionalText(entry, "client_cnpj");
  request.tlsVersion = OptionalText(entry, "tls_version");
  request.rule = OptionalText(entry, "rule");
  request.fault = OptionalText(entry, "fault");
  request.message = OptionalText(entry, "message");
  request.rejection = OptionalText(entry, "rejection");
  request.envelopeOk = OptionalBool(entry, "envelope_ok");
  request.headerPresent = OptionalBool(entry, "header_present");
  request.schemaOk = OptionalBool(entry, "schema_ok");
  request.signaturesOk = OptionalBool(entry, "signatures_ok");
  request.schemaErrors = Texts(entry, "schema_errors");
  for (const Json& detail : Items(entry, "details")) {
    request.details.push_back({OptionalText(detail, "schema"), OptionalBool(detail, "ok")});
  }
  for (const Json& signature : Items(entry, "signatures")) {
    request.signatures.push_back({OptionalText(signature, "id").value_or(""),
                                  OptionalBool(signature, "ok").value_or(false),
                                  OptionalBool(signature, "certificate_ok").value_or(false)});
  }
  request.keys = Texts(entry, "keys");
  request.items = Texts(entry, "items");
  request.cStat = OptionalNumber(entry, "cStat");
  request.httpStatus = OptionalNumber(entry, "http_status").value_or(0);
  request.body = Text(entry, "body");
  request.reply = OptionalText(entry, "reply").value_or("");
  return request;
}

}  // namespace

// Port 0 asks the system for a free port; the one it chose comes back in the ready line.
SefazSimulator::SefazSimulator() {
  Start(0);
}

// Members go in reverse order of declaration: process_ is destroyed before state_, so the process
// is stopped while its folder still exists.
SefazSimulator::~SefazSimulator() = default;

void SefazSimulator::Start(int port) {
  const TestCertificates& certs = TestCerts();
  // Output is captured because the port is announced there.
  process_ = std::make_unique<ChildProcess>(
      PythonCommand({ORV_SEFAZ_SIMULATOR_SCRIPT, "--port", std::to_string(port), "--cert",
                     certs.ServerCert, "--key", certs.ServerKey, "--client-ca", certs.CaCert,
                     "--state", state_.Folder()}),
      ChildProcess::Output::kCapture);
  // Blocks for at most kCeiling; any line without the ready prefix counts as a failed start and is
  // quoted in the exception.
  const std::string line = process_->ReadLine(kCeiling);
  if (line.rfind(kReady, 0) != 0) {
    process_.reset();
    throw std::runtime_error("tax-authority simulator did not start: " + line);
  }
  port_ = std::stoi(line.substr(kReady.size()));
}

void SefazSimulator::Stop() {
  // port_ keeps its value, which is what lets Restart listen on the same address.
  process_.reset();
}

void SefazSimulator::Restart() {
  Stop();
  // The control file must lose the rules before the new process starts, or it would read and apply
  // them again. Offers, clock, environment and released holds stay and are written out again.
  rules_.clear();
  WriteControl();
  Start(port_);
}

std::string SefazSimulator::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string SefazSimulator::Url(std::string_view authority, std::string_view servicePath) const {
  return BaseUrl() + "/" + std::string(authority) + "/" + std::string(servicePath);
}

void SefazSimulator::Script(const SimulatorRule& rule) {
  // Rules and offers share one counter that is never reset, so a rule added after ClearScript
  // cannot be mistaken for a dropped one: a rule, an offer and a rule get fixture-1,
  // fixture-offer-2 and fixture-3.
  rules_.push_back(RuleJson(rule, "fixture-" + std::to_string(nextId_++)));
  WriteControl();
}

void SefazSimulator::ClearScript() {
  rules_.clear();
  WriteControl();
}

void SefazSimulator::Offer(const SimulatorOffer& offer) {
  JsonObject object;
  object.Text("id", "fixture-offer-" + std::to_string(nextId_++)).Text("party", offer.party);
  if (!offer.xml.empty()) object.Text("xml", offer.xml);
  if (!offer.schema.empty()) object.Text("schema", offer.schema);
  object.Text("compression", offer.compression);
  if (offer.docZip) object.Text("docZip", *offer.docZip);
  if (!offer.corrupt.empty()) object.Text("corrupt", offer.corrupt);
  if (offer.corruptTimes) object.Number("corrupt_times", *offer.corruptTimes);
  if (offer.availableTimes) object.Number("available_times", *offer.availableTimes);
  offers_.push_back(object.Done());
  WriteControl();
}

void SefazSimulator::SetClock(const std::string& dateTime) {
  clock_ = dateTime;
  WriteControl();
}

void SefazSimulator::Release(const std::string& hold) {
  // Names are never taken out of this list, so a later rule that reuses a released name does not
  // wait.
  released_.push_back(JsonQuote(hold));
  WriteControl();
}

void SefazSimulator::SetEnvironment(const std::string& tpAmb) {
  environment_ = tpAmb;
  WriteControl();
}

// Writes the full state, not a change. An empty clock or environment is left out, so setting it
// back to "" restores the simulator's default.
void SefazSimulator::WriteControl() const {
  JsonObject control;
  control.Add("rules", JsonList(rules_)).Add("offers", JsonList(offers_));
  if (!released_.empty()) control.Add("released", JsonList(released_));
  if (!clock_.empty()) control.Text("clock", clock_);
  if (!environment_.empty()) control.Text("environment", environment_);
  // The simulator reads the file whenever it changes: it must never see half of it.
  const std::string file = state_.File("control.json");
  // The temporary file sits in the same folder, so the rename stays within one file system and
  // replaces the old file in a single step.
  WriteFile(file + ".tmp", control.Done());
  std::filesystem::rename(file + ".tmp", file);
}

std::vector<SimulatorRequest> SefazSimulator::Requests() const {
  std::vector<SimulatorRequest> requests;
  for (const Json& entry : ReadJsonLines(state_.File("requests.jsonl"))) {
    // The log also holds entries of other kinds, such as refused handshakes, which have no request
    // members to convert.
    if (Text(entry, "kind") == "request") requests.push_back(ToRequest(entry));
  }
  return requests;
}

std::vector<SimulatorRequest> SefazSimulator::Requests(std::string_view service) const {
  std::vector<SimulatorRequest> requests;
  // Requests() returns a fresh vector that lives until the loop ends, so its elements can be moved
  // out.
  for (auto& request : Requests()) {
    if (request.service == service) requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<std::string> SefazSimulator::RefusedHandshakes() const {
  std::vector<std::string> reasons;
  for (const Json& entry : ReadJsonLines(state_.File("requests.jsonl"))) {
    if (Text(entry, "kind") == "tls_refused") reasons.push_back(Text(entry, "reason"));
  }
  return reasons;
}

bool SefazSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  // Counts requests of all services since the log began, not since this call; each poll parses the
  // whole log again.
  return WaitUntil([&] { return Requests().size() >= count; }, limit);
}

std::string SefazSimulator::ServiceTable() const {
  return SimulatorServiceTable(BaseUrl());
}

void SefazSimulator::WriteServiceTable(const std::string& path) const {
  WriteFile(path, ServiceTable());
}

}  // namespace orv::test
