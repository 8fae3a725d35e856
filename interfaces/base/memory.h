#pragma once
// How a long-lived process gives memory back. glibc raises its mmap threshold to the size of each
// large block freed, after which blocks up to that size come from the heap, where a freed one
// stays resident: a replica that loads a document in place of another keeps both footprints. A
// fixed threshold keeps large blocks (a history's records and hashes, a save's body) in mappings
// of their own, handed back to the system when freed. Called first thing in main().
namespace pelto::base {

void return_large_blocks_to_system();

}  // namespace pelto::base
