// A generated research space of 2,000 cards with its layout: loading it as research_load
// answers it, against cat of the same files in the same run; writing the layout; saving a card.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/desktop/native/research/research.hpp"
#include "core/base/atomic_file.hpp"
#include "core/research/card_file.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fills a folder with cards and a layout, then times loading, layout writing and card saving over
// repeated runs and prints medians beside fixed targets. The file list gathered while the cards
// are written goes to cat_ms, so cat reads the same files that make up the space. The saves run
// last because they change the cards on disk. A missed target shows only in the printed line,
// while a failed step ends the program with 1.
double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Works on a copy, so the caller's order stays as it was. The vector must not be empty; 9 runs
// give index 4, 51 give index 25.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// cat of every file of the space to /dev/null: the floor of reading them.
double cat_ms(const std::vector<std::string>& files) {
  // These pointers borrow from `files`, so the strings must stay alive until execvp has run; the
  // list must end in a null pointer.
  std::vector<char*> args = {const_cast<char*>("cat")};
  for (const auto& f : files) args.push_back(const_cast<char*>(f.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execvp("cat", args.data());
    // Reached only when execvp fails. _exit skips flushing the stdio buffers the child copied from
    // its parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return ms_since(start);
}

int main(int argc, char** argv) {
  // Use a folder without earlier cards: the load check expects exactly `count` of them, and the
  // whole root is deleted at the end.
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vask-research-bench";
  const vask::ResearchSpace space{root / "research", root / ".vask", false};
  fs::create_directories(space.cards_folder);
  std::vector<std::string> files;
  vask::Layout layout;
  const int count = 2000;
  for (int i = 0; i < count; ++i) {
    vask::Card card;
    card.id = vask::new_card_id();
    card.kind = i % 3 == 0 ? vask::CardKind::link : vask::CardKind::note;
    card.created = vask::utc_timestamp(1700000000 + i * 60);
    card.title = "A card about topic " + std::to_string(i % 40) + ", number " + std::to_string(i);
    if (card.kind == vask::CardKind::link) card.url = "https://example.org/articles/" + std::to_string(i);
    card.topics = {"topic " + std::to_string(i % 40), "reading"};
    // The first card has nothing to connect to, since the layout is still empty. A card enters the
    // layout only further down.
    if (i > 0) card.connections = {layout.cards.begin()->first};
    for (int w = 0; w < 40; ++w) card.note += "word" + std::to_string((i * 7 + w) % 97) + " ";
    const auto name = vask::slugify(*card.title, 48) + "-" + card.id + ".md";
    const std::string text = vask::write_card_file(card);
    if (!vask::write_file_atomically(space.cards_folder / name, text, {})) return 1;
    files.push_back((space.cards_folder / name).string());
    // A grid 50 cards wide: card 123 sits in column 23, row 2, at x 5704 and y 361.
    layout.cards[card.id] = {static_cast<double>(i % 50) * 248.0, static_cast<double>(i / 50) * 180.5, {}};
    // Card 0 opens the first group, so back() below always has one to return. 2000 cards make 100
    // groups of 20.
    if (i % 20 == 0) layout.groups.push_back({"g" + std::to_string(i), "Group " + std::to_string(i), {}, true, false,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}});
    layout.groups.back().cards.push_back(card.id);
  }
  if (!vask::write_layout(space.cards_folder, layout)) return 1;
  files.push_back((space.cards_folder / "layout.json").string());

  std::vector<double> loads, cats, layouts, saves;
  std::size_t reply_size = 0;
  for (int run = 0; run < 9; ++run) {
    cats.push_back(cat_ms(files));
    const auto start = Clock::now();
    auto board = vask::load_space(space);
    if (!board || board->cards.size() != static_cast<std::size_t>(count) || !board->problems.empty()) {
      std::fprintf(stderr, "the space didn't load whole\n");
      return 1;
    }
    // Building the reply text belongs to the timed work, so the clock stops after it.
    reply_size = vask::board_reply_text(*board).size();
    loads.push_back(ms_since(start));
  }
  for (int run = 0; run < 21; ++run) {
    const auto start = Clock::now();
    if (!vask::write_layout(space.cards_folder, layout)) return 1;
    layouts.push_back(ms_since(start));
  }
  // The floor of every save: the same bytes through the synced replace alone.
  std::vector<double> floors;
  const std::string sample = vask::write_card_file(vask::load_space(space)->cards[0].card);
  for (int run = 0; run < 51; ++run) {
    const auto start = Clock::now();
    if (!vask::replace_file_bytes(space.cards_folder / "floor.txt", sample)) return 1;
    floors.push_back(ms_since(start));
  }
  auto board = vask::load_space(space);
  for (int run = 0; run < 51; ++run) {
    // Steps of 37 reach index 1850 at run 50, below 2000, so no card is saved twice.
    const auto& view = board->cards[static_cast<std::size_t>(run * 37) % board->cards.size()];
    vask::Card card = view.card;
    card.note += " edited";
    const auto start = Clock::now();
    if (!vask::save_card(space, view.path, card, {})) return 1;
    saves.push_back(ms_since(start));
  }
  const double load = median(loads), cat = median(cats);
  std::printf("research: research_load of %d cards (load_space + a %.1f MiB reply): %.1f ms; cat of the same files "
              "%.1f ms; ratio %.2f (target <= 4)\n",
              count, static_cast<double>(reply_size) / 1048576.0, load, cat, load / cat);
  std::printf("research: write_layout of %d positions and %zu groups, median of 21: %.2f ms (target <= 30 ms)\n", count,
              layout.groups.size(), median(layouts));
  std::printf("research: save_card, median of 51: %.2f ms (target <= 5 ms); the synced replace of the same bytes "
              "alone %.2f ms\n",
              median(saves), median(floors));
  fs::remove_all(root);
  return 0;
}
