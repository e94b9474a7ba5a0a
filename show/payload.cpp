// The picture and the module travel appended to the show's own executable,
// found by counting back from the end of the file (there is no header).
#include "platform/dos/dos.h"
#include "platform/hardware.h"
#include "platform/runtime.h"
#include "show/show.h"

namespace show {

namespace {
constexpr uint16_t kFrameSegment = 0xA000;
constexpr uint16_t kByteRecords = 1;
constexpr uint16_t kEmptyingRecordSize = 128;

// Opens the program's own file for reading and writing (the run time's
// default mode); a failure is the data-error exit.
void OpenOwnFileOrExit(pc::File& file) {
  pc::AssignFile(file, pc::ParamStr(0));
  pc::SetIoChecking(false);
  pc::ResetFile(file, kByteRecords);
  pc::SetIoChecking(true);
  if (pc::IoResult() != 0) ShowExit(ExitKind::DataError);
}
}  // namespace

void LoadPicture() {
  pc::File file;
  OpenOwnFileOrExit(file);
  uint32_t size = pc::FileSizeOf(file);
  pc::CloseFile(file);
  // Unsigned on purpose: a file shorter than the payload gives a position
  // past its end, and the read then fails as a run-time stop.
  uint32_t picturePosition = size - kPayloadSize;
  OpenOwnFileOrExit(file);
  pc::SeekFile(file, picturePosition);
  pc::BlockRead(file, pc::MemoryAt(kFrameSegment, 0), kPictureSize);
  pc::CloseFile(file);
}

// Every step is tried even after one has failed; the pending error is
// looked at once, at the end.
void ExtractModule() {
  void* buffer = pc::GetMem(kModuleSize);
  pc::SetIoChecking(false);
  pc::File source, sizing, target;
  pc::AssignFile(source, pc::ParamStr(0));
  if (pc::IoResult() != 0) soundDevice = kNoSound;
  pc::AssignFile(sizing, pc::ParamStr(0));
  if (pc::IoResult() != 0) soundDevice = kNoSound;
  pc::ResetFile(source, kByteRecords);
  pc::ResetFile(sizing, kByteRecords);
  uint32_t size = pc::FileSizeOf(sizing);
  pc::CloseFile(sizing);
  pc::SeekFile(source, size - kModuleSize);
  // The file is made new: one of that name in the directory is the user's
  // and is left as it was; the show then runs without sound.
  uint16_t earlier = pc::IoResult();
  pc::AssignFile(target, kModuleCreateName);
  pc::RewriteNewFile(target, kByteRecords);
  uint16_t created = pc::IoResult();
  if (earlier != 0 || created != 0) soundDevice = kNoSound;
  if (created == pc::kDosFileExists) moduleFileInTheWay = true;
  pc::BlockRead(source, buffer, kModuleSize);
  pc::BlockWrite(target, buffer, kModuleSize);
  pc::CloseFile(source);
  pc::CloseFile(target);
  pc::FreeMem(buffer, kModuleSize);
  if (pc::IoResult() != 0) soundDevice = kNoSound;
  pc::SetIoChecking(true);
}

void DeleteModuleFile() {
  pc::File file;
  pc::AssignFile(file, kModuleName);
  pc::RewriteFile(file, kEmptyingRecordSize);
  pc::CloseFile(file);
  pc::EraseFile(file);
}

}  // namespace show
