#pragma once
// Services that a higher layer installs at start-up behind an interface of a lower one. A use before
// anything was installed is a wiring fault: it is reported here, and the caller then gets the service's
// do-nothing stand-in, so a release build goes on. The report is an error in the log, once per
// service; a handler set instead (the tests set one that fails the running test) hears every report.
#include <functional>
#include <string>
#include <string_view>

namespace plat::rt {

using MissingServiceHandler = std::function<void(const std::string& service)>;

// A use of `service` while none is installed. Any thread.
void reportMissingService(std::string_view service);
// Who hears the reports from now on; none: the log. Answers the handler it replaces.
MissingServiceHandler setMissingServiceHandler(MissingServiceHandler handler);

}  // namespace plat::rt
