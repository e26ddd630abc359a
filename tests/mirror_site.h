// A copy of the update site for the mirror tests, served by nginx on a free
// loopback port: catalogue and file lists written as INI text, archives
// built here (stored or deflated), files dated as the test says, a log of
// the requests nginx answered, and files that nginx sends slowly on demand.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/loopback_http_server.h"
#include "tests/test_support.h"

extern char** environ;

namespace mirrorsite {

constexpr int64_t kSiteSeconds = 1700000000;  // Last-Modified of every site file unless a test says otherwise.

using testsupport::Pattern;
using testsupport::Put16;
using testsupport::Put32;

inline std::string RawDeflate(const std::string& data) {
  z_stream stream = {};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A one-member ZIP archive, the member stored or deflated.
inline std::string ZipOf(const std::string& name, const std::string& data, bool deflated) {
  std::string packed = deflated ? RawDeflate(data) : data;
  uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  uint16_t method = deflated ? 8 : 0;
  std::string zip;
  Put32(zip, 0x04034b50);
  Put16(zip, 20), Put16(zip, 0), Put16(zip, method), Put16(zip, 0), Put16(zip, 0);
  Put32(zip, crc), Put32(zip, static_cast<uint32_t>(packed.size())), Put32(zip, static_cast<uint32_t>(data.size()));
  Put16(zip, static_cast<uint32_t>(name.size())), Put16(zip, 0);
  zip += name + packed;
  uint32_t central = static_cast<uint32_t>(zip.size());
  Put32(zip, 0x02014b50);
  Put16(zip, 20), Put16(zip, 20), Put16(zip, 0), Put16(zip, method), Put16(zip, 0), Put16(zip, 0);
  Put32(zip, crc), Put32(zip, static_cast<uint32_t>(packed.size())), Put32(zip, static_cast<uint32_t>(data.size()));
  Put16(zip, static_cast<uint32_t>(name.size())), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
  Put32(zip, 0), Put32(zip, 0);
  zip += name;
  uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  Put32(zip, 0x06054b50);
  Put16(zip, 0), Put16(zip, 0), Put16(zip, 1), Put16(zip, 1);
  Put32(zip, centralSize), Put32(zip, central), Put16(zip, 0);
  return zip;
}

struct ListedFile {
  std::string section, name, description, packedName;
};

// A file list as the archives carry it: section "files" and one section per file.
inline std::string FileListText(const std::vector<ListedFile>& files) {
  std::string text = "[files]\r\n";
  for (size_t i = 0; i < files.size(); ++i) text += std::to_string(i + 1) + "=" + files[i].section + "\r\n";
  for (const ListedFile& f : files) {
    text += "\r\n[" + f.section + "]\r\nname=" + f.name + "\r\ndescription=" + f.description +
            "\r\npacked name=" + f.packedName + "\r\n";
  }
  return text;
}

inline void SetTimes(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline int64_t ModifiedSeconds(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Every file and folder below root, as "relative/path" (folders end in "/"), sorted.
inline std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = std::filesystem::relative(it->path(), root).string();
    found.push_back(it->is_directory() ? relative + "/" : relative);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A certificate and its private key (PEM files) for an HTTPS server.
struct TlsIdentity {
  std::string certificate, key;
};

// nginx serving root on 127.0.0.1, started on a free port; a request for a
// path that has a file of the same name below throttle is sent at 16 KiB/s.
// With a TLS identity it speaks HTTPS only.
class NginxServer {
public:
  NginxServer(const std::string& root, const std::string& throttle, std::optional<TlsIdentity> tls = std::nullopt)
      : tls_(std::move(tls)) {
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) Start(root, throttle);
  }
  ~NginxServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool Started() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + path;
  }

  // "status request-URI" of each request answered so far, in order.
  // The requests logged so far, once every request already answered is in the log.
  std::vector<std::string> Requests() const {
    WaitForLog();
    std::vector<std::string> lines;
    for (std::string& line : LogLines()) {
      if (line.find(kBarrierPrefix) == std::string::npos) lines.push_back(std::move(line));
    }
    return lines;
  }
  int RequestsFor(const std::string& uri) const {
    int count = 0;
    for (const std::string& line : Requests()) count += line.substr(line.find(' ') + 1) == uri;
    return count;
  }
  void ForgetRequests() const { std::ofstream(work_.path() + "/access.log", std::ios::trunc); }

private:
  static constexpr const char* kBarrierPrefix = "/.log-barrier-";

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream log(work_.path() + "/access.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // nginx writes a request's line just after its last send, so a client may
  // count before the line of a request it has just finished is there. The one
  // worker handles requests in turn: once a request made now is logged, every
  // earlier one is too.
  void WaitForLog() const {
    if (tls_ || pid_ < 0) return;
    static std::atomic<int> next{0};
    std::string uri = kBarrierPrefix + std::to_string(next++);
    int fd = testsupport::ConnectLoopback(static_cast<uint16_t>(port_));
    if (fd < 0) return;
    testsupport::SendAll(fd, "GET " + uri + " HTTP/1.0\r\n\r\n");
    testsupport::ReceiveUpTo(fd, 1 << 20);
    ::close(fd);
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& line : LogLines()) {
        if (line.find(uri) != std::string::npos) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  bool Answers() const {
    int fd = testsupport::ConnectLoopback(static_cast<uint16_t>(port_));
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  void Start(const std::string& root, const std::string& throttle) {
    port_ = loopback::ClosedPort();
    const std::string& w = work_.path();
    std::ofstream(w + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " << w << "/error.log;\npid " << w
        << "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n  log_format mirror '$status $request_uri';\n"
        << "  access_log " << w << "/access.log mirror;\n  keepalive_requests 100000;\n"
        << "  client_body_temp_path " << w << ";\n  proxy_temp_path " << w << ";\n  fastcgi_temp_path " << w
        << ";\n  uwsgi_temp_path " << w << ";\n  scgi_temp_path " << w << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << ";\n    root " << root << ";\n"
        << (tls_ ? "    ssl_certificate " + tls_->certificate + ";\n    ssl_certificate_key " + tls_->key + ";\n" : "")
        << "    location / {\n      if (-f " << throttle << "$uri) { set $limit_rate 16k; }\n    }\n  }\n}\n";
    std::string program = std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    std::string conf = w + "/nginx.conf", log = w + "/error.log";
    const char* argv[] = {program.c_str(), "-p", w.c_str(), "-c", conf.c_str(), "-e", log.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    for (int i = 0; i < 250; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // The port was taken meanwhile: try another.
      if (Answers()) {
        pid_ = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::optional<TlsIdentity> tls_;
  testsupport::ScratchFolder work_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The update site below "<www>/lodestan", and the helpers that write it.
class Site {
public:
  Site() : nginx_(www(), throttle()) {}
  std::string www() const { return folder_.path() + "/www"; }
  std::string throttle() const { return folder_.path() + "/throttle"; }
  std::string Address() const { return nginx_.Url("/lodestan"); }
  const NginxServer& nginx() const { return nginx_; }

  // Writes "lodestan/<relative>" with its Last-Modified.
  std::string Put(const std::string& relative, const std::string& bytes, int64_t seconds = kSiteSeconds) const {
    std::string path = folder_.Write("www/lodestan/" + relative, bytes);
    SetTimes(path, seconds);
    return path;
  }
  std::string PutArchive(const std::string& folder, const std::vector<ListedFile>& files, bool deflated,
                         int64_t seconds = kSiteSeconds) const {
    return Put(folder + "/lodestan_tsl.zip", ZipOf("lodestan.lst", FileListText(files), deflated), seconds);
  }
  // Sends "lodestan/<relative>" slowly until Unthrottle.
  void Throttle(const std::string& relative) const { folder_.Write("throttle/lodestan/" + relative, ""); }
  void Unthrottle(const std::string& relative) const { std::filesystem::remove(throttle() + "/lodestan/" + relative); }

private:
  testsupport::ScratchFolder folder_;
  NginxServer nginx_;
};

}  // namespace mirrorsite
