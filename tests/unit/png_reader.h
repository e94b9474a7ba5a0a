// A PNG reader for the tests: the pictures the snapshots write and those
// other programs make. Checks the signature, every chunk's CRC and the end
// chunk; reads 8-bit RGB and RGBA and palette images of 1 to 8 bits, with
// every scan line filter, not interlaced. Gives 8-bit RGB pixels.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/png_snapshot.h"

// Walks the chunks once to gather the header, palette and compressed data, then inflates the data,
// undoes each row's filter and expands the row to RGB. ReadPngFile loads a whole file and hands
// its bytes to DecodePng. Both return false with the reason in error; pixels may then be partly
// filled, so the image counts only after true.
inline bool DecodePng(const std::vector<uint8_t>& png, pc::RgbImage& image, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return fail("signature");
  auto be32 = [&](size_t at) { return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3]; };
  image = pc::RgbImage{};
  int depth = 0, colourType = 0;
  bool ended = false;
  std::vector<uint8_t> palette, compressed;
  // A chunk takes 12 bytes besides its data (length, type and CRC, four each), so this bound keeps
  // the reads of length and type inside the buffer.
  for (size_t at = 8; at + 12 <= png.size() && !ended;) {
    uint32_t length = be32(at);
    std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (at + 12 + length > png.size()) return fail("truncated chunk " + type);
    // The CRC covers type and data but not the length field, hence length + 4 bytes from at + 4.
    if (crc32(0, &png[at + 4], length + 4) != be32(at + 8 + length)) return fail("bad CRC in " + type);
    const uint8_t* body = &png[at + 8];
    if (type == "IHDR") {
      image.width = static_cast<int>(be32(at + 8));
      image.height = static_cast<int>(be32(at + 12));
      depth = body[8];
      colourType = body[9];
      if (body[12] != 0) return fail("interlaced");
    } else if (type == "PLTE") {
      palette.assign(body, body + length);
    } else if (type == "IDAT") {
      // The IDAT chunks together form one zlib stream, so they are joined in file order before
      // inflating.
      compressed.insert(compressed.end(), body, body + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended) return fail("no IEND");
  int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 3 ? 1 : 0;
  if (channels == 0 || (channels > 1 && depth != 8) || image.width <= 0 || image.height <= 0)
    return fail("unsupported PNG kind");
  size_t bitsPerPixel = static_cast<size_t>(channels) * depth;
  // Rows are padded to whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes.
  size_t stride = (static_cast<size_t>(image.width) * bitsPerPixel + 7) / 8;
  // Filters look back one whole pixel, but at least one byte: 3 for RGB, 1 for a 4-bit palette.
  size_t pixelBytes = (bitsPerPixel + 7) / 8;
  std::vector<uint8_t> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  // size goes in as the capacity and comes back as the bytes produced, so a stream that is too
  // short fails too.
  if (uncompress(raw.data(), &size, compressed.data(), compressed.size()) != Z_OK || size != raw.size())
    return fail("bad image data");
  std::vector<uint8_t> line(stride), previous(stride, 0);
  image.pixels.reserve(static_cast<size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = &raw[y * (stride + 1)];
    uint8_t filter = src[0];
    if (filter > 4) return fail("unknown filter");
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= pixelBytes ? line[i - pixelBytes] : 0, b = previous[i], c = i >= pixelBytes ? previous[i - pixelBytes] : 0;
      int predictor = 0;
      switch (filter) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          // With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is taken;
          // ties prefer a, then b.
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      // The sum wraps modulo 256: 200 + 100 gives 44.
      line[i] = static_cast<uint8_t>(src[1 + i] + predictor);
    }
    for (int x = 0; x < image.width; ++x) {
      if (colourType == 3) {
        size_t bit = static_cast<size_t>(x) * depth;
        // The leftmost pixel sits in the highest bits: at depth 2, x = 1 shifts right by 4.
        int index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        if (static_cast<size_t>(index) * 3 + 2 >= palette.size()) return fail("colour outside the palette");
        image.pixels.insert(image.pixels.end(), &palette[index * 3], &palette[index * 3] + 3);
      } else {
        // Three bytes are copied for RGBA too, which drops alpha.
        image.pixels.insert(image.pixels.end(), &line[x * channels], &line[x * channels] + 3);
      }
    }
    previous = line;
  }
  return true;
}

inline bool ReadPngFile(const std::string& path, pc::RgbImage& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  return DecodePng(png, image, error);
}
