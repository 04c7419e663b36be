// A private session bus with an unlocked keyring daemon for the process of one test, so the
// Secret Service calls reach a keyring in a temporary folder and never the user's own.
// `available()` is false, with the reason in `why()`, when the daemons can't start here.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "tests/support/temp_folder.hpp"

namespace vask::testing {

// Starts two child daemons in a fixed order: the bus first, since its printed address must be in
// the environment before the keyring daemon and GLib look for it. The constructor then polls the
// bus until the keyring has its name there. Failures are recorded through `fail` instead of
// thrown, so the destructor still runs and stops whichever daemon was started. The environment
// changes stay in the process after that.
class KeyringSession {
 public:
  KeyringSession() {
    const auto home = folder_.path();
    std::filesystem::create_directories(home / "run");
    // Owner-only, as the XDG rules ask of a runtime directory.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    int address[2];
    if (::pipe(address) != 0) { fail("pipe failed"); return; }
    bus_ = ::fork();
    // Descriptor 3 is the one that --print-address=3 tells the daemon to write to.
    if (bus_ == 0) {
      ::dup2(address[1], 3);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(address[1]);
    // With the parent's write end closed, a daemon that exits early ends the read, and `line`
    // stays empty.
    std::string line;
    char c;
    while (::read(address[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(address[0]);
    if (line.empty()) { fail("dbus-daemon didn't start"); return; }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    int password[2];
    if (::pipe(password) != 0) { fail("pipe failed"); return; }
    keyring_ = ::fork();
    // The password comes over standard input and ends with the pipe, so the child must drop its
    // own copy of the write end or it would never see the end.
    if (keyring_ == 0) {
      ::dup2(password[0], 0);
      ::close(password[1]);
      ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(password[0]);
    if (::write(password[1], "test", 4) != 4) { fail("the keyring daemon didn't take its password"); return; }
    ::close(password[1]);
    // Ready once it owns the Secret Service name on our bus.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) { fail("no session bus connection"); return; }
    // 100 rounds with a sleep of 50 ms give about 5 s, plus the time the calls take.
    for (int i = 0; i < 100 && !available_; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner",
                                                    g_variant_new("(s)", "org.freedesktop.secrets"),
                                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      // A failed or timed-out call gives no reply and counts as "not yet".
      if (reply) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        available_ = owned;
      }
      if (available_) break;
      int status = 0;
      if (::waitpid(keyring_, &status, WNOHANG) == keyring_) {
        // waitpid has already reaped this child, so the destructor must not signal a pid that may
        // since belong to another process.
        keyring_ = -1;
        g_object_unref(bus);
        fail("gnome-keyring-daemon didn't start (is it installed?)");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
    if (!available_) fail("gnome-keyring-daemon didn't take the Secret Service name within 5 s");
  }
  ~KeyringSession() {
    // The guard matters: kill with -1 would signal every process it may reach. Waiting for both
    // daemons means they are gone before `folder_` is removed, as members are destroyed after this
    // body.
    for (pid_t pid : {keyring_, bus_})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
  }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  bool available() const { return available_; }
  const std::string& why() const { return why_; }

 private:
  void fail(std::string why) {
    why_ = std::move(why);
    available_ = false;
  }

  TempFolder folder_;
  pid_t bus_ = -1, keyring_ = -1;
  bool available_ = false;
  std::string why_;
};

}  // namespace vask::testing
