// files_reveal against a stand-in file manager and desktop portal on a private session bus,
// which starts no real service.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "apps/desktop/native/workspace/files.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// A bus daemon of our own with no service folders, so nothing real is ever activated.
class PrivateBus {
 public:
  PrivateBus() {
    const fs::path config = folder_.path() / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                          << "<allow own=\"*\"/></policy></busconfig>";
    const std::string command = "dbus-daemon --config-file=" + config.string() + " --fork --print-address=1 --print-pid=1";
    FILE* out = popen(command.c_str(), "r");
    char line[512];
    if (out && fgets(line, sizeof line, out)) address_ = std::string(line, strcspn(line, "\n"));
    if (out && fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    if (out) pclose(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  testing::TempFolder folder_;
  std::string address_;
  pid_t pid_ = 0;
};

PrivateBus& bus() {
  static PrivateBus daemon;
  static const bool exported = setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str(), 1) == 0;
  (void)exported;
  return daemon;
}

// Owns the file manager's and the portal's names on its own connection and thread, and keeps
// what they were asked.
class FakeDesktop {
 public:
  struct Options {
    bool file_manager = false;
    bool file_manager_fails = false;
    bool portal = false;
  };

  explicit FakeDesktop(Options options) : options_(options), thread_([this] { run(); }) {
    std::unique_lock lock(lock_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakeDesktop() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  std::vector<std::string> shown_uris;
  std::optional<struct stat> opened;  // what the portal's descriptor refers to

 private:
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus().address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeDesktop::on_call, nullptr, nullptr, {}};
    auto own = [&](const char* name, const char* path, GDBusInterfaceInfo* interface) {
      g_dbus_connection_register_object(connection, path, interface, &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    };
    if (options_.file_manager)
      own("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", node->interfaces[0]);
    if (options_.portal) own("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", node->interfaces[1]);
    {
      std::lock_guard lock(lock_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
      if (self->options_.file_manager_fails) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Failed", "No window to show it in");
        return;
      }
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(parameters, "(ass)", &uris, &startup);
      const gchar* uri = nullptr;
      while (g_variant_iter_next(uris, "&s", &uri)) self->shown_uris.emplace_back(uri);
      g_variant_iter_free(uris);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    gint32 handle = -1;
    g_variant_get(parameters, "(&sh@a{sv})", nullptr, &handle, nullptr);
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) self->opened = info;
    if (fd >= 0) ::close(fd);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1"));
  }

  Options options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex lock_;
  std::condition_variable ready_;
  bool started_ = false;
  std::thread thread_;
};

class Reveal : public ::testing::Test {
 protected:
  Reveal() : app_(project_.path()), states_(std::nullopt, std::nullopt) {
    if (bus().address().empty()) return;
    register_files_commands(table_);
    project_.write("chapters/intro.tex", "x");
  }
  void SetUp() override {
    if (bus().address().empty()) GTEST_SKIP() << "dbus-daemon couldn't start a private bus";
  }
  Answer reveal(std::string_view path) {
    return testing::call_command(table_, app_, states_, "files_reveal",
                                 {{"project", project_.path().string()}, {"path", path}});
  }

  testing::TempFolder project_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST_F(Reveal, AsksTheFileManagerToShowTheItem) {
  FakeDesktop desktop({.file_manager = true, .portal = true});
  EXPECT_EQ(reveal("chapters/intro.tex").value, nullptr);
  EXPECT_EQ(desktop.shown_uris, std::vector<std::string>{"file://" + (project_.path() / "chapters/intro.tex").string()});
  EXPECT_FALSE(desktop.opened);
}

TEST_F(Reveal, FallsBackToThePortalWhenTheFileManagerFailsOrIsMissing) {
  struct stat item {};
  ASSERT_EQ(::stat((project_.path() / "chapters/intro.tex").c_str(), &item), 0);
  for (bool file_manager : {false, true}) {
    SCOPED_TRACE(file_manager ? "file manager fails" : "no file manager");
    FakeDesktop desktop({.file_manager = file_manager, .file_manager_fails = true, .portal = true});
    EXPECT_EQ(reveal("chapters/intro.tex").value, nullptr);
    ASSERT_TRUE(desktop.opened);
    EXPECT_EQ(desktop.opened->st_ino, item.st_ino);
  }
}

TEST_F(Reveal, ReportsTheDesktopsOrTheSystemsErrorAlone) {
  {
    FakeDesktop nobody({});
    const Answer answer = reveal("chapters/intro.tex");
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_NE(answer.value.get<std::string>().find("org.freedesktop.portal.Desktop"), std::string::npos) << answer.value;
    EXPECT_EQ(answer.value.get<std::string>().find("GDBus.Error"), std::string::npos) << answer.value;
  }
  EXPECT_EQ(reveal("missing.tex").value, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vask::app
