// SAUCE, the record that art tools append to a file: 128 bytes at the very
// end, "SAUCE00" first, and before it an optional comment block ("COMNT"
// then 64 bytes a line). Neither is part of the picture, with or without
// the 1Ah that usually comes before them.
#include <cstring>

#include "platform/runtime.h"
#include "viewer/quendal.h"

namespace quendal {

namespace {

constexpr uint32_t kSauceRecordBytes = 128;
constexpr char kSauceId[] = "SAUCE00";
constexpr char kCommentId[] = "COMNT";
constexpr uint32_t kCommentIdBytes = 5;
constexpr uint32_t kCommentLineBytes = 64;
constexpr int kDataTypeAt = 94;
constexpr int kCommentCountAt = 104;
constexpr int kFlagsAt = 105;
constexpr uint8_t kDataTypeCharacter = 1;  // ASCII and ANSI text
constexpr uint8_t kFlagNonBlink = 0x01;    // bright backgrounds instead of blinking
constexpr uint8_t kReadOnlyMode = 0;       // DOS open mode: packs are write-protected

}  // namespace

DocumentSauce ReadDocumentSauce(std::string_view name) {
  DocumentSauce sauce{UINT32_MAX, false};
  pc::File f;
  uint8_t savedMode = pc::FileMode();
  pc::FileMode() = kReadOnlyMode;
  pc::SetIoChecking(false);
  pc::AssignFile(f, name);
  pc::ResetFile(f, 1);
  pc::FileMode() = savedMode;
  if (pc::IoResult() == 0) {
    uint32_t size = pc::FileSizeOf(f);
    uint8_t record[kSauceRecordBytes];
    if (size >= kSauceRecordBytes) {
      pc::SeekFile(f, size - kSauceRecordBytes);
      if (pc::BlockReadCount(f, record, kSauceRecordBytes) == kSauceRecordBytes &&
          std::memcmp(record, kSauceId, sizeof kSauceId - 1) == 0) {
        sauce.textLength = size - kSauceRecordBytes;
        sauce.iceColours = record[kDataTypeAt] == kDataTypeCharacter && (record[kFlagsAt] & kFlagNonBlink);
        // The comment block counts only where its id stands: a wrong count
        // must not cut into the picture.
        uint32_t comments = kCommentIdBytes + record[kCommentCountAt] * kCommentLineBytes;
        uint8_t id[kCommentIdBytes];
        if (record[kCommentCountAt] != 0 && sauce.textLength >= comments) {
          pc::SeekFile(f, sauce.textLength - comments);
          if (pc::BlockReadCount(f, id, kCommentIdBytes) == kCommentIdBytes &&
              std::memcmp(id, kCommentId, kCommentIdBytes) == 0)
            sauce.textLength -= comments;
        }
      }
    }
    pc::CloseFile(f);
  }
  pc::IoResult();  // nothing of this is an error of the capture's
  pc::SetIoChecking(true);
  return sauce;
}

}  // namespace quendal
