#include "common/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/standard_streams.h"

namespace tarsel {

namespace {

// The watched mappings. The handler only reads them: a slot's message and length are set
// before its start is published, and its start is cleared before they are freed.
struct WatchedMapping {
  std::atomic<uintptr_t> start{0};
  size_t size = 0;
  char* message = nullptr;
  size_t messageLength = 0;
  std::atomic<bool> cutShort{false};
};

WatchedMapping watched[Mapping::kMaxWatched];
std::mutex watchMutex;
bool handlerInstalled = false;
std::atomic<bool> recovering{false};
// Every recovered cut, and the line of the last one, for a caller that outlives the mapping
// (a command run inside the library, whose mappings are gone when it returns).
std::atomic<uint64_t> recoveredCuts{0};
char lastCutLine[1024];
std::atomic<size_t> lastCutLength{0};
// Set before the handler is installed, read only by it.
struct sigaction previousAction {};
size_t pageSize = 4096;

// Puts zero pages where the file's pages were, from the faulting page to the mapping's end,
// so that the read that faulted, retried, reads zeros. mmap is a plain system call on Linux,
// safe in a handler though POSIX does not list it.
bool ZeroFill(const WatchedMapping& slot, uintptr_t start, void* fault) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(fault);
  const uintptr_t end = (start + slot.size + pageSize - 1) & ~(pageSize - 1);
  unsigned char* first = static_cast<unsigned char*>(fault) - (address & (pageSize - 1));
  void* p = mmap(first, end - (address & ~(pageSize - 1)), PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return p != MAP_FAILED;
}

// A signal that is not a read of a watched mapping goes where it would have gone without
// this handler: to the one there before, or to the default action.
void PassOn(int signal, siginfo_t* info, void* context, bool fault) {
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler == SIG_IGN && !fault) return;
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  // A fault raises the signal again when the instruction is retried; a sent signal is
  // raised here.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Async-signal-safe: reads the table; for a read of a watched mapping past its file's end,
// either writes the preformatted line and ends the process (the commands) or marks the
// mapping and puts zeros in its place (the library).
void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  // si_addr means something only for a fault (si_code > 0); a sent signal carries none.
  const bool fault = info->si_code > 0;
  for (WatchedMapping& slot : watched) {
    if (!fault) break;
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start != 0 && address >= start && address - start < slot.size) {
      if (recovering.load(std::memory_order_relaxed)) {
        slot.cutShort.store(true, std::memory_order_release);
        const size_t length = slot.messageLength < sizeof lastCutLine ? slot.messageLength
                                                                      : sizeof lastCutLine;
        std::memcpy(lastCutLine, slot.message, length);
        lastCutLength.store(length, std::memory_order_release);
        recoveredCuts.fetch_add(1, std::memory_order_acq_rel);
        if (ZeroFill(slot, start, info->si_addr)) return;
      }
      ssize_t ignored = write(2, slot.message, slot.messageLength);
      (void)ignored;
      _exit(1);
    }
  }
  PassOn(signal, info, context, fault);
}

}  // namespace

void Mapping::SetRecovering(bool on) { recovering.store(on); }

uint64_t Mapping::RecoveredCuts() { return recoveredCuts.load(std::memory_order_acquire); }

std::string Mapping::LastCutLine() {
  const size_t length = lastCutLength.load(std::memory_order_acquire);
  if (length == 0) return {};
  const std::string line(lastCutLine, length);
  return line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

void Mapping::Watch(const char* what, const std::string& path) {
  if (data_ == nullptr || watchSlot_ >= 0) return;
  // "crf model" -> "models": what the advice speaks of.
  const char* space = std::strrchr(what, ' ');
  const std::string kind = std::string(space != nullptr ? space + 1 : what) + "s";
  const std::string line = std::string("ERROR: ") + what + " \"" + path +
                           "\" changed while in use: replace " + kind +
                           " by renaming a new file over them\n";
  std::lock_guard<std::mutex> lock(watchMutex);
  for (int i = 0; i < kMaxWatched; ++i) {
    WatchedMapping& slot = watched[i];
    if (slot.start.load(std::memory_order_relaxed) != 0) continue;
    slot.size = size_;
    slot.message = new char[line.size()];
    std::memcpy(slot.message, line.data(), line.size());
    slot.messageLength = line.size();
    slot.cutShort.store(false, std::memory_order_relaxed);
    slot.start.store(reinterpret_cast<uintptr_t>(data_), std::memory_order_release);
    watchSlot_ = i;
    break;
  }
  if (watchSlot_ >= 0 && !handlerInstalled) {
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    handlerInstalled = sigaction(SIGBUS, nullptr, &previousAction) == 0 &&
                       sigaction(SIGBUS, &action, nullptr) == 0;
  }
}

std::string Mapping::ChangedLine() const {
  if (watchSlot_ < 0) return {};
  const WatchedMapping& slot = watched[watchSlot_];
  if (!slot.cutShort.load(std::memory_order_acquire)) return {};
  return std::string(slot.message, slot.messageLength - 1);
}

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool Mapping::Map(int fd, size_t size) {
  Reset();
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<const unsigned char*>(p);
  size_ = size;
  return true;
}

void Mapping::Borrow(const unsigned char* data, size_t size) {
  Reset();
  data_ = data;
  size_ = size;
  borrowed_ = true;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    borrowed_ = std::exchange(other.borrowed_, false);
    watchSlot_ = std::exchange(other.watchSlot_, -1);
  }
  return *this;
}

void Mapping::Reset() {
  if (watchSlot_ >= 0) {
    std::lock_guard<std::mutex> lock(watchMutex);
    WatchedMapping& slot = watched[watchSlot_];
    slot.start.store(0, std::memory_order_release);
    delete[] slot.message;
    slot.message = nullptr;
    watchSlot_ = -1;
  }
  if (data_ != nullptr && !borrowed_) munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  borrowed_ = false;
}

Status MapWholeFile(const std::string& path, const char* what, FileDescriptor& fd,
                    Mapping& mapping) {
  // The reason first, on a line of its own, then the loaders' own line for the step that
  // failed ("could mmap()" as the loaders have always written it).
  const auto fail = [&](const std::string& reason, const char* step) {
    Status status;
    status.Warn("ERROR: " + std::string(what) + " \"" + path + "\"" + reason);
    status.Fail("ERROR: " + std::string(step) + " " + what + " \"" + path + "\"");
    return status;
  };
  const auto systemReason = [](int error) { return std::string(": ") + std::strerror(error); };
  fd.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return fail(systemReason(errno), "could not open");
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) return fail(systemReason(errno), "could not fstat");
  if (S_ISDIR(st.st_mode)) return fail(" is a directory", "could mmap()");
  if (!S_ISREG(st.st_mode)) return fail(" is not a regular file", "could mmap()");
  // mmap refuses a length of 0: an empty file is named as such.
  if (st.st_size == 0) return fail(" is empty", "could mmap()");
  if (!mapping.Map(fd.Get(), static_cast<size_t>(st.st_size))) {
    return fail(systemReason(errno), "could mmap()");
  }
  mapping.Watch(what, path);
  return {};
}

bool ZeroPages::Allocate(size_t size) {
  Reset();
  constexpr size_t kHuge = size_t{2} << 20;
  const bool huge = size >= kHuge;
  const size_t length = huge ? (size + kHuge - 1) / kHuge * kHuge : size;
  // A huge block is mapped 2 MB longer, and what lies outside the aligned part given back.
  const size_t mapped = huge ? length + kHuge : length;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  unsigned char* start = static_cast<unsigned char*>(p);
  if (huge) {
    const size_t skip = (kHuge - reinterpret_cast<uintptr_t>(start) % kHuge) % kHuge;
    if (skip > 0) munmap(start, skip);
    munmap(start + skip + length, kHuge - skip);
    start += skip;
#ifdef MADV_HUGEPAGE
    // A hint: where the kernel does not take it, the block keeps small pages.
    madvise(start, length, MADV_HUGEPAGE);
#endif
  }
  data_ = start;
  size_ = length;
  return true;
}

void ZeroPages::Reset() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool ReadWholeFile(int fd, std::string& data) {
  struct stat st;
  size_t size = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<size_t>(st.st_size);
  data.resize(size + 1);
  size_t done = 0;
  for (;;) {
    if (done == data.size()) data.resize(data.size() * 2 + 4096);
    const ssize_t n = ReadWaiting(fd, data.data() + done, data.size() - done);
    if (n < 0) return false;
    if (n == 0) {
      data.resize(done);
      return true;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace tarsel
