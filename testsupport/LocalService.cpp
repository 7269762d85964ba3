/*
 * Runs the development web service for as long as the object lives, with file locations completed
 * from the test's private world. WithWorld has to finish before the service member is built, which
 * is why it is a static function called in the initializer list. The remaining methods form base
 * addresses from the service's ports and pack fault arguments into a rule.
 */
#include "testsupport/LocalService.h"

#include <stdexcept>

namespace qvtest {

devservice::Options LocalService::WithWorld(const PrivateWorld& world,
                                            devservice::Options options) {
  if (options.stateFile.empty()) options.stateFile = world.Root() / "devservice/state.db";
  // The default authority file is set only when the caller named neither file; a caller with its
  // own certificate keeps its options as given.
  if (options.caFile.empty() && options.certFile.empty()) {
    options.caFile = world.Root() / "devservice/ca.pem";
  }
  return options;
}

LocalService::LocalService(const PrivateWorld& world, devservice::Options options)
    : service_(WithWorld(world, std::move(options))) {
  std::string error;
  // After a throw here the destructor does not run, so Stop is not called; only the service
  // member's own destructor does.
  if (!service_.Start(&error)) throw std::runtime_error("local service did not start: " + error);
}

LocalService::~LocalService() {
  service_.Stop();
}

std::string LocalService::TlsBase() const {
  return "https://" + Host() + ":" + std::to_string(TlsPort());
}

std::string LocalService::PlainBase() const {
  return "http://" + Host() + ":" + std::to_string(PlainPort());
}

int LocalService::InjectFault(const std::string& method,
                              const std::string& pathPattern,
                              int status,
                              int count,
                              const std::string& reason) {
  devservice::FaultRule rule;
  rule.method = method;
  rule.pathPattern = pathPattern;
  rule.status = status;
  rule.count = count;
  rule.reason = reason;
  return service_.InjectFault(rule);
}

}  // namespace qvtest
