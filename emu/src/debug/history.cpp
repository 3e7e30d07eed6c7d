/*
 * Keeps snapshots as sleeping forks of the simulator and passes orders between them through one
 * table in shared memory. post_order() writes an order, wakes the sleeper and blocks on done. The
 * sleeper forks a worker, which returns the order out of the call that took the snapshot, while
 * the sleeper goes back to waiting and can serve again. A worker told to go posts done as it takes
 * over, a scanning one when it has its result. What has to cross processes must be in Shared; a
 * change to another member stays in the process that made it.
 */
#include "debug/history.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "debug/history_processes.h"

namespace emu {

namespace processes = history_processes;

namespace {

// Twice kKeep: a dropped snapshot holds its slot until its process has woken and exited, and new
// ones need room meanwhile.
constexpr int kSlots = 48;
constexpr int kMaxFiles = 16;
// How often a waiting snapshot looks whether it is still wanted.
constexpr long kWaitNanoseconds = 200'000'000;

// fill_slot() sets kWaiting, post_order() kWoken and drop_slot() kExit. The sleeping process
// itself goes from kWoken back to kWaiting, and from kExit to kFree as it leaves.
enum SlotState : int { kFree, kWaiting, kWoken, kExit };

double seconds(board::Ticks ticks) {
  return static_cast<double>(ticks) / static_cast<double>(board::kTicksPerSecond);
}

void wait_on(sem_t* semaphore) {
  while (sem_wait(semaphore) != 0 && errno == EINTR) {
  }
}

}  // namespace

// In memory shared by every process of the run; one process acts at a time
// (the one that has the core), the semaphores order what they see.
struct History::Shared {
  struct Slot {
    int state;
    pid_t pid;
    Moment at;
    std::uint64_t stream;    // standard output's position there
    std::uint64_t sequence;  // order of taking: the latest wins a tie
    bool pinned;
    int file_count;
    processes::OpenFile files[kMaxFiles];
    sem_t wake;
  };
  // HistoryOrder in a form that can be shared: its vector's heap memory would be private to the
  // posting process, so the points are a fixed array here.
  struct Order {
    HistoryOrder::Kind kind;
    std::uint64_t until;
    gdb::StopEvent stop;
    int point_count;
    gdb::Point points[gdb::kMaxPoints];
    bool steps;
  };

  sem_t synced;
  std::uint64_t synced_stream;
  int shutdown;
  sem_t done;
  Order order;
  bool found;
  HistoryHit hit;
  std::uint64_t start;
  Moment reach;
  bool changed;
  Moment change;
  std::uint64_t sequence;
  Slot slots[kSlots];
};

History::History() {
  void* memory =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot keep history: no shared memory");
  // Value-initialised, so each slot starts as kFree, which is 0.
  shared_ = new (memory) Shared{};
  // The 1 shares the semaphore between processes; the 0 makes a first wait block until a post.
  sem_init(&shared_->synced, 1, 0);
  sem_init(&shared_->done, 1, 0);
  for (Shared::Slot& slot : shared_->slots) sem_init(&slot.wake, 1, 0);
}

History::~History() {
  // The process that ends the run takes its snapshots with it.
  if (active_) stop();
}

std::optional<HistoryOrder> History::start(const Moment& now) {
  if (!processes::split_done()) {
    processes::split(&shared_->synced, &shared_->synced_stream, &shared_->shutdown);
  }
  // Snapshots of an earlier history go first. stop() also clears active_, so it has to come before
  // the next line.
  stop();
  active_ = true;
  shared_->start = now.position;
  shared_->reach = now;
  shared_->changed = false;
  return snapshot(now, true);
}

void History::stop() {
  for (int n = 0; n < kSlots; ++n) {
    if (shared_->slots[n].state == kWaiting) drop_slot(n);
  }
  reap();
  active_ = false;
}

bool History::supervisor_alive() const {
  // Signal 0 delivers nothing; kill() then just tells whether the process exists. Before the split
  // there is no supervisor to lose.
  return !processes::split_done() || ::kill(processes::supervisor(), 0) == 0;
}

void History::reap() const {
  // WNOHANG collects children that have already exited and returns at once when there are none, so
  // the caller is not held up.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

int History::take_slot() {
  for (int n = 0; n < kSlots; ++n) {
    if (shared_->slots[n].state == kFree) return n;
  }
  throw std::runtime_error("history: no free snapshot slot");
}

void History::fill_slot(int n, const Moment& now, bool pinned) {
  // Comes before the copy of synced_stream below, which has to be the output position of this
  // moment.
  processes::tell({processes::Message::Kind::Sync, ::getpid(), 0});
  Shared::Slot& slot = shared_->slots[n];
  slot.at = now;
  slot.stream = shared_->synced_stream;
  slot.sequence = ++shared_->sequence;
  slot.pinned = pinned;
  slot.file_count = processes::writable_files(slot.files, kMaxFiles);
  // Set last, once the other fields hold, since slot_at() and thin() choose slots by this state.
  slot.state = kWaiting;
}

void History::drop_slot(int n) {
  // Written before the post, so that the sleeper finds kExit when it wakes.
  shared_->slots[n].state = kExit;
  sem_post(&shared_->slots[n].wake);
}

std::optional<HistoryOrder> History::snapshot(const Moment& now, bool pinned) {
  reap();
  thin(now);
  const int n = take_slot();
  fill_slot(n, now, pinned);
  // The parent runs on without an order. The child sleeps inside this call, and a worker forked
  // from it later returns from here with one. If the fork fails, the slot is freed and the run
  // goes on without this snapshot.
  const pid_t child = ::fork();
  if (child < 0) {
    shared_->slots[n].state = kFree;
    return std::nullopt;
  }
  if (child == 0) return wait_for_order(n);
  shared_->slots[n].pid = child;
  return std::nullopt;
}

HistoryOrder History::wait_for_order(int n) {
  Shared::Slot& slot = shared_->slots[n];
  // The parent writes this too after a fork, as either process may run first.
  slot.pid = ::getpid();
  while (true) {
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    // From 0.9 s the deadline is 1.1 s, which must be carried into one more second and 100,000,000
    // ns: sem_timedwait() rejects a tv_nsec of a full second.
    until.tv_nsec += kWaitNanoseconds;
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_nsec -= 1'000'000'000;
      ++until.tv_sec;
    }
    sem_timedwait(&slot.wake, &until);
    reap();
    // The state decides here, not the result of the wait. Waking on the timeout lets a sleeper
    // notice a shutdown or a dead supervisor without a post.
    if (slot.state == kExit || __atomic_load_n(&shared_->shutdown, __ATOMIC_SEQ_CST) != 0 ||
        !supervisor_alive()) {
      if (slot.state == kExit) slot.state = kFree;
      // _exit() runs no destructors and flushes no stdio buffers copied by the fork, whose
      // contents could otherwise be written twice.
      _exit(0);
    }
    if (slot.state != kWoken) continue;
    // Waiting again before the fork, so the snapshot can be found while its worker runs. The
    // poster is still blocked on done, so the order is not overwritten while it is copied.
    slot.state = kWaiting;
    HistoryOrder order;
    order.kind = shared_->order.kind;
    order.until = shared_->order.until;
    order.stop = shared_->order.stop;
    order.points.assign(shared_->order.points, shared_->order.points + shared_->order.point_count);
    order.steps = shared_->order.steps;
    const pid_t worker = ::fork();
    if (worker == 0) {
      woken_slot_ = n;
      active_ = true;
      return order;
    }
    if (worker < 0) sem_post(&shared_->done);  // the waiting process learns nothing came
  }
}

bool History::written(const Moment& now) {
  // Compared here because reach is moved back to now below.
  const bool past = shared_->reach.position > now.position;
  for (int n = 0; n < kSlots; ++n) {
    const Shared::Slot& slot = shared_->slots[n];
    // A snapshot at exactly this position goes too, as it holds the state before the write. Pinned
    // ones are not spared.
    if (slot.state == kWaiting && slot.at.position >= now.position) drop_slot(n);
  }
  if (past) {
    processes::tell({processes::Message::Kind::NewHistory, ::getpid(), 0});
    shared_->changed = true;
    shared_->change = now;
  }
  shared_->reach = now;
  return past;
}

void History::reached(const Moment& now) {
  if (now.position > shared_->reach.position) shared_->reach = now;
}

std::uint64_t History::start_position() const {
  return shared_->start;
}

int History::slot_at(std::uint64_t position) const {
  int best = -1;
  for (int n = 0; n < kSlots; ++n) {
    const Shared::Slot& slot = shared_->slots[n];
    if (slot.state != kWaiting || slot.at.position > position) continue;
    // Snapshots can share a position, for instance when the core hands over from where one was
    // already taken; the higher sequence is the newer.
    if (best < 0 || slot.at.position > shared_->slots[best].at.position ||
        (slot.at.position == shared_->slots[best].at.position &&
         slot.sequence > shared_->slots[best].sequence)) {
      best = n;
    }
  }
  return best;
}

std::uint64_t History::snapshot_before(std::uint64_t position) const {
  const int n = slot_at(position);
  return n < 0 ? shared_->start : shared_->slots[n].at.position;
}

void History::post_order(int n, const HistoryOrder& order) {
  Shared::Order& out = shared_->order;
  out.kind = order.kind;
  out.until = order.until;
  out.stop = order.stop;
  // Points beyond kMaxPoints are left out.
  out.point_count = static_cast<int>(std::min(order.points.size(), gdb::kMaxPoints));
  std::copy_n(order.points.begin(), out.point_count, out.points);
  out.steps = order.steps;
  shared_->slots[n].state = kWoken;
  sem_post(&shared_->slots[n].wake);
  // Released by begin_go(), by end_scan(), or by the sleeper itself when it cannot fork a worker.
  wait_on(&shared_->done);
}

std::optional<HistoryHit> History::scan(std::uint64_t from, std::uint64_t until,
                                        const std::vector<gdb::Point>& points, bool steps) {
  const int n = slot_at(from);
  if (n < 0) return std::nullopt;
  HistoryOrder order;
  order.kind = HistoryOrder::Kind::Scan;
  order.until = until;
  order.points = points;
  order.steps = steps;
  // Cleared first, so that a worker that could not be forked reads as no hit.
  shared_->found = false;
  post_order(n, order);
  if (!shared_->found) return std::nullopt;
  return shared_->hit;
}

HistoryOrder History::hand_over(std::uint64_t from, const HistoryOrder& order, const Moment& now) {
  const int target = slot_at(from);
  if (target < 0) throw std::runtime_error("history: no snapshot to go back to");
  // This process stays, as the snapshot of where it stands.
  reap();
  // The target is kept from thinning, as it is about to be woken.
  thin(now, target);
  const int mine = take_slot();
  fill_slot(mine, now, false);
  shared_->slots[mine].pid = ::getpid();
  // The new worker's begin_go() releases this call; this process then sleeps in its own slot.
  post_order(target, order);
  return wait_for_order(mine);
}

void History::hand_over_and_leave(std::uint64_t from, const HistoryOrder& order) {
  const int target = slot_at(from);
  if (target < 0) throw std::runtime_error("history: no snapshot to go back to");
  post_order(target, order);
  _exit(0);
}

void History::begin_go() {
  const Shared::Slot& slot = shared_->slots[woken_slot_];
  // The files are cut back before done is posted, while the process that gave the order is still
  // held.
  processes::rewind_files(slot.files, slot.file_count);
  processes::tell({processes::Message::Kind::Live, ::getpid(), slot.stream});
  sem_post(&shared_->done);
}

void History::begin_scan() {
  const Shared::Slot& slot = shared_->slots[woken_slot_];
  // done is not posted here: the process that asked stays blocked until end_scan().
  processes::silence(slot.files, slot.file_count);
}

void History::end_scan(const std::optional<HistoryHit>& last) {
  shared_->found = last.has_value();
  if (last) shared_->hit = *last;
  sem_post(&shared_->done);
  // active_ is true in a worker, so leaving through the destructor would drop the run's snapshots.
  _exit(0);
}

// Over kKeep: the snapshot whose going widens the gaps least for its
// distance from the core, so that the spacing grows geometrically away
// from it.
void History::thin(const Moment& now, int keep) {
  while (true) {
    std::vector<int> kept;
    for (int n = 0; n < kSlots; ++n) {
      if (shared_->slots[n].state == kWaiting) kept.push_back(n);
    }
    // Stops at 23 waiting, so that the one about to be taken makes 24.
    if (kept.size() < kKeep) return;
    std::sort(kept.begin(), kept.end(), [&](int a, int b) {
      return shared_->slots[a].at.position < shared_->slots[b].at.position;
    });
    int victim = -1;
    double best = 0;
    // The oldest and the newest are passed over, having a neighbour on one side only.
    for (std::size_t k = 1; k + 1 < kept.size(); ++k) {
      const Shared::Slot& slot = shared_->slots[kept[k]];
      if (slot.pinned || kept[k] == keep) continue;
      const double gap = static_cast<double>(shared_->slots[kept[k + 1]].at.position -
                                             shared_->slots[kept[k - 1]].at.position);
      // How far from where the core is, before or after it.
      const std::uint64_t distance = now.position > slot.at.position
                                         ? now.position - slot.at.position
                                         : slot.at.position - now.position;
      const double age = static_cast<double>(distance) + 1;
      // With the core at 1000, a snapshot at 100 between 0 and 200 scores 200 / 901 = 0.22, and
      // one at 900 between 800 and 1000 scores 200 / 101 = 1.98, so the distant one goes.
      if (victim < 0 || gap / age < best) {
        victim = kept[k];
        best = gap / age;
      }
    }
    if (victim < 0) {
      // Only pinned ones: the oldest goes and the next is the start now.
      if (kept[0] == keep) return;
      drop_slot(kept[0]);
      // kept[1] exists, as at least kKeep are waiting here.
      shared_->start = shared_->slots[kept[1]].at.position;
      continue;
    }
    drop_slot(victim);
  }
}

std::string History::text(const Moment& now) const {
  if (!active_) return "no history: it starts when the core first runs with a client attached\n";
  const int first = slot_at(shared_->start);
  const board::Ticks start_ticks = first < 0 ? 0 : shared_->slots[first].at.ticks;
  int count = 0;
  std::uint64_t kilobytes = 0;
  for (const Shared::Slot& slot : shared_->slots) {
    if (slot.state != kWaiting) continue;
    ++count;
    kilobytes += processes::private_kilobytes(slot.pid);
  }
  char text[512];
  int used = std::snprintf(
      text, sizeof text,
      "history from %.6f s (instruction %llu) to %.6f s (instruction %llu); the core at %.6f s "
      "(instruction %llu)\n"
      "%d snapshots (forked processes, at most %u besides pinned ones), %.1f MB of memory of "
      "their own\n",
      seconds(start_ticks), static_cast<unsigned long long>(shared_->start),
      seconds(shared_->reach.ticks), static_cast<unsigned long long>(shared_->reach.position),
      seconds(now.ticks), static_cast<unsigned long long>(now.position), count, kKeep,
      static_cast<double>(kilobytes) / 1024.0);
  // snprintf() returns the length it wanted, which can exceed the buffer, so the second part is
  // added only if the first fitted.
  if (shared_->changed && used > 0 && static_cast<std::size_t>(used) < sizeof text) {
    std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                  "a new history since a debugger write at %.6f s (instruction %llu): what "
                  "followed it before was discarded\n",
                  seconds(shared_->change.ticks),
                  static_cast<unsigned long long>(shared_->change.position));
  }
  return text;
}

}  // namespace emu
