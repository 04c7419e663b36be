/*
 * Serves the research board's commands: loading and saving cards and layout, importing, copying
 * and restoring, fetching pages, opening files or links, and running the board's own window.
 * Handlers that work on a space typically read their arguments, turn the project text into a
 * ResearchSpace, call the card store and send back a JSON reply or a worded failure. Replies with
 * several members are built as ordered JSON, so these come out in the order they are inserted.
 * app::fail is relied on not to return, since the code after it uses the value that was just
 * checked.
 */
#include "apps/desktop/native/research/research.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "apps/desktop/native/ipc/context.hpp"
#include "apps/desktop/native/research/space.hpp"
#include "apps/desktop/native/workspace/watch.hpp"
#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/json/compact.hpp"
#include "core/base/whitespace.hpp"

// Handed to posix_spawnp, so a launched application gets the same environment as this process.
extern char** environ;

namespace vask {

// This specialisation must stand before the first use of context.arg<Draft> below. All six fields
// are optional, so an empty object decodes to a draft with its default values.
template <>
struct Decode<Draft> {
  static Draft from(const Json& value) {
    RecordReader reader(value, "Draft");
    Draft draft;
    reader.optional("kind", draft.kind);
    reader.optional("title", draft.title);
    reader.optional("url", draft.url);
    reader.optional("quote", draft.quote);
    reader.optional("note", draft.note);
    reader.optional("site", draft.site);
    return draft;
  }
};

namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

// This is 64 MiB, the most that research_read_file loads for one preview.
constexpr std::uint64_t kPreviewLimit = 67108864;

// Converts by writing the value as text and parsing it again, so nested members keep the order in
// which Json writes them.
OrderedJson ordered(const Json& value) { return OrderedJson::parse(value.dump()); }

// Runs after the known members have been set. A new name goes to the end, while an extra member
// with a known name would replace that member's value.
void add_members(OrderedJson& out, const JsonMembers& extra) {
  for (const auto& [name, value] : extra) out[name] = ordered(value);
}

OrderedJson layout_reply(const Layout& layout) {
  OrderedJson out = OrderedJson::object();
  out["version"] = layout.version;
  OrderedJson cards = OrderedJson::object();
  for (const auto& [id, position] : layout.cards) {
    OrderedJson p = OrderedJson::object();
    p["x"] = position.x;
    p["y"] = position.y;
    add_members(p, position.extra);
    cards[id] = std::move(p);
  }
  out["cards"] = std::move(cards);
  OrderedJson groups = OrderedJson::array();
  for (const auto& group : layout.groups) {
    OrderedJson g = OrderedJson::object();
    g["id"] = group.id;
    g["name"] = group.name;
    g["cards"] = group.cards;
    g["named"] = group.named;
    g["arranged"] = group.arranged;
    // Position and size are left out when unset, rather than sent as null, so the front end can
    // tell a group without a place from one at 0.
    if (group.x) g["x"] = *group.x;
    if (group.y) g["y"] = *group.y;
    if (group.width) g["width"] = *group.width;
    if (group.height) g["height"] = *group.height;
    add_members(g, group.extra);
    groups.push_back(std::move(g));
  }
  out["groups"] = std::move(groups);
  OrderedJson view = OrderedJson::object();
  view["mode"] = layout.view.mode;
  view["x"] = layout.view.x;
  view["y"] = layout.view.y;
  view["zoom"] = layout.view.zoom;
  add_members(view, layout.view.extra);
  out["view"] = std::move(view);
  add_members(out, layout.extra);
  return out;
}

app::Answer ordered_answer(const OrderedJson& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD. With the default strict handler, dump
  // would throw on a card or file name with such bytes and the whole reply would be lost.
  return app::Answer::json_text(
      std::make_shared<const std::string>(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)));
}

app::Answer view_answer(const CardView& view) { return ordered_answer(serialize_card_view(view)); }

// For handlers only: a space that can't be resolved ends the command with the resolver's message,
// so callers can use the result without a check. copy_card and other functions that return a
// Result report errors to their caller instead.
ResearchSpace resolved_or_fail(const std::string& project) {
  auto space = resolve_research_space(project);
  if (!space) app::fail(space.error());
  return *space;
}

// Accepts 1 to 79 ASCII letters, digits and hyphens. research_restore appends the token to a
// folder path, and without slashes or dots it can only name a folder directly inside
// research-removed.
bool is_token(const std::string& token) {
  return !token.empty() && token.size() < 80 && std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The last component when it is a plain name.
std::optional<std::string> plain_name(const fs::path& path) {
  const fs::path name = path.filename();
  // A path ending in a slash has an empty last component, so "/a/b/" gives nothing, as does
  // "/a/..".
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return to_utf8_lossy(name.native());
}

// stat follows symbolic links, so a link to a regular file counts as one. A folder, a device or a
// dangling link doesn't.
bool is_regular_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Unlike is_regular_following, this accepts a folder or any other kind of entry, because whatever
// holds the name would be in the way of a restored file.
bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Starts `argv` in a session of its own with stdio on the null device; a thread reaps it so
// the launcher never lingers as a zombie. The errno when it can't start.
int launch_detached(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With all three streams on the null device, a launcher can't wait for input from the terminal
  // Vask was started in or print into it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which stay alive until posix_spawnp has returned. The
  // list must end with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The program is searched for on PATH. posix_spawnp returns the error number itself rather than
  // setting errno, so the result is passed on directly.
  const int started = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return started;
  std::thread([pid] {
    int status = 0;
    // The wait is repeated only when a signal interrupts it. The thread has its own copy of pid,
    // as this function returns long before the launcher may end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

// The kernel release under WSL contains the word microsoft, with differing capitals, hence the
// lowering. If the file can't be read the text stays empty and the answer is false.
bool under_wsl() {
  std::ifstream version("/proc/sys/kernel/osrelease");
  std::string text;
  std::getline(version, text);
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("microsoft") != std::string::npos;
}

// The desktop's default application for `target` (a file or a checked web address): the
// first launcher that starts.
std::optional<std::string> open_with_default_app(const std::string& target) {
  // Order is preference: wslview comes first under WSL, then the general xdg-open, then the
  // desktops' own tools.
  std::vector<std::vector<std::string>> launchers;
  if (under_wsl()) launchers.push_back({"wslview", target});
  launchers.push_back({"xdg-open", target});
  launchers.push_back({"gio", "open", target});
  launchers.push_back({"gnome-open", target});
  launchers.push_back({"kde-open", "--", target});
  int last = 0;
  // A launcher that isn't installed fails to start and the next one is tried. Starting is what
  // counts, as its exit status isn't looked at. An empty result means success; otherwise the text
  // describes the failure of the last launcher tried.
  for (const auto& launcher : launchers) {
    last = launch_detached(launcher);
    if (last == 0) return std::nullopt;
  }
  return std::strerror(last);
}

std::optional<std::string> text_header(app::CommandContext& context, std::string_view name) {
  for (const auto& [key, value] : context.headers()) {
    // Header names are compared without regard to case. The length test comes first because
    // std::equal reads as many characters from name as key has.
    if (key.size() != name.size() || !std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      continue;
    auto decoded = app::decode_header_value(value);
    // A header that can't be decoded gives the same empty result as a missing one, so
    // research_import goes on without a note in both cases.
    if (!decoded) return std::nullopt;
    return *decoded;
  }
  return std::nullopt;
}


// card is the one in the destination, and source is the original as it stands after any change to
// its library link. existed tells a twin that was already there from a new copy.
struct CopyOutcome {
  CardView card;
  CardView source;
  bool existed = false;
};

// A card of one space put into the other, keeping its id; an existing twin is answered instead.
Result<CopyOutcome> copy_card(const ResearchSpace& from, const std::string& path, const ResearchSpace& to,
                              const std::string& origin, const WrittenFileCallback& written) {
  auto source = read_card(from.cards_folder, path);
  if (!source) return source.error();
  auto destination = load_space(to);
  if (!destination) return destination.error();
  const Card& original = source->card;
  // The library card that the source should point at, saved only when the link changes.
  auto link_source = [&](const std::string& library_id) -> Result<CardView> {
    // Only a copy into the library changes the source, and only if its link differs. Otherwise the
    // source is answered as read and its file isn't written again.
    if (!to.is_library || original.library == library_id) return *source;
    Card linked = original;
    linked.library = library_id;
    return save_card(from, path, std::move(linked), written);
  };
  for (const auto& existing : destination->cards) {
    const Card& card = existing.card;
    // A twin has the same id, is the library card the source points at, or points at the source
    // itself. For example, a project card A with library set to B finds B in the library even
    // though the ids differ. An unset library field matches no id.
    if (card.id == original.id || original.library == card.id || card.library == original.id) {
      auto linked = link_source(card.id);
      if (!linked) return linked.error();
      return CopyOutcome{existing, std::move(*linked), true};
    }
  }
  Card copy = original;
  // The citation and Zotero fields aren't carried over, so the copy starts without them in its new
  // space.
  copy.cited.reset();
  copy.zotero.reset();
  copy.zotero_note.reset();
  // Attachments are put in place before the card is written, so the new card doesn't name a file
  // that is still to come. The path attach_file returns replaces the old one, as the name may
  // differ in the destination.
  if (original.file) {
    auto attached = attach_file(from.cards_folder, to.cards_folder, *original.file, original.id, copy.id);
    if (!attached) return attached.error();
    copy.file = *attached;
  }
  // Only an image stored under files/ is attached. Any other value, such as a web address, is kept
  // as it is.
  if (original.image && original.image->size() > 5 && original.image->starts_with("files/")) {
    auto attached = attach_file(from.cards_folder, to.cards_folder, *original.image, original.id, copy.id);
    if (!attached) return attached.error();
    copy.image = *attached;
  }
  // Connections are reduced to cards that exist in the destination, and the notes are then reduced
  // to the connections that remain, so the order matters. With connections a and b and only b
  // present, a is dropped together with its note.
  std::set<std::string> present;
  for (const auto& existing : destination->cards) present.insert(existing.card.id);
  std::erase_if(copy.connections, [&](const std::string& id) { return !present.contains(id); });
  std::erase_if(copy.connection_notes, [&](const auto& entry) {
    return std::find(copy.connections.begin(), copy.connections.end(), entry.first) == copy.connections.end();
  });
  // A library card has no library link of its own but records the trimmed origin, or nothing if
  // that is blank. In the other direction the copy points back at the card it came from.
  if (to.is_library) {
    copy.library.reset();
    const std::string trimmed(trim_whitespace(origin));
    copy.from = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  } else {
    copy.library = original.id;
    copy.from.reset();
  }
  auto made = write_new_card(to.cards_folder, std::move(copy), written);
  if (!made) return made.error();
  // The page text is written after the card because it needs the path the new card was given. Text
  // that can't be read is passed over and the copy still succeeds, but a failed write is an error.
  if (source->page) {
    if (auto text = read_page_text(from.cards_folder, path)) {
      auto page = write_page_text(to.cards_folder, made->path, *text, written);
      if (!page) return page.error();
      made->page = *page;
    }
  }
  // The source is linked last, with the id from the written card, so it never points at a card
  // that couldn't be made.
  auto linked = link_source(made->card.id);
  if (!linked) return linked.error();
  return CopyOutcome{std::move(*made), std::move(*linked), false};
}

// The store's files as research_fetch writes them.
FetchCardFiles fetch_files(const WrittenFileCallback& written) {
  // The two writers hold their own copy of the callback, so the returned struct may outlive the
  // written argument.
  FetchCardFiles files;
  files.keep_earlier_version = [](const ResearchSpace& space, const std::string& path, const std::string& id) {
    return keep_earlier_version(space, path, id);
  };
  files.swap_fetched_version = [](const ResearchSpace& space, const std::string& path, const std::string& id,
                                  const std::string& token) -> Result<Unit> {
    // The store answers with a value that research_swap_fetched passes to the front end. The fetch
    // only needs to know whether the swap worked, so the value is dropped here.
    auto swapped = swap_fetched_version(space, path, id, token);
    if (!swapped) return swapped.error();
    return Unit{};
  };
  files.write_attachment = [written](const fs::path& cards, const std::string& name, const std::string& bytes) {
    return write_attachment(cards, name, bytes, written);
  };
  files.write_page_text = [written](const fs::path& cards, const std::string& path, const std::string& text) {
    return write_page_text(cards, path, text, written);
  };
  files.now = [] { return now_utc_timestamp(); };
  return files;
}

}  // namespace

std::vector<FileInfo> existing_files(const std::vector<std::string>& paths) {
  std::vector<FileInfo> out;
  for (const auto& path : paths) {
    const auto name = plain_name(fs::path(path));
    struct stat info {};
    // Paths that are gone, aren't regular files or have no plain name are left out without an
    // error. The result can be shorter than the input, which is why each entry carries its path.
    if (!name || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    out.push_back({path, *name, static_cast<std::uint64_t>(info.st_size)});
  }
  return out;
}

// The research window's start data as a script; the JSON writer keeps every text data, so a
// title with quotes or a closing tag can't become code.
std::string research_window_script(const std::string& project, const std::string& title, const std::string& space) {
  Json data = Json::object();
  // Paths and titles may hold bytes that aren't UTF-8, so they are made valid before they go into
  // the JSON.
  data["project"] = to_utf8_lossy(project);
  data["title"] = to_utf8_lossy(title);
  // Any value other than "library" counts as "project", so the page sees one of these two words.
  data["space"] = space == "library" ? "library" : "project";
  std::string out = "window.__VASK_RESEARCH__ = ";
  write_json_value(data, out);
  out += ";";
  return out;
}

// Besides answering the folder, this records it through remember_library_folder. research_copy
// calls it for that effect alone.
std::optional<fs::path> research_library_folder() {
  auto folder = library_root();
  if (folder) remember_library_folder(*folder);
  return folder;
}

Result<std::vector<std::optional<std::string>>, std::string> research_page_texts(const std::string& project,
                                                                                 const std::vector<std::string>& paths) {
  auto space = resolve_research_space(project);
  if (!space) return space.error();
  // The result has one entry per path, in the same order. A page that can't be read gives an empty
  // entry; only a space that can't be resolved fails the whole call.
  std::vector<std::optional<std::string>> out;
  for (const auto& path : paths) {
    auto text = read_page_text(space->cards_folder, path);
    if (!text) {
      out.emplace_back();
      continue;
    }
    // Whole characters: the text is valid UTF-8 after the lossy read.
    std::size_t at = 0, count = 0;
    // Counts characters rather than bytes, up to 3000, stepping by the length the lead byte gives.
    // 3000 two-byte characters keep 6000 bytes, and the cut never falls inside a character.
    while (at < text->size() && count < 3000) {
      const auto lead = static_cast<unsigned char>((*text)[at]);
      at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      ++count;
    }
    text->resize(std::min(at, text->size()));
    out.emplace_back(std::move(*text));
  }
  return out;
}

ModelAnswer ask_model(std::string_view) { return {}; }

std::string layout_reply_text(const Layout& layout) { return layout_reply(layout).dump(); }

std::string board_reply_text(const ResearchBoard& board) {
  OrderedJson out = OrderedJson::object();
  out["exists"] = board.exists;
  OrderedJson cards = OrderedJson::array();
  for (const auto& view : board.cards) cards.push_back(serialize_card_view(view));
  out["cards"] = std::move(cards);
  out["layout"] = layout_reply(board.layout);
  // Problems are sent beside the cards, each with its path and message, so a board can be shown
  // along with what went wrong in it.
  OrderedJson problems = OrderedJson::array();
  for (const auto& problem : board.problems) {
    OrderedJson p = OrderedJson::object();
    p["path"] = problem.path;
    p["message"] = problem.message;
    problems.push_back(std::move(p));
  }
  out["problems"] = std::move(problems);
  return out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace app {

// The fetch settings are copied into the research_fetch handler, the only one that uses them. The
// other handlers take what they need from the command context.
void register_research_commands(CommandTable& table, FetchSettings fetch_settings) {
  table.set_handler("research_load", [](CommandContext& context) {
    const auto space = resolved_or_fail(context.arg<std::string>("project"));
    auto board = load_space(space);
    if (!board) fail(board.error().message);
    return Answer::json_text(std::make_shared<const std::string>(board_reply_text(*board)));
  });

  table.set_handler("research_save", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    auto card = context.arg<Card>("card");
    const auto space = resolved_or_fail(project);
    // The card is moved into the store, so the reply is built from the view that save_card returns
    // and not from the argument.
    auto saved = save_card(space, path, std::move(card), note_written_file_callback(context.states(), true));
    if (!saved) fail("Couldn't save the card: " + saved.error().message);
    return view_answer(*saved);
  });

  table.set_handler("research_save_layout", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto layout = context.arg<Layout>("layout");
    const auto space = resolved_or_fail(project);
    if (auto written = write_layout(space.cards_folder, layout, note_written_file_callback(context.states(), true)); !written)
      fail("Couldn't save the layout: " + written.error().message);
    return Answer::json(nullptr);
  });

  table.set_handler("research_create", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto draft = context.arg<Draft>("draft");
    const auto space = resolved_or_fail(project);
    // The reply is the card as it was written, which is how the front end learns the path and id
    // of the new card.
    auto made = write_new_card(space.cards_folder, card_from_draft(draft), note_written_file_callback(context.states(), true));
    if (!made) fail("Couldn't keep this: " + made.error().message);
    return view_answer(*made);
  });

  table.set_handler("research_import", [](CommandContext& context) {
    // The request body is the raw file, so the project, name and note travel in headers. The
    // project and name are required, while the note may be absent.
    auto required = [&](std::string_view header) {
      auto value = context.header(header);
      if (!value) fail("missing " + std::string(header));
      return std::move(*value);
    };
    const std::string project = required("x-vask-project");
    const std::string name = required("x-vask-name");
    const auto note = text_header(context, "x-vask-note");
    const Bytes& bytes = context.raw_body("expected the file bytes");
    const auto space = resolved_or_fail(project);
    Draft draft;
    draft.note = note;
    Card card = card_from_import(draft, name);
    const auto written = note_written_file_callback(context.states());
    // The attachment is named with the card's id, so the card must be made first but is written
    // only once the attachment is in place. The view borrows the request's bytes without copying
    // them.
    auto attached = write_attachment(space.cards_folder, attachment_file_name(card.id, name),
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), written);
    if (!attached) fail("Couldn't copy " + name + ": " + attached.error().message);
    card.file = *attached;
    auto made = write_new_card(space.cards_folder, std::move(card), written);
    if (!made) fail("Couldn't copy " + name + ": " + made.error().message);
    return view_answer(*made);
  });

  table.set_handler("research_import_paths", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto paths = context.arg<std::vector<std::string>>("paths");
    const auto note = context.optional_arg<std::string>("note");
    const auto space = resolved_or_fail(project);
    OrderedJson cards = OrderedJson::array();
    OrderedJson failures = OrderedJson::array();
    // Each path succeeds or fails by itself. With three paths of which one is a folder, the reply
    // has two cards and one failure, and the command as a whole succeeds.
    for (const auto& path : paths) {
      const fs::path source(path);
      // If the path has no plain last component, the whole path serves as the name, so a failure
      // can still be matched to what was dropped.
      const std::string name = plain_name(source).value_or(to_utf8_lossy(path));
      auto import_one = [&]() -> Result<CardView> {
        if (!is_regular_following(source)) return Error{path + " isn't a file Vask can copy."};
        Draft draft;
        draft.note = note;
        Card card = card_from_import(draft, name);
        const std::string rel = "files/" + attachment_file_name(card.id, name);
        auto destination = resolve_attachment_path(space.cards_folder, rel);
        if (!destination) return destination.error();
        std::error_code code;
        // The files folder may not exist yet in a new space, and the copy needs it.
        // create_directories reports no error if it is already there.
        fs::create_directories(destination->parent_path(), code);
        if (code) return Error{os_error_text(code.value())};
        // The file is copied on disk and not loaded into memory, unlike in research_import. The
        // card gets its file field only after the copy has succeeded.
        if (auto copied = copy_file_atomically(source, *destination); !copied) return copied.error();
        card.file = rel;
        return write_new_card(space.cards_folder, std::move(card), {});
      };
      auto made = import_one();
      if (made) {
        cards.push_back(serialize_card_view(*made));
      } else {
        OrderedJson failure = OrderedJson::object();
        failure["name"] = name;
        failure["message"] = made.error().message;
        failures.push_back(std::move(failure));
      }
    }
    OrderedJson out = OrderedJson::object();
    out["cards"] = std::move(cards);
    out["failures"] = std::move(failures);
    return ordered_answer(out);
  });

  table.set_handler("research_remove", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    const auto space = resolved_or_fail(project);
    // The token names the set of removed files, and research_restore takes it to bring the card
    // back.
    auto token = remove_card(space, path);
    if (!token) fail("Couldn't remove the card: " + token.error().message);
    return Answer::json(*token);
  });

  table.set_handler("research_restore", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto token = context.arg<std::string>("token");
    const auto space = resolved_or_fail(project);
    auto restore = [&]() -> Result<CardView> {
      // This test must come before the token is used in a path.
      if (!is_token(token)) return Error{"That card can't be restored."};
      const fs::path folder = space.state_folder / "research-removed" / token;
      std::vector<fs::path> listed;
      // A missing folder and an empty one get the same answer, as there is nothing to bring back
      // in either case.
      if (auto listing = list_files_below(folder, folder, listed); !listing || listed.empty())
        return Error{"The removed card isn't there anymore."};
      std::optional<std::string> card_name;
      // The folder can hold the card's other files too, so the card itself is picked out by its
      // file name. Without one there is nothing to answer, and no file is moved.
      for (const auto& rel : listed)
        if (is_valid_utf8(rel.native()) && is_card_file_name(rel.native())) {
          card_name = rel.native();
          break;
        }
      if (!card_name) return Error{"The removed card isn't there anymore."};
      // All names are checked before the first move. If files/x.png is taken, the card file stays
      // where it is too, and the restore can be tried again later.
      for (const auto& rel : listed)
        if (exists_following(space.cards_folder / rel))
          return Error{shown_name(space, to_utf8_lossy(rel.native())) + " already exists."};
      for (const auto& rel : listed)
        if (auto moved = move_file(folder / rel, space.cards_folder / rel); !moved) return moved.error();
      // The folder is deleted only after every move has succeeded, so a file that couldn't be
      // moved isn't lost with it. The restored card is already in place, so a failed clean-up
      // isn't reported.
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      return read_card(space.cards_folder, *card_name);
    };
    auto restored = restore();
    if (!restored) fail("Couldn't bring the card back: " + restored.error().message);
    return view_answer(*restored);
  });

  table.set_handler("research_fetch", [fetch_settings](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    const auto id = context.arg<std::string>("id");
    const auto url = context.arg<std::string>("url");
    const bool replace = context.optional_arg<bool>("replace").value_or(false);
    // The project text is passed on unresolved, because fetch_page takes the space's path itself.
    // Its errors are already worded for the user and get no prefix. Without a replace argument,
    // replace is false.
    auto fetched = fetch_page(fetch_files(note_written_file_callback(context.states())), project, url, id, path,
                              replace, fetch_settings);
    if (!fetched) fail(fetched.error());
    return Answer::json_text(std::make_shared<const std::string>(result_json(*fetched)));
  });

  table.set_handler("research_swap_fetched", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    const auto id = context.arg<std::string>("id");
    const auto token = context.arg<std::string>("token");
    const auto space = resolved_or_fail(project);
    auto swapped = swap_fetched_version(space, path, id, token);
    if (!swapped) fail(swapped.error().message);
    // A successful swap may have no value to answer, and the reply is then null.
    return *swapped ? Answer::json(**swapped) : Answer::json(nullptr);
  });

  table.set_handler("research_file_info", [](CommandContext& context) {
    const auto paths = context.arg<std::vector<std::string>>("paths");
    OrderedJson out = OrderedJson::array();
    // Paths that existing_files leaves out are simply absent from the reply.
    for (const auto& info : existing_files(paths)) {
      OrderedJson one = OrderedJson::object();
      one["path"] = info.path;
      one["name"] = info.name;
      one["size"] = info.size;
      out.push_back(std::move(one));
    }
    return ordered_answer(out);
  });

  table.set_handler("research_open_file", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    const auto space = resolved_or_fail(project);
    auto file = resolve_attachment_path(space.cards_folder, path);
    if (!file) fail(file.error().message);
    // The path can be valid while the file has since been deleted or replaced by a folder, so this
    // is checked before a launcher starts and fails out of sight.
    if (!is_regular_following(*file)) fail(path + " isn't in research/files anymore.");
    if (auto failure = open_with_default_app(file->string())) fail("Couldn't open " + path + ": " + *failure);
    return Answer::json(nullptr);
  });

  table.set_handler("research_read_file", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    const auto space = resolved_or_fail(project);
    auto file = resolve_attachment_path(space.cards_folder, path);
    if (!file) fail(file.error().message);
    auto bytes = read_regular_file_bytes(*file, kPreviewLimit);
    if (!bytes) {
      // The cases have no break, because fail doesn't return. A case that didn't end that way
      // would fall into the next one's message.
      switch (bytes.error().kind) {
        case FileReadRefusal::Kind::not_regular: fail(path + " isn't a regular file.");
        case FileReadRefusal::Kind::too_large: fail(path + " is too large to preview.");
        case FileReadRefusal::Kind::system: fail(path + ": " + os_error_text(bytes.error().error));
      }
    }
    // The bytes are sent raw and not as JSON, which couldn't hold arbitrary binary data as text.
    return Answer::raw(std::move(*bytes));
  });

  table.set_handler("research_read_page", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto path = context.arg<std::string>("path");
    const auto space = resolved_or_fail(project);
    auto text = read_page_text(space.cards_folder, path);
    if (!text) fail(text.error().message);
    return Answer::json(std::move(*text));
  });

  table.set_handler("research_pop_out", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto title = context.arg<std::string>("title");
    const auto space = context.optional_arg<std::string>("space").value_or("project");
    auto& shell = context.app();
    // Window work belongs to the main thread; this task waits for its outcome.
    auto on_main = [&shell](std::function<std::optional<std::string>()> work) {
      // A promise can't be copied, so it is held by a shared pointer, which lets the lambda that
      // captures it be copied.
      auto done = std::make_shared<std::promise<std::optional<std::string>>>();
      auto outcome = done->get_future();
      shell.run_on_main([done, work = std::move(work)] { done->set_value(work()); });
      // This blocks until the work has run. The callers' lambdas depend on that, as they refer to
      // local variables such as open and request.
      return outcome.get();
    };
    const auto bring_forward = [&shell]() -> std::optional<std::string> {
      (void)shell.restore_window("research");
      (void)shell.show_window("research");
      // Restoring and showing are attempts whose outcome is ignored; only a failure to focus is
      // reported.
      if (auto focused = shell.focus_window("research"); !focused) return focused.error().message;
      return std::nullopt;
    };
    // Set on the main thread and read here after the wait, so the two threads don't touch it at
    // the same time.
    bool open = false;
    if (auto failure = on_main([&] {
          open = shell.has_window("research");
          return open ? bring_forward() : std::nullopt;
        }))
      fail(*failure);
    // An open window is only brought forward and keeps its content, whatever project was asked
    // for. Otherwise the project is resolved next, just for its failure, so no window opens for
    // one that can't be loaded.
    if (open) return Answer::json(nullptr);
    (void)resolved_or_fail(project);
    app::WindowRequest request{"research", "index.html", "Research: " + to_utf8_lossy(title), 1180, 780, 560, 440,
                               research_window_script(project, title, space)};
    if (auto failure = on_main([&]() -> std::optional<std::string> {
          // The window is looked for again because another request may have opened it between the
          // two trips to the main thread.
          if (shell.has_window("research")) return bring_forward();
          if (auto opened = shell.open_window(request); !opened)
            return "Couldn't open the research window: " + opened.error().message;
          if (auto focused = shell.focus_window("research"); !focused) return focused.error().message;
          return std::nullopt;
        }))
      fail(*failure);
    return Answer::json(nullptr);
  });

  table.set_handler("research_focus_main", [](CommandContext& context) {
    auto& shell = context.app();
    // Restoring comes before focusing, so that a minimised window is visible when it gets the
    // focus.
    if (!shell.has_window("main")) fail("The main window is closed.");
    (void)shell.restore_window("main");
    if (auto focused = shell.focus_window("main"); !focused) fail(focused.error().message);
    return Answer::json(nullptr);
  });

  table.set_handler("research_close_window", [](CommandContext& context) {
    // Closing a window that isn't open counts as success, so the command can be repeated.
    if (context.app().has_window("research")) context.app().destroy_window("research");
    return Answer::json(nullptr);
  });

  // Only a checked http or https address reaches a launcher, so the text can't pass as an option.
  table.set_handler("research_open_link", [](CommandContext& context) {
    const auto url = context.arg<std::string>("url");
    auto checked = check_web_url(url);
    if (!checked) fail(checked.error());
    // The launcher gets the text of the parsed address and not the argument as it came, so what is
    // opened is what was checked.
    if (auto failure = open_with_default_app(checked->text)) fail("Couldn't open the page: " + *failure);
    return Answer::json(nullptr);
  });

  table.set_handler("research_library_path", [](CommandContext&) {
    const auto folder = research_library_folder();
    // Here a missing library folder is an error, while research_copy ignores it and lets resolving
    // the spaces decide.
    if (!folder) fail("Vask couldn't find your Documents folder.");
    return Answer::json(to_utf8_lossy(folder->string()));
  });

  table.set_handler("research_copy", [](CommandContext& context) {
    const auto from_path = context.arg<std::string>("from");
    const auto path = context.arg<std::string>("path");
    const auto to_path = context.arg<std::string>("to");
    const auto origin = context.arg<std::string>("origin");
    (void)research_library_folder();
    const auto from = resolved_or_fail(from_path);
    const auto to = resolved_or_fail(to_path);
    // The resolved spaces are compared, not the two path arguments, so different texts that lead
    // to the same folders are recognised as one space.
    if (from.is_library == to.is_library && from.cards_folder == to.cards_folder && from.state_folder == to.state_folder)
      fail("The card is already here.");
    auto copied = copy_card(from, path, to, origin, note_written_file_callback(context.states()));
    if (!copied) fail("Couldn't add the card to " + std::string(to.is_library ? "the library" : "this project") + ": " +
                      copied.error().message);
    // Both cards are sent back because the copy may have changed the source's library link, and
    // the front end would otherwise show the old one.
    OrderedJson out = OrderedJson::object();
    out["card"] = serialize_card_view(copied->card);
    out["source"] = serialize_card_view(copied->source);
    out["existed"] = copied->existed;
    return ordered_answer(out);
  });
}

}  // namespace app
}  // namespace vask
