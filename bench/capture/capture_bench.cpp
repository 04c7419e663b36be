// clipboard_image's PNG of a 3840 x 2160 screenshot against ImageMagick's convert writing the
// same pixels as PNG, both timed in this run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#include "apps/desktop/native/research/clipboard.hpp"

using namespace vask::app;

namespace {

// Builds one RGBA picture in memory, then in five rounds times clipboard_png on it and convert on
// the same bytes read from a file. Screenshot stands in for the running application, so
// clipboard_png gets its pixels without a real clipboard. The two medians give the printed ratio;
// missing the target changes only the printed word, not the exit code.
constexpr std::uint32_t kWidth = 3840, kHeight = 2160;

// Hands out the same pixels every time, as a clipboard holding one screenshot would.
class Screenshot : public AppHandle {
 public:
  std::string pixels;
  void emit(std::string_view, const vask::Json&) override {}
  void emit_to(std::string_view, std::string_view, const vask::Json&) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path data_dir() const override { return "/tmp"; }
  std::filesystem::path config_dir() const override { return "/tmp"; }
  std::filesystem::path executable_dir() const override { return "/tmp"; }
  void exit(int) override {}
  vask::Result<std::optional<ClipboardImage>> clipboard_image(bool) override {
    return std::optional<ClipboardImage>(ClipboardImage{kWidth, kHeight, pixels});
  }
};

// Takes a copy, so sorting leaves the caller's list as it was. The list must not be empty; with
// five rounds, 5 / 2 = 2 picks the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scratch = argc > 1 ? argv[1] : "/tmp";
  Screenshot clipboard;
  // A desktop-like picture: flat areas, gradients and some noise, so neither side gets it free.
  clipboard.pixels.resize(std::size_t{kWidth} * kHeight * 4);
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      char* p = &clipboard.pixels[(std::size_t{y} * kWidth + x) * 4];
      // The fixed seed and the wrap-around of unsigned arithmetic give the same noise in every
      // run. The state moves on for flat pixels too.
      seed = seed * 1664525u + 1013904223u;
      // Tiles of 480 x 270 in an 8 x 8 checkerboard: x = 480, y = 0 gives (1 + 0) % 2 = 1, a
      // gradient tile, whose red starts at 480 * 255 / 3840 = 31.
      const bool flat = (x / 480 + y / 270) % 2 == 0;
      p[0] = static_cast<char>(flat ? 240 : x * 255 / kWidth);
      p[1] = static_cast<char>(flat ? 240 : y * 255 / kHeight);
      p[2] = static_cast<char>(flat ? 245 : (seed >> 24) & 0x3f);
      p[3] = static_cast<char>(255);
    }
  const std::string raw = scratch + "/pixels.rgba", out = scratch + "/convert.png";
  // The temporary stream closes at the end of this statement, so convert later finds the whole
  // file.
  std::ofstream(raw, std::ios::binary).write(clipboard.pixels.data(), static_cast<std::streamsize>(clipboard.pixels.size()));
  const std::string command = "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -depth 8 rgba:" +
                              raw + " png:" + out;

  std::vector<double> ours, theirs;
  std::size_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto png = clipboard_png(clipboard);
    ours.push_back(seconds_since(start));
    if (!png) {
      std::fprintf(stderr, "clipboard_png: %s\n", png.error().message.c_str());
      return 1;
    }
    bytes = png->size();
    start = std::chrono::steady_clock::now();
    // This side's time includes starting the process, reading the raw file and writing the PNG to
    // disk.
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "convert failed\n");
      return 1;
    }
    theirs.push_back(seconds_since(start));
  }
  const double ratio = median(ours) / median(theirs);
  std::printf("capture: clipboard_image 3840x2160 PNG %.0f ms (%zu bytes), convert %.0f ms, ratio %.2f (target <= 1.5) %s\n",
              median(ours) * 1000, bytes, median(theirs) * 1000, ratio, ratio <= 1.5 ? "met" : "NOT met");
  return 0;
}
