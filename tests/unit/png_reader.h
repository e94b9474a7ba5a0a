// A small PNG reader for tests that look at pictures made by other
// programs: 8-bit RGB, RGBA and palette images of 1 to 8 bits, every scan
// line filter, no interlacing. Gives 8-bit RGB pixels.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct PngPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row after row
  uint32_t Pixel(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
  }
};

// Empty picture (width 0) and a reason when the file is not one it reads.
inline PngPicture ReadPngFile(const std::string& path, std::string* error = nullptr) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return PngPicture{};
  };
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return fail("not a PNG file");
  auto be32 = [&](size_t at) { return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3]; };
  PngPicture picture;
  int depth = 0, colourType = 0;
  std::vector<uint8_t> palette, compressed;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = be32(at);
    if (at + 12 + length > png.size()) return fail("truncated chunk");
    std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const uint8_t* body = &png[at + 8];
    if (type == "IHDR") {
      picture.width = static_cast<int>(be32(at + 8));
      picture.height = static_cast<int>(be32(at + 12));
      depth = body[8];
      colourType = body[9];
      if (body[12] != 0) return fail("interlaced");
    } else if (type == "PLTE") {
      palette.assign(body, body + length);
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), body, body + length);
    }
    at += 12 + length;
  }
  int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 3 ? 1 : 0;
  if (channels == 0 || (channels > 1 && depth != 8) || picture.width <= 0 || picture.height <= 0)
    return fail("unsupported PNG kind");
  size_t bitsPerPixel = static_cast<size_t>(channels) * depth;
  size_t stride = (static_cast<size_t>(picture.width) * bitsPerPixel + 7) / 8;
  size_t pixelBytes = (bitsPerPixel + 7) / 8;
  std::vector<uint8_t> raw((stride + 1) * picture.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, compressed.data(), compressed.size()) != Z_OK || size != raw.size())
    return fail("bad image data");
  std::vector<uint8_t> line(stride), previous(stride, 0);
  picture.rgb.reserve(static_cast<size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* src = &raw[y * (stride + 1)];
    uint8_t filter = src[0];
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= pixelBytes ? line[i - pixelBytes] : 0, b = previous[i], c = i >= pixelBytes ? previous[i - pixelBytes] : 0;
      int predictor = 0;
      switch (filter) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      line[i] = static_cast<uint8_t>(src[1 + i] + predictor);
    }
    for (int x = 0; x < picture.width; ++x) {
      if (colourType == 3) {
        size_t bit = static_cast<size_t>(x) * depth;
        int index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        if (static_cast<size_t>(index) * 3 + 2 >= palette.size()) return fail("colour outside the palette");
        picture.rgb.insert(picture.rgb.end(), &palette[index * 3], &palette[index * 3] + 3);
      } else {
        picture.rgb.insert(picture.rgb.end(), &line[x * channels], &line[x * channels] + 3);
      }
    }
    previous = line;
  }
  return picture;
}
