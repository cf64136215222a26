// The kernel's limit of queued inotify events, lowered for a run so that watches overflow.
#pragma once

namespace bench {

/// Sets fs.inotify.max_queued_events for as long as it lives and puts the old value back.
/// Descriptors take the limit when they are made, so everything a subject makes during the
/// run overflows as often as a busy machine with that setting would. Needs the right to write
/// the setting (root); events <= 0 leaves it alone.
class KernelQueueLimit {
  public:
    explicit KernelQueueLimit(int events);
    ~KernelQueueLimit();
    KernelQueueLimit(const KernelQueueLimit&) = delete;
    KernelQueueLimit& operator=(const KernelQueueLimit&) = delete;

    /// Whether this process may change the setting.
    static bool Possible();

  private:
    int previous_ = -1;
};

} // namespace bench
