// The walk over one completed batch of change notifications: every entry of the buffer becomes
// a TInfoCallBack record handed to the watcher's callback.
#pragma once

#include "watcher/wfsU.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

/// Size of an entry's fixed part (next offset, action, name length) before its name.
constexpr std::size_t NotifyEntryHeaderSize = 12;

/// Hands every entry of buffer, from its first byte and in buffer order, to callBack as one
/// reused record with Directory = directory. oldFileName carries the latest action 4 name across
/// walks and fills OldFileName of action 5 records. terminated is asked after each callback; once
/// it holds, the walk stops. The chain ends at an entry whose next offset is 0, and also before
/// an entry that does not lie wholly inside buffer. An exception of callBack ends the walk and
/// leaves it. With no callBack the entries are still walked but nothing is called.
void WalkNotifications(std::span<const BYTE> buffer, const std::string& directory,
                       std::string& oldFileName, TWFSCallBack callBack,
                       const std::function<bool()>& terminated);

/// Hands the name of every entry of buffer, converted as the walk converts it, to visit.
void ForEachNotifiedName(std::span<const BYTE> buffer,
                         const std::function<void(const std::string& name)>& visit);
