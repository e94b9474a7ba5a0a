// Cost of drawing the screen: a window back-end redraws at the adapter's
// 70 Hz, so rendering a text or mode 13h screen must take well under a
// frame (14 ms); the window's own scaling of a picture into its pixels;
// and the PNG encoding of one snapshot.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/bios/bios_data.h"
#include "platform/host/png_snapshot.h"
#include "platform/host/window_view.h"
#include "platform/machine.h"

namespace {

void FillText(pc::Machine& m, int rows) {
  m.WriteByte(pc::kBdaVideoMode, 0x03);
  m.WriteWord(pc::kBdaColumns, 80);
  m.WriteByte(pc::kBdaRowsMinusOne, static_cast<uint8_t>(rows - 1));
  m.WriteWord(pc::kBdaCharHeight, rows > 25 ? 8 : 16);
  for (int i = 0; i < 80 * rows; ++i) {
    m.WriteByte(pc::kTextBase + 2 * i, static_cast<uint8_t>(i * 7));
    m.WriteByte(pc::kTextBase + 2 * i + 1, static_cast<uint8_t>(i * 13));
  }
}

void BM_RenderText(benchmark::State& state) {
  pc::Machine m;
  FillText(m, static_cast<int>(state.range(0)));
  pc::RgbImage image;
  for (auto _ : state) {
    pc::RenderScreen(m, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_RenderText)->Arg(25)->Arg(50);

void BM_RenderMode13(benchmark::State& state) {
  pc::Machine m;
  m.WriteByte(pc::kBdaVideoMode, 0x13);
  for (int i = 0; i < 64000; ++i) m.WriteByte(pc::kGraphicsBase + i, static_cast<uint8_t>(i));
  pc::RgbImage image;
  for (auto _ : state) {
    pc::RenderScreen(m, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_RenderMode13);

// Mode 13h (320x200) and text (640x400, 720x400) into a 640x480 window.
void BM_ScalePicture(benchmark::State& state) {
  pc::RgbImage image;
  image.width = static_cast<int>(state.range(0));
  image.height = static_cast<int>(state.range(1));
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
  constexpr int kWidth = 640, kHeight = 480;
  std::vector<uint8_t> window(static_cast<size_t>(kWidth) * kHeight * 4);
  pc::PictureRect to = pc::FitPicture(kWidth, kHeight, image.width);
  for (auto _ : state) {
    pc::ScalePicture(image, 0, image.height, to, pc::PixelLayout{}, window.data(), kWidth * 4);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_ScalePicture)->Args({320, 200})->Args({640, 400})->Args({720, 400});

void BM_EncodePng(benchmark::State& state) {
  pc::Machine m;
  FillText(m, 25);
  pc::RgbImage image;
  pc::RenderScreen(m, image);
  for (auto _ : state) benchmark::DoNotOptimize(pc::EncodePng(image));
}
BENCHMARK(BM_EncodePng);

}  // namespace
