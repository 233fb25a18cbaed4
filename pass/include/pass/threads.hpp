// Where work is spread over threads: the one place that starts them, for
// the row pass and for any tool's own work. A build without threads (the
// WebAssembly page) runs it all on the calling thread.
#pragma once

#include <functional>

namespace bmp {

// Runs work(0) on this thread and work(1) .. work(threads - 1) on threads of their
// own, and returns once all are done; where the system gives fewer threads,
// those it gives and this one do the work of the others (each work(t) must
// take what is left, not a share of its own).
void on_threads(unsigned threads, const std::function<void(unsigned)>& work);

} // namespace bmp
