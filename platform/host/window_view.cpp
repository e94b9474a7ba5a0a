#include "platform/host/window_view.h"

#include <algorithm>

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

BlinkPhase BlinkPhaseAt(Ticks t, uint32_t refreshHz) {
  uint64_t frame = static_cast<uint64_t>((static_cast<unsigned __int128>(t) * refreshHz) / kPitInputHz);
  BlinkPhase phase;
  phase.cursorOn = (frame / kCursorBlinkFrames) % 2 == 0;
  phase.textOn = (frame / kTextBlinkFrames) % 2 == 0;
  return phase;
}

}  // namespace pc
