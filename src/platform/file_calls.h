// Bookkeeping shared by both file backends: each counts its read and write
// calls here (see plat::fileCallCounts) and asks whether a test has made
// the call fail (plat::failCallAt).
#pragma once

#include <cstdint>

namespace oct::plat {

// False when this read must fail.
[[nodiscard]] bool fileNoteRead(std::uint32_t count);
// False when this write must fail; the backend then records the system's
// own full-disk error (ENOSPC, ERROR_DISK_FULL), as a full device gives it.
[[nodiscard]] bool fileNoteWrite(std::uint32_t count);
void fileNoteFlush();

}  // namespace oct::plat
