/*
 * Keeps a run's DOS blocks as a list of segments: allocation appends to it, while lending and
 * reclaiming touch only the last entry.
 */
#include "showplay/anim/page_buffers.h"

#include "pc/run_state.h"
#include "showplay/dos/services.h"

namespace showplay {

PageBuffers& pageBuffers() {
  return pc::RunState<PageBuffers>::get();
}

int allocatePageBuffers() {
  PageBuffers& buffers = pageBuffers();
  while (buffers.bufferCount < maxPageBuffers) {
    std::uint16_t segment = dosAllocate(pageBufferBytes);
    if (segment == 0) break;
    buffers.pageBuffers[static_cast<std::size_t>(buffers.bufferCount++)] = segment;
  }
  return buffers.bufferCount;
}

void lendLastPageBuffer() {
  PageBuffers& buffers = pageBuffers();
  if (buffers.bufferCount <= 2) return;
  auto& last = buffers.pageBuffers[static_cast<std::size_t>(buffers.bufferCount - 1)];
  dosFree(last);
  // bufferCount still includes this entry, so reclaimLastPageBuffer finds the same index; until
  // then its segment is 0.
  last = 0;
}

void reclaimLastPageBuffer() {
  PageBuffers& buffers = pageBuffers();
  if (buffers.bufferCount <= 2) return;
  auto& last = buffers.pageBuffers[static_cast<std::size_t>(buffers.bufferCount - 1)];
  last = dosAllocate(pageBufferBytes);
  // Dropping the count keeps the zero segment out of the held range.
  if (last == 0) --buffers.bufferCount;
}

}  // namespace showplay
