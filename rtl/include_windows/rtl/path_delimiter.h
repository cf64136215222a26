// The native path delimiter of Windows: the one its change notifications put between folder
// names, so a watched folder's path and a reported relative name join without mixing the two.
// Also the root of the system disk.
#pragma once

constexpr char PathDelim = '\\';

/// The root folder of the system disk. A bare "\" would be the root of whatever drive the
/// program was started from.
constexpr const char* SystemDiskRoot = "C:\\";
