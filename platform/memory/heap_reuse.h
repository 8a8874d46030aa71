// How the program's heap hands freed memory back to the system.
#pragma once

namespace qvr {

// Keeps up to 64 MiB of freed heap per allocation arena (the program's
// and each thread's) for reuse rather than handing it back to the system
// as soon as it is free; blocks of 32 MiB and more are still mapped and
// handed back. Printing frees and takes again the PDF writers' buffers
// (each page's content and its compressor) for every page; handed back
// each time, they return as fresh pages: a fault for each, and while the
// page-writer threads run beside the drawing thread, a flush of the
// address translations of every processor the program runs on. Programs
// call it once at start; the control library leaves its host's allocator
// as the host set it.
void KeepFreedHeapForReuse();

}  // namespace qvr
