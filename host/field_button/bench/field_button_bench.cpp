// One frame of the 60-pixel button (a 200 % monitor), 16 samples a pixel.

#include <benchmark/benchmark.h>

#include <vector>

#include "host/field_button/button_painter.h"

namespace {

void BM_PaintButtonFrame60(benchmark::State& state) {
  sorvane::ButtonFrame frame;
  frame.side = 60;
  frame.style.animation = 2;
  frame.hover = 0.5;
  frame.appear = 0.8;
  frame.sinceAppear = 650;
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    sorvane::paintButton(frame, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PaintButtonFrame60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
