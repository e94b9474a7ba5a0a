#include "platform/host/window_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pc {

namespace {
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;
}  // namespace

PictureRect FitPicture(int windowWidth, int windowHeight, int sourceWidth) {
  if (windowWidth <= 0 || windowHeight <= 0 || sourceWidth <= 0) return {};
  // The widest 4:3 picture that the window holds; its width a multiple of
  // 4 so that the height comes out whole and the ratio exact.
  int width = std::min(windowWidth, windowHeight * kAspectWidth / kAspectHeight);
  width -= width % kAspectWidth;
  if (width >= sourceWidth) width = width / sourceWidth * sourceWidth;
  int height = width / kAspectWidth * kAspectHeight;
  if (width <= 0 || height <= 0) return {};
  return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

PictureRect InitialWindowSize(int desktopWidth, int desktopHeight) {
  int roomWidth = desktopWidth * kInitialDesktopPercent / 100;
  int roomHeight = desktopHeight * kInitialDesktopPercent / 100;
  int multiple = std::max(1, std::min(roomWidth / kTextPictureWidth, roomHeight / kTextPictureHeight));
  return {0, 0, multiple * kTextPictureWidth, multiple * kTextPictureHeight};
}

PictureRect ScalePicture(const RgbImage& image, int firstRow, int endRow, const PictureRect& to,
                         const PixelLayout& layout, uint8_t* pixels, int pitch) {
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, image.height);
  if (to.width <= 0 || to.height <= 0 || image.width <= 0 || firstRow >= endRow) return {};
  // Window row y shows source row y * height / to.height: source row r
  // fills the rows from RowStart(r) up to RowStart(r + 1).
  auto rowStart = [&](int r) {
    return static_cast<int>((static_cast<int64_t>(r) * to.height + image.height - 1) / image.height);
  };
  // Window column x shows source column x * width / to.width.
  static thread_local std::vector<int> columnOf;
  columnOf.resize(to.width);
  for (int x = 0; x < to.width; ++x)
    columnOf[x] = static_cast<int>(static_cast<int64_t>(x) * image.width / to.width);
  static thread_local std::vector<uint32_t> line;
  line.resize(to.width);
  int firstY = rowStart(firstRow);
  int endY = rowStart(endRow);
  for (int r = firstRow; r < endRow; ++r) {
    int y0 = rowStart(r);
    int y1 = rowStart(r + 1);
    if (y0 == y1) continue;  // a smaller picture than the source leaves rows out
    const uint8_t* src = image.pixels.data() + static_cast<size_t>(r) * image.width * 3;
    for (int x = 0; x < to.width; ++x) {
      const uint8_t* p = src + 3 * columnOf[x];
      line[x] = uint32_t{p[0]} << layout.redShift | uint32_t{p[1]} << layout.greenShift |
                uint32_t{p[2]} << layout.blueShift;
    }
    for (int y = y0; y < y1; ++y)
      std::memcpy(pixels + static_cast<size_t>(to.y + y) * pitch + static_cast<size_t>(to.x) * 4, line.data(),
                  line.size() * 4);
  }
  if (firstY >= endY) return {};
  return {to.x, to.y + firstY, to.width, endY - firstY};
}

BlinkPhase BlinkPhaseAt(Ticks t, uint32_t refreshHz) {
  uint64_t frame = static_cast<uint64_t>((static_cast<unsigned __int128>(t) * refreshHz) / kPitInputHz);
  BlinkPhase phase;
  phase.cursorOn = (frame / kCursorBlinkFrames) % 2 == 0;
  phase.textOn = (frame / kTextBlinkFrames) % 2 == 0;
  return phase;
}

}  // namespace pc
