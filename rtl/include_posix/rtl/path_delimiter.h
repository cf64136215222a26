// The native path delimiter of POSIX systems, and the root of their system disk.
#pragma once

constexpr char PathDelim = '/';

/// The root folder of the system disk.
constexpr const char* SystemDiskRoot = "/";
