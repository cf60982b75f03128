/*
 * Drives the Firebird service manager: a session attaches, starts one backup or restore, and is
 * then queried again and again until an answer has nothing more to give. TakeAnswer decodes each
 * answer and hands its data to a sink, which writes backup bytes to the durable file or passes
 * restore lines to the progress callback. The backup file is committed only after the stream has
 * ended with data in it; an exception before that leaves the loop without a commit.
 */
#include "platform/db/backup.h"

#include <string_view>

#include "platform/db/fb_api.h"

namespace orv::db {

using namespace Firebird;

namespace {

constexpr std::size_t kProgressStep = 16u << 20;
// Answer buffer of a service query; the server answers "truncated" with no data when an item
// would not fit one 16-bit length, so it stays well below 64 KiB.
constexpr std::size_t kAnswerBytes = 32 * 1024;

// Owns one attachment to the service manager for a single backup or restore, together with the
// answer buffer that its queries share.
class ServiceSession {
 public:
  explicit ServiceSession(const ConnectionParams& params) {
    std::string host;
    params.SplitTarget(host, path_);
    // The service is named by host alone and the database path is kept for the request:
    // "srv:/dados/x.fdb" attaches to "srv:service_mgr" with the path "/dados/x.fdb".
    std::string name = host.empty() ? "service_mgr" : host + ":service_mgr";
    fb::Xpb spb(IXpbBuilder::SPB_ATTACH);
    if (!params.userName.empty()) spb.Str(isc_spb_user_name, params.userName);
    if (!params.password.empty()) spb.Str(isc_spb_password, params.password);
    fb::Status status;
    service_.Reset(
        fb::Provider()->attachServiceManager(&status, name.c_str(), spb.Length(), spb.Buffer()));
    if (status.Failed()) {
      service_.Reset();
      throw status.Error();
    }
  }
  ~ServiceSession() {
    if (service_) {
      fb::Status status;
      service_->detach(&status);
      // A detach that succeeds has already released the interface, so the reference must let go of
      // it without a second release.
      if (!status.Failed()) service_.Done();
    }
  }
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

  const std::string& Path() const { return path_; }

  // Only begins the action; the service then runs on its own, and its output and end are learned
  // through Query.
  void Start(fb::Xpb& spb) {
    fb::Status status;
    service_->start(&status, spb.Length(), spb.Buffer());
    status.Check();
  }

  // One answer to the receive item, given within a second even when the service has nothing to
  // say yet; the buffer holds it from its start.
  const unsigned char* Query(unsigned char item) {
    // The item's tag, its length 4 in two bytes, then the value 1 in four bytes, low byte first: a
    // timeout of one second.
    static constexpr unsigned char kUmSegundo[] = {isc_info_svc_timeout, 4, 0, 1, 0, 0, 0,
                                                   isc_info_end};
    fb::Status status;
    service_->query(&status, static_cast<unsigned>(sizeof kUmSegundo), kUmSegundo, 1, &item,
                    static_cast<unsigned>(sizeof buffer_), buffer_);
    status.Check();
    // The next query overwrites the same buffer, so an answer must be consumed before asking
    // again.
    return buffer_;
  }

 private:
  fb::Ref<IService> service_;
  std::string path_;
  unsigned char buffer_[kAnswerBytes];
};

// Lengths arrive low byte first whatever the machine's own order: bytes 0x00 0x10 mean 4096.
unsigned ReadLength(const unsigned char* p) {
  return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

// Walks one answer: data of `item` to `sink`; true while the service has more to say.
template <class Sink>
bool TakeAnswer(const unsigned char* p, const unsigned char* end, unsigned char item, Sink&& sink) {
  bool more = false;
  while (p < end && *p != isc_info_end) {
    unsigned char tag = *p++;
    if (tag == item) {
      if (end - p < 2) throw DbError("Resposta do serviço de backup incompleta");
      unsigned length = ReadLength(p);
      p += 2;
      // Checked before the sink sees the data, so a length that runs past the buffer raises
      // instead of being read.
      if (static_cast<std::size_t>(end - p) < length)
        throw DbError("Resposta do serviço de backup incompleta");
      if (length > 0) {
        sink(reinterpret_cast<const char*>(p), length);
        // Only a non-empty item asks for another round; an item of length 0 is how the stream
        // reports its end.
        more = true;
      }
      p += length;
    } else if (tag == isc_info_truncated || tag == isc_info_svc_timeout ||
               tag == isc_info_data_not_ready) {
      // No data yet is not the end: a quiet second or a full buffer must lead to another query, or
      // the backup would be cut short.
      more = true;
    } else if (tag == 0) {
      break;  // filler after the last item
    } else {
      throw DbError("Resposta do serviço de backup não reconhecida (" + std::to_string(tag) + ")");
    }
  }
  return more;
}

}  // namespace

void BackupDatabase(const ConnectionParams& params, DurableFile& out,
                    const ProgressCallback& progress, Parada* parada) {
  auto say = [&](const std::string& line) {
    if (progress) progress(line);
  };
  ServiceSession session(params);
  fb::Xpb spb(IXpbBuilder::SPB_START);
  spb.Tag(isc_action_svc_backup);
  spb.Str(isc_spb_dbname, session.Path());
  // The name "stdout" makes the service stream the backup over this connection instead of writing
  // a file on its own side.
  spb.Str(isc_spb_bkp_file, "stdout");
  session.Start(spb);
  say("Backup de " + session.Path() + " iniciado");

  std::size_t total = 0, reported = 0;
  auto write = [&](const char* data, unsigned length) {
    out.Write(std::string_view(data, length));
    total += length;
    // Measured from the last report, not in fixed multiples: a line at 17 MiB puts the next one at
    // 33 MiB or later.
    if (total - reported >= kProgressStep) {
      reported = total;
      say(std::to_string(total >> 20) + " MiB recebidos");
    }
  };
  while (true) {
    // Looked at between queries, each of which comes back within about a second, so a stop is
    // noticed soon even while the service is silent.
    AbandonaSePedida(parada, Trabalho::Backup);
    const unsigned char* answer = session.Query(isc_info_svc_to_eof);
    if (!TakeAnswer(answer, answer + kAnswerBytes, isc_info_svc_to_eof, write)) break;
  }
  // Must come before Commit, otherwise an empty stream would replace the previous backup.
  if (total == 0) throw DbError("O serviço de backup não enviou dados");
  out.Commit();
  say("Backup concluído: " + std::to_string(total) + " bytes");
}

void BackupDatabase(const ConnectionParams& params, const std::string& backupFile,
                    const ProgressCallback& progress, Parada* parada) {
  // Local to this call, so the temporary goes with it when the backup raises.
  DurableFile out(backupFile);
  BackupDatabase(params, out, progress, parada);
}

void RestoreDatabase(const ConnectionParams& params, const std::string& backupFileOnServer,
                     const ProgressCallback& progress) {
  ServiceSession session(params);
  fb::Xpb spb(IXpbBuilder::SPB_START);
  spb.Tag(isc_action_svc_restore);
  spb.Str(isc_spb_bkp_file, backupFileOnServer);
  spb.Str(isc_spb_dbname, session.Path());
  spb.Tag(isc_spb_verbose);
  // Create, not replace: the service refuses when a database already exists at that path.
  spb.Int(isc_spb_options, isc_spb_res_create);
  session.Start(spb);
  while (true) {
    const unsigned char* answer = session.Query(isc_info_svc_line);
    bool more = TakeAnswer(answer, answer + kAnswerBytes, isc_info_svc_line,
                           [&](const char* data, unsigned length) {
                             // Lines are still drained when there is no callback, because the
                             // loop's end is what tells that the restore finished.
                             if (progress) progress(std::string(data, length));
                           });
    if (!more) break;
  }
}

}  // namespace orv::db
