// What a kernel source does for the change engine: it turns its kernel's events into changes.
#pragma once

#include <windows.h>

#include "platform/posix/changes/blind_folder.h"
#include "platform/posix/changes/decoded_change.h"
#include "platform/posix/changes/listing_rule.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nolvar::win32 {

/// One kernel interface's events for one watched tree. Every call but the first Renew comes
/// from the engine's reader thread.
class EventSource {
  public:
    EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    /// Starts over: forgets what was decoded and takes a new descriptor where there is none,
    /// where the source needs a fresh one to watch anew, or where the old one died. 0 or errno.
    virtual int Renew(bool descriptorDied) = 0;
    /// Watches the tree on the descriptor Renew took: 0, or the errno that left it partly
    /// watched (ENOSPC: the system's limit of watches) or not at all.
    virtual int Arm() = 0;
    /// The descriptor the reader waits on, -1 while there is none.
    virtual int Descriptor() const = 0;
    /// read(2) on the descriptor.
    virtual ssize_t Read(char* buffer, std::size_t size) = 0;
    /// The largest event one read returns: a read that left this much room emptied the queue.
    virtual std::size_t LargestEvent() const = 0;

    /// Decodes one read's events, appending what they report; a folder that joins the tree is
    /// listed for the files that pass joined.
    virtual void Decode(const char* data, std::size_t size, ListingRule joined,
                        std::vector<DecodedChange>& out) = 0;
    /// The queue is empty: what waited for a later event (a rename's other half) is decided.
    virtual void QueueDrained(ListingRule joined, std::vector<DecodedChange>& out) = 0;
    /// Events were lost, or the source no longer knows the tree: it must start over.
    virtual bool NeedsRescan() const = 0;
    /// Since when the source's picture of the tree may have been wrong, when it knows.
    virtual std::optional<std::int64_t> DoubtSince() const = 0;
    /// A warning to tell the caller while the watch goes on (part of the tree is blind), or
    /// ERROR_SUCCESS; asking clears it.
    virtual DWORD TakeWarning() = 0;
    /// The folders that arming or following the tree met and could not read, and those it
    /// watches again, since the last call; after Arm, every folder it met.
    virtual BlindFolderNews TakeBlindFolders() = 0;

    /// How many file changes the source has reported so far.
    virtual std::uint64_t Emitted() const = 0;
    /// The caller has dealt with the first handedOver of them: no need to report them again
    /// under a new path when a folder above them is renamed.
    virtual void ForgetHandedOver(std::uint64_t handedOver) = 0;
    /// The watched folder stands at its path again after it was away.
    virtual void RootReturned() = 0;

  protected:
    ~EventSource() = default;
};

} // namespace nolvar::win32
