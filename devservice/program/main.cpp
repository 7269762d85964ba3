// qv-devservice: runs the local service stand-in until it is killed.
//
//   qv-devservice [--ports-file FILE] [--state FILE] [--ca-file FILE]
//                 [--cert FILE --key FILE] [--server NAME]... [--first-serial HEX]
//                 [--sample-loop] [--support-files --app-version VERSION]
//
// Prints "tls=", "plain=", "admin=", "admin-token=" and "ca-file=" lines
// (and "sample-ticket=" with --sample-loop), or writes them to the ports file
// (mode 0600, replaced whole) when one is given. --sample-loop seeds the
// sample loop unless the state holds it already, so a kept state hands out
// the same ticket; --support-files serves the support area and a version
// text naming --app-version, which a client of that version takes as "no
// update".
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "devservice/DevService.h"

namespace {

int Usage() {
  std::cerr << "usage: qv-devservice [--ports-file FILE] [--state FILE] [--ca-file FILE]\n"
               "                     [--cert FILE --key FILE] [--server NAME]...\n"
               "                     [--first-serial HEX] [--sample-loop]\n"
               "                     [--support-files --app-version VERSION]\n";
  return 2;
}

bool WritePortsFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    chmod(temp.c_str(), 0600);
    out << text;
    if (!out.flush()) return false;
  }
  return rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  devservice::Options options;
  std::string portsFile;
  bool serversGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--ports-file" && (v = value())) {
      portsFile = v;
    } else if (arg == "--state" && (v = value())) {
      options.stateFile = v;
    } else if (arg == "--ca-file" && (v = value())) {
      options.caFile = v;
    } else if (arg == "--cert" && (v = value())) {
      options.certFile = v;
    } else if (arg == "--key" && (v = value())) {
      options.keyFile = v;
    } else if (arg == "--server" && (v = value())) {
      if (!serversGiven) options.serverList.clear();
      serversGiven = true;
      options.serverList.push_back(v);
    } else if (arg == "--first-serial" && (v = value())) {
      options.firstSerial = static_cast<uint32_t>(strtoul(v, nullptr, 16));
    } else if (arg == "--sample-loop") {
      options.sampleLoop = true;
    } else if (arg == "--support-files") {
      options.supportFiles = true;
    } else if (arg == "--app-version" && (v = value()) && *v) {
      options.appVersion = v;
    } else {
      return Usage();
    }
  }
  if (options.certFile.empty() != options.keyFile.empty()) return Usage();
  // The version text is what makes the update check quiet: one without the
  // other would serve an empty version or name a version nobody serves.
  if (options.supportFiles != !options.appVersion.empty()) return Usage();

  // The signals that end the program are taken synchronously below; block
  // them before any thread starts so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  devservice::DevService service(options);
  std::string error;
  if (!service.Start(&error)) {
    std::cerr << "qv-devservice: " << error << "\n";
    return 1;
  }
  std::ostringstream ports;
  ports << "tls=" << service.TlsPort() << "\n"
        << "plain=" << service.PlainPort() << "\n"
        << "admin=" << service.AdminPort() << "\n"
        << "admin-token=" << service.AdminToken() << "\n"
        << "ca-file=" << service.CaFile().string() << "\n";
  if (options.sampleLoop) ports << "sample-ticket=" << service.SampleTicket().value_or("") << "\n";
  if (portsFile.empty()) {
    std::cout << ports.str() << std::flush;
  } else if (!WritePortsFile(portsFile, ports.str())) {
    std::cerr << "qv-devservice: cannot write " << portsFile << "\n";
    return 1;
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  service.Stop();
  return 0;
}
