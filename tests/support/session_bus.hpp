#pragma once
// Every test process that needs a session bus has one of its own: a private bus daemon, started
// when a test first asks for it (DBUS_SESSION_BUS_ADDRESS then names it) and kept until the
// process ends. GIO keeps one connection to "the session bus" for the whole process, made by
// whichever code asks first (libnotify keeps it for good): a bus per test would leave that
// connection on a bus that has gone, and every later test that reaches the session bus would fail.
// A test puts a service of its own on the bus with BusService, which holds the service's name
// while it lives.

#include <functional>
#include <future>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace kelbo::testing {

// The address of this process's session bus; the first call starts it.
std::string session_bus_address();

// A service on the session bus, served from a thread of its own: one object at `object_path` with
// the one interface of `interface_xml`, under the well-known `name`, which it lets go when it ends.
class BusService {
 public:
  // Runs on the service's thread for each call of a method; answers the invocation.
  using Answer = std::function<void(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

  BusService(std::string name, std::string object_path, std::string interface_xml, Answer answer);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

 private:
  void serve(const std::string& name, const std::string& object_path, const std::string& interface_xml,
             std::promise<void>& ready);

  Answer answer_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace kelbo::testing
