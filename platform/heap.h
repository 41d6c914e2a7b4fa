// SPDX-License-Identifier: GPL-3.0-or-later
// The heap of a program that lists large areas.  A listing of hundreds of
// thousands of mails fills tens of megabytes; a heap that hands them back to
// the system when the listing is freed pays for every page again at the
// next listing, one fault per 4 KiB, and on some virtual machines those
// faults cost more than reading the whole file.
#pragma once

namespace platform {

// Keeps freed memory in the process for the next listing, takes blocks up
// to the largest the allocator allows from the heap rather than from a
// mapping of their own, grows the heap in large steps, on huge pages where
// the system offers them, and has every thread allocate from that one heap
// (a listing's helper thread too).  Process-wide: for a program's main only,
// before it starts threads.
void KeepHeapForListings();

}  // namespace platform
