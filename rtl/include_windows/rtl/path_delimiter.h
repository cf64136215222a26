// The native path delimiter of Windows: the one its change notifications put between folder
// names, so a watched folder's path and a reported relative name join without mixing the two.
#pragma once

constexpr char PathDelim = '\\';
